// The varnelle-service program itself: its help, and a start with only a free port asked for.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include "child_program.h"
#include "service/tls_identity.h"
#include "service_harness.h"

namespace varnelle::service::testing {
namespace {

// The service program itself.
class Program : public ChildProgram {
 public:
  Program(const std::vector<std::string>& args, const std::vector<std::string>& env_extra)
      : ChildProgram(with_program(args), env_extra) {}

 private:
  static std::vector<std::string> with_program(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VARNELLE_SERVICE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
};

TEST(ServiceProgram, HelpExplainsEveryOption) {
  Program program({"--help"}, {});
  const std::string help = program.read_all();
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
  EXPECT_EQ(program.read_line(std::chrono::seconds(1)), "");  // no CA of its own to trust
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "state" / "ca.pem"));

  httplib::SSLClient client("127.0.0.1", std::stoi(listening.substr(listening.rfind(':') + 1)));
  client.set_ca_cert_path(given.ca_file.string());
  client.enable_server_certificate_verification(true);
  auto page = client.Get("/deqr/");
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
}

TEST(ServiceProgram, DoesNotStartWithoutItsStore) {
  TempDir dir;
  Program program({"--port", "0", "--state-dir", dir.path().string(), "--store",
                   "redis://127.0.0.1:" + std::to_string(free_loopback_port())},
                  {});
  EXPECT_EQ(program.read_line(std::chrono::seconds(10)), "");
  EXPECT_EQ(program.stop(0), 1);
}

TEST(ServiceProgram, RefusesABadCommandLine) {
  Program program({"--listen", "0.0.0.0"}, {});
  EXPECT_EQ(program.read_line(std::chrono::seconds(5)), "");
  EXPECT_EQ(program.stop(0), 2);
}

}  // namespace
}  // namespace varnelle::service::testing
