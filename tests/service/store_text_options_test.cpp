// The reading of code texts, and the command line.

#include <gtest/gtest.h>


#include "platform/codepage.h"
#include "service/options.h"
#include "service/qr_text.h"
#include "service/redis_address.h"

namespace varnelle::service {
namespace {


std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// GBK bytes: the ANSI code page holds every GBK text in the same bytes.
std::string gbk(std::string_view utf8) { return platform::utf8_to_ansi(utf8); }

TEST(ServiceQrText, Utf8StaysThenCleanGb18030ElseNothing) {
  struct Case {
    std::string bytes;
    std::optional<std::string> utf8;  // nothing: the decoder's own guess is taken
  };
  const std::vector<Case> cases = {
      {"https://example.com/a?b=1", "https://example.com/a?b=1"},
      {"中文测试 ok", "中文测试 ok"},
      {gbk("中文测试 ok"), "中文测试 ok"},
      {gbk("二维码"), "二维码"},
      {"\x81\x30\x81\x30", "\xC2\x80"},  // a four-byte GB18030 sequence
      {"a\xFF" "b", std::nullopt},          // not GB18030 either
      {"abc\x81", std::nullopt},            // cut short
      {"caf\xE9 au lait", std::nullopt},    // Latin-1: a lone high byte before a space
      {"Gr\xFC\xDF" "e", std::nullopt},     // Latin-1 that GB18030 reads as a private-use character
      {"M\xFCller f\xFCr \xC7" "a", std::nullopt},  // Latin-1 that GB18030 reads as rare characters
      {gbk("臺灣 OK"), "臺灣 OK"},             // GBK with one such pair among common ones
      {"\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD", "こんにちは"},  // Shift-JIS with kana
      {"\x93\xFA\x96\x7B", "擔杮"},  // Shift-JIS kanji without kana stay GB18030
      {gbk("中文测试"), "中文测试"},    // GBK that Shift-JIS reads as half-width katakana
      {"", ""},
  };
  for (const Case& c : cases) {
    auto in = bytes_of(c.bytes);
    EXPECT_EQ(unmarked_text_to_utf8(in), c.utf8) << c.bytes;
  }
  EXPECT_EQ(latin1_to_utf8(bytes_of("Gr\xFC\xDF" "e")), "Grüße");
  // One byte each, three in UTF-8: the longest growth a conversion meets.
  EXPECT_EQ(shift_jis_to_utf8(bytes_of("\xB1\xB2\xB3\xB4\xB5\xB6")), "ｱｲｳｴｵｶ");
}

TEST(ServiceQrText, Utf8ValidationIsStrict) {
  EXPECT_TRUE(is_valid_utf8("a\xC2\x80\xE4\xB8\xAD\xF0\x9F\x98\x80"));
  for (std::string bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                          "\xE4\xB8", "\x80", "\xFE"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

struct OptionsCase {
  std::vector<std::string> args;
  std::string error_part;  // empty: accepted
};

TEST(ServiceOptions, DefaultsServeLoopbackWithTheLocalCa) {
  ParsedOptions parsed = parse_options({}, "/state");
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.listen, "127.0.0.1");
  EXPECT_EQ(parsed.options.port, kDefaultPort);
  EXPECT_EQ(parsed.options.client_id, "varnelle");
  EXPECT_TRUE(parsed.options.cert_file.empty());
  EXPECT_EQ(parsed.options.state_dir, "/state");
  EXPECT_EQ(default_state_dir("/x", "/home/u"), "/x/varnelle-service");
  EXPECT_EQ(default_state_dir("relative", "/home/u"), "/home/u/.local/state/varnelle-service");
  EXPECT_EQ(default_state_dir("", ""), "");
}

TEST(ServiceOptions, UploadsFitA24MegapixelBmpAndTheStoreGrowsWithThem) {
  const std::size_t bmp_24mp = 54 + 6000ull * 4000 * 3;
  const ServiceOptions defaults = parse_options({}, "/state").options;
  EXPECT_GE(defaults.max_upload, bmp_24mp + 4096);  // the form's framing too
  EXPECT_GE(defaults.store_cap, 4 * defaults.max_upload);

  ParsedOptions larger = parse_options({"--max-upload", "300M"}, "/state");
  ASSERT_EQ(larger.error, "");
  EXPECT_GE(larger.options.store_cap, 4 * larger.options.max_upload);
  // Given, the cap is what it says.
  EXPECT_EQ(parse_options({"--max-upload=2M", "--store-cap=3M"}, "/state").options.store_cap,
            3u << 20);
}

TEST(ServiceOptions, ReadsEveryOption) {
  ParsedOptions parsed = parse_options(
      {"--listen", "::1", "--port=0", "--client-id", "team-a", "--cert", "c.pem", "--key=k.pem",
       "--state-dir", "/s", "--max-upload", "1M", "--store-cap=8M", "--expire", "30",
       "--threads", "4", "--decode-memory=256M", "--decode-wait", "3"},
      "/state");
  ASSERT_EQ(parsed.error, "");
  const ServiceOptions& o = parsed.options;
  EXPECT_EQ(o.listen, "::1");
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.client_id, "team-a");
  EXPECT_EQ(o.cert_file, "c.pem");
  EXPECT_EQ(o.key_file, "k.pem");
  EXPECT_EQ(o.state_dir, "/s");
  EXPECT_EQ(o.max_upload, 1u << 20);
  EXPECT_EQ(o.store_cap, 8u << 20);
  EXPECT_EQ(o.expire, std::chrono::seconds(30));
  EXPECT_EQ(o.threads, 4);
  EXPECT_EQ(o.decode_memory, 256u << 20);
  EXPECT_EQ(o.decode_wait, std::chrono::seconds(3));
  EXPECT_TRUE(parse_options({"--help"}, "/state").show_help);
}

TEST(ServiceOptions, RefusesWhatCannotWork) {
  const std::vector<OptionsCase> cases = {
      {{"--listen", "0.0.0.0"}, "not a loopback"},
      {{"--listen", "192.168.1.2"}, "not a loopback"},
      {{"--listen", "0.0.0.0", "--allow-remote"}, ""},
      {{"--listen", "127.0.0.2"}, ""},
      {{"--port", "65536"}, "--port"},
      {{"--port", "-1"}, "--port"},
      {{"--port"}, "needs a value"},
      {{"--client-id", "a b"}, "--client-id"},
      {{"--client-id", "<x>"}, "--client-id"},
      {{"--cert", "c.pem"}, "go together"},
      {{"--max-upload", "12X"}, "--max-upload"},
      {{"--max-upload", "100"}, "at least 1024"},
      {{"--max-upload", "20M", "--store-cap", "10M"}, "--store-cap"},
      {{"--expire", "0"}, "--expire"},
      {{"--threads", "0"}, "--threads"},
      {{"--decode-memory", "1M"}, "--decode-memory"},
      {{"--decode-memory", "lots"}, "--decode-memory"},
      {{"--decode-wait", "0"}, ""},
      {{"--decode-wait", "601"}, "--decode-wait"},
      {{"--frobnicate"}, "unknown option"},
      {{"--store", "redis://127.0.0.1:6380/2"}, ""},
      {{"--store", "memcached://127.0.0.1"}, "--store"},
      {{"--trusted-proxy", "127.0.0.1"}, ""},
      {{"--trusted-proxy", "lb.example"}, "--trusted-proxy"},
  };
  for (const OptionsCase& c : cases) {
    std::string error = parse_options(c.args, "/state").error;
    if (c.error_part.empty()) {
      EXPECT_EQ(error, "") << c.args[0];
    } else {
      EXPECT_NE(error.find(c.error_part), std::string::npos) << c.args[0] << ": " << error;
    }
  }
  EXPECT_NE(parse_options({}, "").error.find("state folder"), std::string::npos);
}

TEST(ServiceOptions, HelpNamesEveryOption) {
  const std::string help = usage_text();
  for (const char* option : {"--listen", "--allow-remote", "--port", "--client-id", "--cert",
                             "--key", "--state-dir", "--max-upload", "--store-cap", "--expire",
                             "--threads", "--store", "--trusted-proxy", "--decode-memory",
                             "--decode-wait", "--help", "8443"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

TEST(ServiceOptions, ReadsARedisUrl) {
  struct Case {
    std::string url;
    std::optional<RedisAddress> expected;
  };
  const std::vector<Case> cases = {
      {"redis://127.0.0.1", RedisAddress{"127.0.0.1", 6379, 0}},
      {"redis://cache.internal:6380/3", RedisAddress{"cache.internal", 6380, 3}},
      {"redis://[::1]:7000", RedisAddress{"::1", 7000, 0}},
      {"redis://[::1]", RedisAddress{"::1", 6379, 0}},
      {"redis://", std::nullopt},
      {"redis://host:", std::nullopt},
      {"redis://host:0", std::nullopt},
      {"redis://host:70000", std::nullopt},
      {"redis://host/x", std::nullopt},
      {"redis://user:secret@host", std::nullopt},
      {"redis://[::1", std::nullopt},
      {"rediss://host", std::nullopt},
      {"127.0.0.1:6379", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = parse_redis_url(c.url);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.url;
    if (!parsed) continue;
    EXPECT_EQ(parsed->host, c.expected->host) << c.url;
    EXPECT_EQ(parsed->port, c.expected->port) << c.url;
    EXPECT_EQ(parsed->database, c.expected->database) << c.url;
  }
}

}  // namespace
}  // namespace varnelle::service
