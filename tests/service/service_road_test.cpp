// The whole road over real HTTPS on loopback: the page and its cookie, the upload, the decode,
// and every kind of bad input, after which the service still serves.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/codepage.h"
#include "qr_corpus.h"
#include "qr_fixture.h"
#include "redis_server.h"
#include "service_harness.h"

namespace varnelle::service::testing {
namespace {

// GBK bytes: the ANSI code page holds every GBK text in the same bytes.
std::string gbk(std::string_view utf8) { return platform::utf8_to_ansi(utf8); }

// Two codes drawn well apart in one picture, so a single decode must return two texts.
std::vector<std::uint8_t> two_codes_png(std::string_view left, std::string_view right) {
  Canvas canvas(900, 420);
  canvas.draw(make_qr(left), 220, 210, 5);
  canvas.draw(make_qr(right), 680, 210, 5);
  return png_bytes(canvas);
}

// A code turned by the given angle over a textured background instead of plain white.
std::vector<std::uint8_t> rotated_png(std::string_view text, double degrees) {
  Canvas canvas(600, 600);
  canvas.fill_texture(3);
  canvas.draw(make_qr(text), 300, 300, 5, degrees);
  return png_bytes(canvas);
}

// One service serves every ServiceRoad test; it is made before the first test and deleted after
// the last. The tests share its sessions and store, so none may count on an empty store.
class ServiceRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new RunningService(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  static RunningService* service_;
};
RunningService* ServiceRoad::service_ = nullptr;

struct RoadCase {
  const char* label;
  std::vector<std::uint8_t> picture;
  std::vector<std::string> texts;  // in any order
};

// Covers an ASCII URL, UTF-8 text with and without ECI, GBK bytes that must come back as the same
// UTF-8 text, two codes, a rotation and large photos. Both lists are sorted because several codes
// come back in no set order.
TEST_F(ServiceRoad, DecodesWhatItIsGiven) {
  const std::string url = "https://example.com/path?q=1&r=two";
  const std::string chinese = "二维码内容：你好，世界";
  std::vector<RoadCase> cases = {
      {"an ASCII URL", qr_png(url), {url}},
      {"UTF-8 Chinese text without ECI", qr_png(chinese), {chinese}},
      {"UTF-8 text with an ECI marker", qr_png(chinese, QrMarker::utf8_eci), {chinese}},
      {"GBK bytes without ECI", qr_png(gbk(chinese)), {chinese}},
      {"two codes in one picture", two_codes_png("left code", "right code"),
       {"left code", "right code"}},
      {"a code turned by 30 degrees", rotated_png(url, 30), {url}},
      {"a 12-megapixel photo with a turned code", qr_photo_jpeg(chinese), {chinese}},
  };
  // bmp holds its own copy of the last large corpus picture, together with the texts it must give.
  const testing::CorpusPicture bmp = testing::large_pictures().back();
  cases.push_back({"a 24-megapixel BMP, within the default upload size", bmp.file, bmp.texts});
  for (const RoadCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> texts = decode_through_service(*service_, c.picture);
    std::vector<std::string> expected = c.texts;
    std::ranges::sort(texts);
    std::ranges::sort(expected);
    EXPECT_EQ(texts, expected);
  }
}

TEST_F(ServiceRoad, BindsByCookieNotByHostName) {
  // Varnelle's page and decode host differ from its upload host; the cookie is what counts.
  std::string cookie = service_->session_cookie("localhost");
  // The page comes from one host name, the upload goes to the other, and the decode comes from the
  // first; the pairing can only come from the cookie.
  Reply stored = service_->upload(qr_png("hosts"), cookie, "varnelle", "127.0.0.1");
  ASSERT_EQ(stored.status, 200) << stored.body;
  Reply decoded = service_->decode(upload_path(stored.body), cookie, "localhost");
  EXPECT_EQ(decoded.status, 200);
  EXPECT_EQ(decoded_texts(decoded.body), std::vector<std::string>{"hosts"});
}

// Neither request carries a cookie, yet the decode still finds the upload.
TEST_F(ServiceRoad, WorksWithoutCookies) {
  Reply stored = service_->upload(qr_png("no cookie"), "");
  ASSERT_EQ(stored.status, 200);
  EXPECT_EQ(decoded_texts(service_->decode(upload_path(stored.body), "").body),
            std::vector<std::string>{"no cookie"});
}

// The page must hold a form, a script-src policy of hashes and a vsid cookie of 32 characters with
// fixed attributes. A second page request must hand out another value.
TEST_F(ServiceRoad, ThePageSetsASessionCookie) {
  auto reply = service_->client()->Get("/deqr/");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_NE(reply->body.find("<form"), std::string::npos);
  EXPECT_NE(reply->get_header_value("Content-Security-Policy").find("script-src 'sha256-"),
            std::string::npos);
  std::string cookie = reply->get_header_value("Set-Cookie");
  ASSERT_TRUE(cookie.starts_with("vsid="));
  // Takes the text from "vsid=" up to the first ';': start 5 skips the name, and length find(';')
  // - 5 stops at the ';'.
  std::string value = cookie.substr(5, cookie.find(';') - 5);
  EXPECT_EQ(value.size(), 32u);  // 128 bits in hex
  EXPECT_EQ(cookie.substr(cookie.find(';')), "; HttpOnly; Secure; SameSite=Lax; Path=/");
  EXPECT_NE(service_->session_cookie(), "vsid=" + value);
}

// What an error reply holds besides its code and message: the upload route's reply says there
// is no data, the decode route's has an empty list of texts.
constexpr const char* kUploadShape = "\"data\":null}";
constexpr const char* kDecodeShape = "\"info\":{\"data\":[]}}";
// Plain errors have only code and msg, so the msg key is all the shape there is to check.
constexpr const char* kPlainShape = "\"msg\":";

// send makes one bad request. status must match exactly, message_part must appear inside msg, and
// shape must appear anywhere in the raw body.
struct BadCase {
  const char* label;
  std::function<Reply(const RunningService&)> send;
  int status;
  const char* message_part;
  const char* shape;
};

// Runs every case against the shared service. Upload errors cover the client id, content type,
// multipart shape and empty files. Decode errors cover paths outside the upload form, a missing or
// broken img and an unknown handle, followed by a wrong method and a wrong path. A normal road
// must still work at the end.
TEST_F(ServiceRoad, BadInputGetsItsErrorAndTheServiceGoesOn) {
  const auto picture = qr_png("fine");
  const std::vector<BadCase> cases = {
      {"a wrong client id",
       [&](const RunningService& s) { return s.upload(picture, "", "someone-else"); }, 403,
       "client id", kUploadShape},
      {"no client id",
       [&](const RunningService& s) {
         // The exact upload body and type, with no kid in the query.
         return s.post("/upload.php", varnelle_upload_body(picture), kVarnelleUploadType);
       },
       403, "client id", kUploadShape},
      {"a body that is not multipart",
       [&](const RunningService& s) {
         return s.post("/upload.php?kid=varnelle", "img=1", "application/x-www-form-urlencoded");
       },
       415, "multipart", kUploadShape},
      {"a multipart body without its closing delimiter",
       [&](const RunningService& s) {
         std::string body = varnelle_upload_body(picture);
         // The last 48 bytes cover the CRLF and the whole closing delimiter, so none of it is
         // left.
         return s.post("/upload.php?kid=varnelle", body.substr(0, body.size() - 48),
                       kVarnelleUploadType);
       },
       400, "malformed", kUploadShape},
      {"a multipart body without the Filedata field",
       [&](const RunningService& s) {
         std::string body = varnelle_upload_body(picture);
         // Renames the one field, 8 bytes long, so the body stays well formed but holds no
         // Filedata.
         body.replace(body.find("Filedata"), 8, "Filedate");
         return s.post("/upload.php?kid=varnelle", body, kVarnelleUploadType);
       },
       400, "Filedata", kUploadShape},
      {"an empty file",
       [&](const RunningService& s) { return s.upload({}, ""); }, 400, "empty", kUploadShape},
      {"a path that climbs out",
       [](const RunningService& s) { return s.decode("../../etc/passwd", ""); }, 400,
       "not an upload path", kDecodeShape},
      {"an absolute path",
       [](const RunningService& s) { return s.decode("/etc/passwd", ""); }, 400,
       "not an upload path", kDecodeShape},
      {"a climb inside the upload folder",
       [](const RunningService& s) { return s.decode("/u/../../../../etc/passwd", ""); }, 400,
       "not an upload path", kDecodeShape},
      {"a climb after a handle",
       [](const RunningService& s) {
         // Starts as a valid handle path, so only the trailing climb can make it invalid.
         return s.decode("/u/" + std::string(32, 'a') + ".png/../../etc/passwd", "");
       },
       400, "not an upload path", kDecodeShape},
      {"an encoded climb",
       [](const RunningService& s) {
         // Sent raw so the service sees %2e and %2f itself; decoding them must not turn the path
         // into an accepted one.
         return s.post("/apis/up/deqrimg", "img=%2e%2e%2f%2e%2e%2fetc%2fpasswd",
                       "application/x-www-form-urlencoded");
       },
       400, "not an upload path", kDecodeShape},
      {"no img field",
       [](const RunningService& s) {
         return s.post("/apis/up/deqrimg", "image=x", "application/x-www-form-urlencoded");
       },
       400, "no img", kDecodeShape},
      {"a broken percent escape",
       [](const RunningService& s) {
         return s.post("/apis/up/deqrimg", "img=%2", "application/x-www-form-urlencoded");
       },
       400, "malformed", kDecodeShape},
      {"a handle nobody was given",
       [](const RunningService& s) { return s.decode("/u/" + std::string(32, 'b') + ".png", ""); },
       404, "no such upload", kDecodeShape},
      {"a method the service has no use for",
       [](const RunningService& s) {
         // No helper sends PUT, so the client is used directly; no reply becomes status 0, as in
         // the helpers.
         auto reply = s.client()->Put("/upload.php?kid=varnelle", "x", "text/plain");
         return reply ? Reply{reply->status, reply->body, {}} : Reply{};
       },
       405, "method not allowed", kPlainShape},
      {"an unknown path",
       [](const RunningService& s) { return s.post("/upload.asp", "x", "text/plain"); }, 404,
       "no such path", kPlainShape},
  };
  // Each case checks the status, a part of msg from the parsed JSON and the shape in the raw body.
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.label);
    Reply reply = c.send(*service_);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_NE(json_message(reply.body).find(c.message_part), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find(c.shape), std::string::npos) << reply.body;
  }
  // The service must still serve a whole road after all the bad requests.
  EXPECT_EQ(decode_through_service(*service_, picture), std::vector<std::string>{"fine"});
}

