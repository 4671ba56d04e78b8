// The varnelle-service program itself: its help, and a start with only a free port asked for.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include <future>

#include "abuse_client.h"
#include "child_program.h"
#include "qr_fixture.h"
#include "service/tls_identity.h"
#include "service_harness.h"
#include "tests/support/process_memory.h"

namespace varnelle::service::testing {
namespace {

// The service program itself.
class Program : public ChildProgram {
 public:
  // The constructor builds the full argv itself, so tests pass only options; env_extra goes to
  // ChildProgram unchanged.
  Program(const std::vector<std::string>& args, const std::vector<std::string>& env_extra)
      : ChildProgram(with_program(args), env_extra) {}

 private:
  // argv[0] is the service program, followed by args in order: {"--port", "0"} becomes
  // {VARNELLE_SERVICE_PROGRAM, "--port", "0"}.
  static std::vector<std::string> with_program(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VARNELLE_SERVICE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
};

TEST(ServiceProgram, HelpExplainsEveryOption) {
  Program program({"--help"}, {});
  const std::string help = program.read_all();
  // A plain substring search, so "--store" is also found inside "--store-cap"; the literal "8443"
  // must appear too.
  for (const char* option : {"--listen", "--port", "--client-id", "--cert", "--key",
                             "--state-dir", "--max-upload", "--store-cap", "--expire",
                             "--threads", "--allow-remote", "--store", "--trusted-proxy",
                             "8443"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(program.stop(0), 0);
}

TEST(ServiceProgram, StartsWithItsOwnCaAndStopsOnSigterm) {
  TempDir home;
  // Port 0 asks for any free port, read back from the first printed line; XDG_STATE_HOME points
  // into the temporary directory, so the service's own CA lands at home/varnelle-service/ca.pem.
  Program program({"--port", "0"}, {"XDG_STATE_HOME=" + home.path().string()});
  const std::string listening = program.read_line();
  ASSERT_TRUE(listening.starts_with("listening on https://127.0.0.1:")) << listening;
  const int port = std::stoi(listening.substr(listening.rfind(':') + 1));
  const auto ca = home.path() / "varnelle-service" / "ca.pem";
  EXPECT_EQ(program.read_line(), "trust: " + ca.string());

  httplib::SSLClient client("localhost", port);
  client.set_ca_cert_path(ca.string());
  client.enable_server_certificate_verification(true);
  auto page = client.Get("/deqr/");
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(ServiceProgram, ServesAGivenCertificate) {
  TempDir dir;
  std::string error;
  const TlsIdentity given = ensure_local_identity(dir.path() / "elsewhere", error);
  ASSERT_EQ(error, "");
  Program program({"--port", "0", "--state-dir", (dir.path() / "state").string(), "--cert",
                   given.cert_file.string(), "--key", given.key_file.string()},
                  {});
  const std::string listening = program.read_line();
  ASSERT_TRUE(listening.starts_with("listening on https://127.0.0.1:")) << listening;
  // With a certificate given, no "trust:" line may appear within one second.
  EXPECT_EQ(program.read_line(std::chrono::seconds(1)), "");  // no CA of its own to trust
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "state" / "ca.pem"));

  // Verification here runs against the CA that signed the given certificate, not any CA of the
  // service.
  httplib::SSLClient client("127.0.0.1", std::stoi(listening.substr(listening.rfind(':') + 1)));
  client.set_ca_cert_path(given.ca_file.string());
  client.enable_server_certificate_verification(true);
  auto page = client.Get("/deqr/");
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
}

TEST(ServiceProgram, DoesNotStartWithoutItsStore) {
  TempDir dir;
  // The store URL points at a port from free_loopback_port(), so the store is expected to be
  // unreachable.
  Program program({"--port", "0", "--state-dir", dir.path().string(), "--store",
                   "redis://127.0.0.1:" + std::to_string(free_loopback_port())},
                  {});
  EXPECT_EQ(program.read_line(std::chrono::seconds(10)), "");
  // Exit code 1 for a failed start, as against 2 for a refused command line below.
  EXPECT_EQ(program.stop(0), 1);
}

// The port the program printed it listens on.
int listening_port(Program& program) {
  // Returns 0 when the first line is not the listening line, so callers can ASSERT_GT(port, 0)
  // instead of parsing other output.
  const std::string listening = program.read_line();
  if (!listening.starts_with("listening on https://")) return 0;
  return std::stoi(listening.substr(listening.rfind(':') + 1));
}

TEST(ServiceProgram, SigtermStopsItAtOnceWithASlowClientConnected) {
  TempDir home;
  Program program({"--port", "0"}, {"XDG_STATE_HOME=" + home.path().string()});
  const int port = listening_port(program);
  ASSERT_GT(port, 0);
  AbuseClient slow(port, true);
  // The request stops in the middle of a header name, leaving the service waiting for the rest;
  // SIGTERM must still end it within 2.5 seconds.
  ASSERT_TRUE(slow.send("POST /upload.php?kid=varnelle HTTP/1.1\r\nHost: x\r\nContent-"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(program.stop(SIGTERM), 0);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.5);
}

// Four pictures of 16 megapixels that fit in 2 KB each, and one of 268 megapixels in 32 KB, all at
// once, with a real decode among them: the memory and the real decode's wait are the figures.
TEST(ServiceProgram, ConcurrentPixelBombsQueueWithinTheMemoryBudget) {
  TempDir home;
  Program program({"--port", "0"}, {"XDG_STATE_HOME=" + home.path().string()});
  const int port = listening_port(program);
  ASSERT_GT(port, 0);
  const auto ca = home.path() / "varnelle-service" / "ca.pem";
  // Uploads a picture and then asks for its decode on a fresh verified connection; a failed or
  // non-200 upload, or a failed decode request, yields a default Reply.
  const auto road = [&](const std::vector<std::uint8_t>& picture) {
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(ca.string());
    client.enable_server_certificate_verification(true);
    // 60-second reads, so requests queued behind the bombs are not cut off by the client.
    client.set_read_timeout(60);
    auto stored = client.Post("/upload.php?kid=varnelle", varnelle_upload_body(picture),
                              kVarnelleUploadType);
    if (!stored || stored->status != 200) return Reply{};
    auto decoded = client.Post("/apis/up/deqrimg", "img=" + upload_path(stored->body),
                               "application/x-www-form-urlencoded");
    return decoded ? Reply{decoded->status, decoded->body, {}} : Reply{};
  };
  // 4096 x 4096 is 16,777,216 pixels; 16384 x 16384 is 268,435,456.
  const auto big = blank_png(4096, 4096);
  const auto huge = blank_png(16384, 16384);
  std::vector<std::future<Reply>> bombs;
  for (int i = 0; i < 4; ++i) bombs.push_back(std::async(std::launch::async, road, big));
  bombs.push_back(std::async(std::launch::async, road, huge));
  // The pause lets the bombs reach the service first, so real_wait measures how long the real
  // decode waits behind them.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  Reply real = road(qr_png("among the bombs"));
  const double real_wait =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(decoded_texts(real.body), std::vector<std::string>{"among the bombs"}) << real.body;
  std::vector<int> statuses;
  for (auto& bomb : bombs) statuses.push_back(bomb.get().status);
  // Futures are read in launch order, so the last status is the huge picture's 413 and the four
  // before it the big ones' 200.
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 200, 413}));
  // Each big one alone takes 16 M x 8 bytes; the budget lets only one in at a time.
  const std::size_t peak = test::status_bytes("VmHWM", program.pid());
  // Shifting by 20 turns bytes into MiB.
  RecordProperty("peak_memory_mb", static_cast<int>(peak >> 20));
  RecordProperty("real_decode_ms", static_cast<int>(real_wait * 1000));
  EXPECT_LT(peak, 300u * 1024 * 1024);
  EXPECT_LT(real_wait, 5.0);
}

TEST(ServiceProgram, RefusesABadCommandLine) {
  // Listening on every address with no other option must print nothing within 5 seconds and end
  // with exit code 2.
  Program program({"--listen", "0.0.0.0"}, {});
  EXPECT_EQ(program.read_line(std::chrono::seconds(5)), "");
  EXPECT_EQ(program.stop(0), 2);
}

}  // namespace
}  // namespace varnelle::service::testing
