/*
 * Turns the argument list into ServiceOptions. One pass reads each flag with its value, given as
 * --name=value or as the next argument, and checks each value on its own. Then a default store cap
 * is derived from the final --max-upload, and check() tests the rules that tie options together.
 * The first problem found ends parsing with its message in ParsedOptions::error. The address
 * helpers are also declared in the header, and usage_text describes the same flags and defaults.
 */
#include "service/options.h"

#include <arpa/inet.h>

#include <charconv>
#include <limits>
#include <optional>
#include <set>

#include "service/redis_address.h"

namespace varnelle::service {
namespace {

// Below this, even pictures of a few megapixels would each take the whole budget.
constexpr std::size_t kLeastDecodeMemory = 16 * 1024 * 1024;

// Accepts only a whole string of decimal digits: empty text, a sign, trailing characters or a
// value above 2^64-1 all give nullopt.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A byte count, optionally with a binary suffix K, M or G.
std::optional<std::size_t> parse_size(std::string_view text) {
  // Only the last character may be a suffix: 20M gives 20*2^20 = 20971520, while a bare M leaves
  // empty text that parse_unsigned refuses.
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K': case 'k': unit = 1ull << 10; break;
      case 'M': case 'm': unit = 1ull << 20; break;
      case 'G': case 'g': unit = 1ull << 30; break;
      default: break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  auto value = parse_unsigned(text);
  // Compares against size_t's limit divided by the unit before multiplying, so a huge count with G
  // fails instead of wrapping.
  if (!value || *value > std::numeric_limits<std::size_t>::max() / unit) return std::nullopt;
  return static_cast<std::size_t>(*value * unit);
}

// Letters and digits are tested as ASCII ranges; anything else, including spaces and non-ASCII
// bytes, fails.
bool is_valid_client_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Runs after every flag is read, so rules between options see final values; the first failing rule
// wins and an empty string means all pass. It also refuses --threads 0 and --expire 0, which the
// per-flag parsing lets through.
std::string check(const ServiceOptions& o) {
  if (!o.allow_remote && !is_loopback_address(o.listen))
    return "--listen " + o.listen + " is not a loopback address (add --allow-remote to serve others)";
  if (o.cert_file.empty() != o.key_file.empty()) return "--cert and --key go together";
  if (o.max_upload < 1024) return "--max-upload must be at least 1024 bytes";
  if (o.max_upload > (1ull << 30)) return "--max-upload must be at most 1G";
  if (o.store_cap < o.max_upload) return "--store-cap must be at least --max-upload";
  if (o.expire.count() < 1) return "--expire must be at least 1 second";
  if (o.threads < 1 || o.threads > 256) return "--threads must be between 1 and 256";
  if (!o.store.empty() && !parse_redis_url(o.store))
    return "--store wants redis://HOST[:PORT][/DB]";
  if (!o.trusted_proxy.empty() && !is_ip_address(o.trusted_proxy))
    return "--trusted-proxy wants an IP address";
  // state_dir ends up empty when default_state was empty and no non-empty --state-dir followed.
  if (o.state_dir.empty()) return "no state folder: give --state-dir, or set HOME or XDG_STATE_HOME";
  return {};
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& args,
                            const std::filesystem::path& default_state) {
  ParsedOptions parsed;
  ServiceOptions& o = parsed.options;
  // Set here so that a later --state-dir overrides it.
  o.state_dir = default_state;
  // Returns a copy of parsed carrying the message, so each failure ends parsing at once.
  auto fail = [&](std::string message) {
    parsed.error = std::move(message);
    return parsed;
  };

  bool store_cap_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string name(arg);
    std::optional<std::string> value;
    // Only arguments starting with -- are split at the first =, so --port=0 splits while -h=x
    // stays one unknown name.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = std::string(arg.substr(eq + 1));
    }
    // Help and --allow-remote take no value; a =value given to them is ignored, so
    // --allow-remote=no still allows remote addresses.
    if (name == "-h" || name == "--help") {
      parsed.show_help = true;
      continue;
    }
    if (name == "--allow-remote") {
      o.allow_remote = true;
      continue;
    }
    // Built once on first use; every name here needs a value, and any name outside it fails.
    static const std::set<std::string> kWithValue = {
        "--listen", "--port", "--client-id", "--cert", "--key", "--state-dir",
        "--max-upload", "--store-cap", "--expire", "--threads",
        "--store", "--trusted-proxy", "--decode-memory", "--decode-wait"};
    if (!kWithValue.contains(name)) return fail("unknown option " + name);
    if (!value) {
      // The next argument is taken verbatim even when it starts with --, so --listen --port reads
      // --port as the address.
      if (i + 1 >= args.size()) return fail(name + " needs a value");
      value = args[++i];
    }
    const std::string& v = *value;
    if (name == "--listen") {
      o.listen = v;
    } else if (name == "--port") {
      auto port = parse_unsigned(v);
      if (!port || *port > 65535) return fail("--port wants a number from 0 to 65535");
      o.port = static_cast<int>(*port);
    } else if (name == "--client-id") {
      if (!is_valid_client_id(v))
        return fail("--client-id wants 1 to 64 of the characters A-Z a-z 0-9 . _ -");
      o.client_id = v;
    } else if (name == "--cert") {
      o.cert_file = v;
    } else if (name == "--key") {
      o.key_file = v;
    } else if (name == "--state-dir") {
      o.state_dir = v;
    } else if (name == "--decode-memory") {
      auto size = parse_size(v);
      // Suffixes work as in parse_size; anything below kLeastDecodeMemory, 16M, is refused.
      if (!size || *size < kLeastDecodeMemory)
        return fail("--decode-memory wants a byte count of at least 16M, such as 256M");
      o.decode_memory = *size;
    } else if (name == "--decode-wait") {
      auto seconds = parse_unsigned(v);
      if (!seconds || *seconds > 600) return fail("--decode-wait wants seconds, at most 600");
      o.decode_wait = std::chrono::seconds(*seconds);
    } else if (name == "--max-upload" || name == "--store-cap") {
      auto size = parse_size(v);
      if (!size) return fail(name + " wants a byte count such as 20971520 or 20M");
      (name == "--max-upload" ? o.max_upload : o.store_cap) = *size;
      store_cap_given = store_cap_given || name == "--store-cap";
    } else if (name == "--expire") {
      auto seconds = parse_unsigned(v);
      // 7*24*3600 = 604800 seconds caps the lifetime at a week.
      if (!seconds || *seconds > 7 * 24 * 3600) return fail("--expire wants seconds, at most a week");
      o.expire = std::chrono::seconds(*seconds);
    } else if (name == "--store") {
      o.store = v;
    } else if (name == "--trusted-proxy") {
      o.trusted_proxy = v;
    } else {  // --threads
      auto threads = parse_unsigned(v);
      if (!threads || *threads > 256) return fail("--threads wants a number from 1 to 256");
      o.threads = static_cast<int>(*threads);
    }
  }
  // Help skips the default and the checks, so -h succeeds beside otherwise invalid values; an
  // unknown option or a missing value earlier has already failed.
  if (parsed.show_help) return parsed;
  // The default comes from the final max_upload, e.g. --max-upload 20M gives 240M; the struct
  // initialiser saw only the built-in 80M.
  if (!store_cap_given) o.store_cap = kUploadsInStore * o.max_upload;
  if (auto problem = check(o); !problem.empty()) return fail(problem);
  return parsed;
}