// Uploads are stored without looking at the bytes, so all three get 200; only the decode judges
// them. Plain text and a PNG signature with a cut header give 415, and a blank PNG gives 200 with
// no code found. All three keep an empty info.data.
TEST_F(ServiceRoad, NotAnImageAndNoCodeGiveAnEmptyList) {
  const std::vector<std::pair<std::vector<std::uint8_t>, std::pair<int, std::string>>> cases = {
      {std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
       {415, "not an image"}},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}, {415, "not an image"}},
      {png_bytes(Canvas(200, 200)), {200, "no QR code found"}},
  };
  for (const auto& [picture, outcome] : cases) {
    std::string cookie = service_->session_cookie();
    Reply stored = service_->upload(picture, cookie);
    ASSERT_EQ(stored.status, 200) << stored.body;
    Reply decoded = service_->decode(upload_path(stored.body), cookie);
    EXPECT_EQ(decoded.status, outcome.first);
    EXPECT_EQ(json_message(decoded.body), outcome.second);
    EXPECT_NE(decoded.body.find("\"info\":{\"data\":[]}"), std::string::npos) << decoded.body;
  }
}

// Both failed decodes leave the upload in place, so the owner's first decode still works; after
// it, a second decode by the owner gets 404 too.
TEST_F(ServiceRoad, AnUploadIsOnlyForItsSessionAndOnlyOnce) {
  std::string owner = service_->session_cookie(), stranger = service_->session_cookie();
  Reply stored = service_->upload(qr_png("mine"), owner);
  const std::string path = upload_path(stored.body);
  EXPECT_EQ(service_->decode(path, stranger).status, 404);
  EXPECT_EQ(service_->decode(path, "").status, 404);
  Reply decoded = service_->decode(path, owner);
  EXPECT_EQ(decoded_texts(decoded.body), std::vector<std::string>{"mine"});
  EXPECT_EQ(service_->decode(path, owner).status, 404);
}

