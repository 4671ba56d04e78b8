// varnelle-script-host: runs the script control's engines, each in a sandboxed process of its own.
// Started by the control with its end of a socket on descriptor 3; ends when that socket closes.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstring>
#include <memory>

#include "platform/script_host/qjs_engine.h"
#include "platform/script_host/sandbox.h"
#include "platform/script_wire.h"

namespace varnelle::platform {
namespace {

constexpr int kControlFd = 3;
constexpr std::size_t kAddressSpaceGrowth = std::size_t{512} << 20;

// Runs the prelude in engine; true when every call succeeded.
bool run_prelude(QjsEngine& engine) {
  std::uint32_t count = 0;
  if (!read_all(kControlFd, &count, sizeof count)) return false;
  bool all_ran = true;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto call = receive_call(kControlFd);
    if (!call) return false;
    all_ran = engine.run(call->code, call->kind == ScriptCallKind::kEval, std::nullopt) && all_ran;
  }
  return all_ran;
}

// The next request and the engine's end of its socket; false when the control has gone.
bool receive_request(EngineRequest& request, int& engine_fd) {
  iovec payload{&request, sizeof request};
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &payload;
  message.msg_iovlen = 1;
  message.msg_control = space;
  message.msg_controllen = sizeof space;
  for (;;) {
    const ssize_t n = ::recvmsg(kControlFd, &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof request)) return false;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    if (!rights || rights->cmsg_type != SCM_RIGHTS) return false;
    std::memcpy(&engine_fd, CMSG_DATA(rights), sizeof(int));
    return true;
  }
}

[[noreturn]] void serve_engine(int fd, const EngineRequest& request, QjsEngine& warm) {
  ::close(kControlFd);
  ::signal(SIGCHLD, SIG_DFL);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::unique_ptr<QjsEngine> cold;
  if (!request.warm) cold = std::make_unique<QjsEngine>();
  QjsEngine& engine = request.warm ? warm : *cold;
  const ScriptLimits limits{std::chrono::milliseconds(request.time_ms),
                            static_cast<std::size_t>(request.memory_growth)};
  resident_memory_bytes();  // opens what the watchdog reads before files are out of reach
  if (!enter_sandbox(kAddressSpaceGrowth)) ::_exit(1);
  while (auto call = receive_call(fd)) {
    arm_call_deadline(limits.time);
    const CallOutcome outcome = engine.run(call->code, call->kind == ScriptCallKind::kEval, limits);
    disarm_call_deadline();
    if (!send_outcome(fd, outcome)) break;
  }
  ::_exit(0);
}

}  // namespace
}  // namespace varnelle::platform

int main(int argc, char** argv) {
  using namespace varnelle::platform;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  QCoreApplication application(argc, argv);  // the engine needs one
  QjsEngine warm;
  // Time-zone data is read on first use; after the fork no file can be opened.
  warm.run(u"new Date(0).toString()", false, std::nullopt);
  const char ready = run_prelude(warm) ? 1 : 0;
  if (!write_all(kControlFd, &ready, 1) || !ready) return 1;

  ::signal(SIGCHLD, SIG_IGN);  // engines are reaped as they end
  EngineRequest request{};
  int engine_fd = -1;
  // Forking is safe only while this process has one thread; nothing here starts another.
  while (receive_request(request, engine_fd)) {
    const pid_t pid = ::fork();
    if (pid == 0) serve_engine(engine_fd, request, warm);
    ::close(engine_fd);
  }
  return 0;
}