bool is_ip_address(std::string_view text) {
  // inet_pton needs a NUL-terminated string, hence the copy; only literal IPv4 or IPv6 text
  // passes, and host names do not.
  std::string address(text);
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, address.c_str(), &v4) == 1 ||
         inet_pton(AF_INET6, address.c_str(), &v6) == 1;
}

bool is_loopback_address(std::string_view address) {
  // Only the exact lower-case name localhost is accepted; other host names are not resolved and
  // count as not loopback.
  if (address == "localhost") return true;
  std::string text(address);
  in_addr v4{};
  // After ntohl the first octet is the top byte, so any 127.x.y.z counts, e.g. 127.5.6.7.
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
    return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  // IN6_IS_ADDR_LOOPBACK matches only ::1.
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// The defaults named here (port 8443, 80M, 960M, 600 seconds, 8 threads, 192M, 10 seconds) mirror
// the ServiceOptions initialisers and kUploadsInStore; change them together.
std::string usage_text() {
  return R"(Usage: varnelle-service [OPTION]...
A self-hostable QR-decoding service for Varnelle, over HTTPS.

It serves three paths:
  GET  /deqr/             a page to pick an image and see its decoded text; sets the session cookie
  POST /upload.php?kid=ID multipart/form-data with the field "Filedata"; replies {"data":{"path":...}}
  POST /apis/up/deqrimg   the form text "img=<path>"; replies {"info":{"data":[texts...]}}

Options:
  --listen ADDRESS    address to listen on (default 127.0.0.1); must be a loopback
                      address (127.0.0.0/8, ::1, localhost) unless --allow-remote is given
  --allow-remote      allow a --listen address that other machines can reach
  --port N            TCP port (default 8443); 0 picks any free port. The first line on
                      standard output is always "listening on https://ADDRESS:PORT"
  --client-id ID      the client identifier that uploads must carry as ?kid=ID
                      (default "varnelle"; 1 to 64 of A-Z a-z 0-9 . _ -)
  --cert FILE         server certificate chain (PEM); needs --key
  --key FILE          private key of --cert (PEM)
                      Without --cert and --key the service makes, on its first start, a local
                      CA and a certificate for localhost and 127.0.0.1 in the state folder
                      (ca.pem, ca-key.pem, server.pem, server-key.pem) and reuses them
                      afterwards. Clients trust ca.pem, e.g. through SSL_CERT_FILE; its path is
                      printed on start-up as "trust: PATH".
  --state-dir DIR     state folder (default $XDG_STATE_HOME/varnelle-service, else
                      ~/.local/state/varnelle-service)
  --max-upload BYTES  largest request body accepted, refused by its declared length before
                      it is read (default 80M, a 24-megapixel BMP; suffixes K, M, G)
  --store-cap BYTES   total size of the uploads held at once (default 12 times --max-upload,
                      960M); an upload that does not fit is refused with 503 until older
                      ones expire. One client address may hold a quarter of it and one
                      session a sixteenth (each at least one --max-upload); past that,
                      uploads get 429
  --expire SECONDS    lifetime of an upload (default 600); an upload is also gone once decoded
  --threads N         requests handled at once (default 8); waiting connections take none;
                      decoding runs on at most as many threads as there are processors
  --decode-memory BYTES
                      memory that all decodes at once may take (default 192M; suffixes K, M,
                      G; at least 16M); pictures that would go past it wait their turn, which
                      goes round the client addresses that wait
  --decode-wait SECONDS
                      how long a decode may wait for its turn (default 10, at most 600;
                      0: not at all) before it is answered 503 "busy"; keep it below the
                      clients' time-out, 15 s for Varnelle
  --store redis://HOST[:PORT][/DB]
                      keep uploads in this Redis server instead of in the process, so that
                      any number of instances behind a load balancer share them
  --trusted-proxy ADDRESS
                      a load balancer in front of the service: for requests from ADDRESS,
                      the last X-Forwarded-For entry is the client address
  -h, --help          show this text and exit

One log line per request goes to standard error: time, method, path, status, duration.
SIGINT or SIGTERM stops the service.
)";
}

}  // namespace varnelle::service