// After one whole road, the log must name each route with 200 yet hold no session token, no kid
// query, no PNG data and no upload path.
TEST_F(ServiceRoad, TheLogHoldsNoSecrets) {
  std::string cookie = service_->session_cookie();
  Reply stored = service_->upload(qr_png("log me not"), cookie);
  service_->decode(upload_path(stored.body), cookie);
  const std::string log = service_->log_text();
  EXPECT_NE(log.find("GET /deqr/ 200 "), std::string::npos) << log;
  EXPECT_NE(log.find("POST /upload.php 200 "), std::string::npos) << log;
  EXPECT_NE(log.find("POST /apis/up/deqrimg 200 "), std::string::npos) << log;
  // substr(5) drops "vsid=" so the bare token is searched.
  EXPECT_EQ(log.find(cookie.substr(5)), std::string::npos);
  EXPECT_EQ(log.find("kid="), std::string::npos);
  EXPECT_EQ(log.find("PNG"), std::string::npos);
  EXPECT_EQ(log.find(upload_path(stored.body)), std::string::npos);
}

// A 100 KiB file against a 64 KiB max_upload is refused three ways: with a length, chunked without
// one, and through curl waiting for 100-continue. The service must still decode afterwards.
TEST(ServiceLimits, OversizeBodiesAreRefused) {
  ServiceOptions options;
  options.max_upload = 64 * 1024;
  RunningService service(options);
  const std::vector<std::uint8_t> big(100 * 1024, 7);
  Reply reply = service.upload(big, "");
  EXPECT_EQ(reply.status, 413);
  // Without a length, the body is cut off where it passes the limit.
  auto chunked = service.client()->Post(
      "/upload.php?kid=varnelle",
      [&](std::size_t offset, httplib::DataSink& sink) {
        // Called again with the bytes sent so far; it writes at most 16 KiB at a time and ends
        // once all 100 KiB are out.
        if (offset >= big.size()) {
          sink.done();
        } else {
          sink.write(reinterpret_cast<const char*>(big.data()) + offset,
                     std::min<std::size_t>(16 * 1024, big.size() - offset));
        }
        return true;
      },
      kVarnelleUploadType);
  // A dropped connection counts as a refusal, as does a 413.
  EXPECT_TRUE(!chunked || chunked->status == 413);
  // curl, like Varnelle's own client, asks before sending a large body, and is told no at once.
  TempDir dir;
  const auto body_file = dir.path() / "body";
  // Written to a file because curl reads the body from @file.
  std::ofstream(body_file, std::ios::binary) << varnelle_upload_body(big);
  // curl writes only the status to the pipe: -o sends the body to /dev/null and -w prints the
  // code.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t curl = spawn_program(
      {"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--cacert",
       service.ca_file().string(), "-H", std::string("Content-Type: ") + kVarnelleUploadType,
       "-H", "Expect: 100-continue", "--data-binary", "@" + body_file.string(),
       "https://127.0.0.1:" + std::to_string(service.port()) + "/upload.php?kid=varnelle"},
      {}, fds[1]);
  // The parent keeps only the read end; curl holds the write end.
  close(fds[1]);
  ASSERT_GT(curl, 0);
  char status[8] = {};
  // status was zeroed beforehand, so the three digits read are already a terminated string.
  ASSERT_EQ(read(fds[0], status, 3), 3);
  close(fds[0]);
  // Reaps curl once its output is read.
  waitpid(curl, nullptr, 0);
  EXPECT_STREQ(status, "413");
  EXPECT_EQ(decode_through_service(service, qr_png("still here")),
            std::vector<std::string>{"still here"});
}

