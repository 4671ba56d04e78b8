// A second varnelle-service on a port that one already listens on: it must refuse, not share the
// port and take half of the first one's connections.

#include <gtest/gtest.h>

#include <QProcess>

#include "service_harness.h"

namespace varnelle::service::testing {
namespace {

TEST(ServicePort, ASecondServiceOnATakenPortRefusesAndNamesThePort) {
  RunningService first;
  const std::string port = std::to_string(first.port());
  TempDir state;

  QProcess second;
  second.start(VARNELLE_SERVICE_PROGRAM,
               {"--port", QString::fromStdString(port), "--state-dir",
                QString::fromStdString(state.path().string())});
  ASSERT_TRUE(second.waitForFinished(20000)) << "the second service kept running";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_NE(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
  const std::string message = second.readAllStandardError().toStdString();
  EXPECT_NE(message.find("port " + port), std::string::npos) << message;

  // Every new connection still reaches the first service.
  for (int i = 0; i < 8; ++i) EXPECT_NE(first.session_cookie(), "") << "connection " << i;
}

}  // namespace
}  // namespace varnelle::service::testing
