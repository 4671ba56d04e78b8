// The client and the bundled service on this machine: the client starts the service beside it
// when its loopback port does not answer, trusts the service's CA from its state folder, and stops
// the service it started; anything else starts nothing.

#include "app/local_service.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "app/decode_exchanges.h"
#include "json/json_document.h"
#include "qr_fixture.h"
#include "service_harness.h"

namespace varnelle {
namespace {

using service::testing::RunningService;
using service::testing::TempDir;

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

ServiceEndpoints on_port(const std::string& host, int port) {
  const std::string at = host + ":" + std::to_string(port);
  return {at, at, "varnelle"};
}

TEST(LocalService, StartsTheServiceBesideItTrustsItsCaAndStopsIt) {
  TempDir programs, state;
  std::filesystem::create_symlink(VARNELLE_SERVICE_PROGRAM, programs.path() / "varnelle-service");
  const int port = free_port();
  const ServiceEndpoints endpoints{"localhost:" + std::to_string(port),
                                   "127.0.0.1:" + std::to_string(port), "varnelle"};
  {
    LocalService local(endpoints, state.path(), programs.path());
    ASSERT_TRUE(loopback_port_answers(port));
    JsonDocument document;
    const Text text = "https://example.org/local?q=1";
    EXPECT_EQ(run_decode_exchanges(document, endpoints, "qr.png", service::testing::qr_png(text)),
              text);
  }
  EXPECT_FALSE(loopback_port_answers(port)) << "the service outlived its client";
}

// Two windows: the second uses the first one's service, which goes when the first window closes.
TEST(LocalService, StartsTheServiceAgainWhenItsStarterHasEnded) {
  TempDir programs, state;
  std::filesystem::create_symlink(VARNELLE_SERVICE_PROGRAM, programs.path() / "varnelle-service");
  const ServiceEndpoints endpoints = on_port("127.0.0.1", free_port());
  const int port = std::stoi(endpoints.service_host.substr(10));
  auto first = std::make_unique<LocalService>(endpoints, state.path(), programs.path());
  LocalService second(endpoints, state.path(), programs.path());
  first.reset();
  ASSERT_FALSE(loopback_port_answers(port));
  second.ensure_running();
  EXPECT_TRUE(loopback_port_answers(port));
}

// Starting a service here would be wrong: one answers already, or the service is elsewhere.
TEST(LocalService, StartsNothingWhenTheServiceAnswersOrIsNotOnThisMachine) {
  RunningService answering;
  ASSERT_NE(answering.session_cookie(), "");  // serving, so it can also be stopped at the end
  TempDir programs, state;
  const auto marker = programs.path() / "started";
  {
    std::ofstream fake(programs.path() / "varnelle-service");
    fake << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  }
  std::filesystem::permissions(programs.path() / "varnelle-service",
                               std::filesystem::perms::owner_all);
  for (const ServiceEndpoints& endpoints :
       {on_port("127.0.0.1", answering.port()), on_port("example.org", free_port()),
        on_port("10.0.0.1", free_port())}) {
    LocalService local(endpoints, state.path(), programs.path());
    EXPECT_FALSE(std::filesystem::exists(marker)) << endpoints.service_host;
  }
}

}  // namespace
}  // namespace varnelle