// A one-second expiry and a 1.2 s wait: the decode gets 404, and the store holds nothing
// afterwards.
TEST(ServiceLimits, UploadsExpire) {
  ServiceOptions options;
  options.expire = std::chrono::seconds(1);
  RunningService service(options);
  std::string cookie = service.session_cookie();
  Reply stored = service.upload(qr_png("late"), cookie);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  Reply decoded = service.decode(upload_path(stored.body), cookie);
  EXPECT_EQ(decoded.status, 404);
  EXPECT_EQ(service.service().store().count(), 0u);
}

// An upload without a session from the client at address, behind a trusted proxy at 127.0.0.1.
Reply upload_from(const RunningService& service, const std::string& address,
                  const std::vector<std::uint8_t>& picture) {
  auto result = service.client()->Post("/upload.php?kid=varnelle", {{"X-Forwarded-For", address}},
                                       varnelle_upload_body(picture), kVarnelleUploadType);
  if (!result) return {};
  return {result->status, result->body, {}};
}

// The cap fits one upload's cost, its size plus the per-entry overhead, but not two. max_upload
// equals the cap, so a single upload is never too large. A second address gets 503 while the first
// upload is held; decoding it frees the room, and the same upload then gets 200.
TEST(ServiceLimits, AFullStoreRefusesUntilThereIsRoom) {
  const auto picture = qr_png("room");
  const std::size_t cost = picture.size() + UploadStore::kOverheadBytes;
  ServiceOptions options;
  // For example, a cost of 700 gives max(1024, 800) = 1024, and 2 × 700 = 1400 passes the check
  // below.
  options.store_cap = options.max_upload = std::max<std::size_t>(1024, cost + 100);
  options.trusted_proxy = "127.0.0.1";
  // Without this premise the second upload would fit and the 503 check would mean nothing.
  ASSERT_GT(2 * cost, options.store_cap);
  RunningService service(options);
  Reply first = upload_from(service, "203.0.113.7", picture);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(upload_from(service, "203.0.113.8", picture).status, 503);
  EXPECT_EQ(decoded_texts(service.decode(upload_path(first.body), "").body),
            std::vector<std::string>{"room"});
  EXPECT_EQ(upload_from(service, "203.0.113.8", picture).status, 200);
}

