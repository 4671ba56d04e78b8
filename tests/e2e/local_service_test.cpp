// The client and the bundled service on this machine: the client starts the service beside it
// when its loopback port does not answer, trusts the service's CA from its state folder, and stops
// the service it started; anything else starts nothing.

#include "app/local_service.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/decode_exchanges.h"
#include "json/json_document.h"
#include "child_program.h"
#include "qr_fixture.h"
#include "service_harness.h"

namespace varnelle {
namespace {

using service::testing::free_loopback_port;
using service::testing::RunningService;
using service::testing::TempDir;

ServiceEndpoints on_port(const std::string& host, int port) {
  const std::string at = host + ":" + std::to_string(port);
  return {at, at, "varnelle"};
}

TEST(LocalService, StartsTheServiceBesideItTrustsItsCaAndStopsIt) {
  TempDir programs, state;
  std::filesystem::create_symlink(VARNELLE_SERVICE_PROGRAM, programs.path() / "varnelle-service");
  const int port = free_loopback_port();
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
  const ServiceEndpoints endpoints = on_port("127.0.0.1", free_loopback_port());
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
       {on_port("127.0.0.1", answering.port()), on_port("example.org", free_loopback_port()),
        on_port("10.0.0.1", free_loopback_port())}) {
    LocalService local(endpoints, state.path(), programs.path());
    EXPECT_FALSE(std::filesystem::exists(marker)) << endpoints.service_host;
  }
}

}  // namespace
}  // namespace varnelle