// Each upload costs 1000 bytes plus overhead, under a quarter of the cap. So the 429 for a second
// upload from the same address comes from a per-address share, not from a full store.
TEST(ServiceLimits, OneClientFillingItsShareLeavesRoomForOthers) {
  // Room for one such upload per address, and for four in all.
  const std::vector<std::uint8_t> picture(1000, 'x');
  ServiceOptions options;
  options.max_upload = 2048;
  options.store_cap = 4 * (options.max_upload + UploadStore::kOverheadBytes);
  options.trusted_proxy = "127.0.0.1";
  RunningService service(options);
  EXPECT_EQ(upload_from(service, "203.0.113.7", picture).status, 200);
  Reply refused = upload_from(service, "203.0.113.7", picture);
  EXPECT_EQ(refused.status, 429);
  EXPECT_NE(json_message(refused.body).find("too many uploads"), std::string::npos);
  EXPECT_EQ(upload_from(service, "203.0.113.8", picture).status, 200);
}

// With store set to a redis URL the road works. Once redis is gone, both decode and upload must
// answer 503 with the same message.
TEST(ServiceRedisStore, DecodesThroughRedisAndSaysWhenItIsGone) {
  auto redis = std::make_unique<RedisServer>();
  ServiceOptions options;
  options.store = redis->url();
  RunningService service(options);
  EXPECT_EQ(decode_through_service(service, qr_png("kept in redis")),
            std::vector<std::string>{"kept in redis"});
  // Stored while redis still runs, so a valid path exists to decode after it stops.
  const std::string cookie = service.session_cookie();
  Reply stored = service.upload(qr_png("lost"), cookie);
  ASSERT_EQ(stored.status, 200);

  // Dropping the RedisServer is what leaves the store unreachable for the requests below.
  redis.reset();
  Reply decoded = service.decode(upload_path(stored.body), cookie);
  EXPECT_EQ(decoded.status, 503);
  EXPECT_EQ(json_message(decoded.body), "the store cannot be reached");
  Reply refused = service.upload(qr_png("nowhere"), cookie);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(json_message(refused.body), "the store cannot be reached");
}

}  // namespace
}  // namespace varnelle::service::testing
