// varnelle-script-host: runs the script control's engines, each in a sandboxed process of its own.
// Started by the control with its end of a socket on descriptor 3; ends when that socket closes.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/script_host/qjs_engine.h"
#include "platform/script_host/sandbox.h"
#include "platform/script_engine_host.h"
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

// What every engine process does first, before it knows what it will run.
void become_engine_process() {
  ::close(kControlFd);
  ::signal(SIGCHLD, SIG_DFL);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  resident_memory_bytes();  // opens what the watchdog reads before files are out of reach
}

[[noreturn]] void serve_engine(int fd, const EngineRequest& request, QjsEngine& engine) {
  const ScriptLimits limits{std::chrono::milliseconds(request.time_ms),
                            static_cast<std::size_t>(request.memory_growth)};
  while (auto call = receive_call(fd)) {
    arm_call_deadline(limits.time);
    const CallOutcome outcome = engine.run(call->code, call->kind == ScriptCallKind::kEval, limits);
    disarm_call_deadline();
    if (!send_outcome(fd, outcome)) break;
  }
  ::_exit(0);
}

// A copy of the warm engine, forked ahead so that the next warm request costs no fork: it waits in
// its sandbox for a request on link. The host's end of link, or none.
//
// Spares are forked once the host has been idle for a moment, not right after a request, so that
// the fork does not compete with the engine just handed out; two cover a decode's two documents.
constexpr std::size_t kSpares = 2;
constexpr int kIdleBeforeForkMs = 3;

// False when nothing arrived within timeout_ms.
bool request_waiting(int timeout_ms) {
  pollfd control{kControlFd, POLLIN, 0};
  return ::poll(&control, 1, timeout_ms) != 0;
}

OwnedFd fork_spare(QjsEngine& warm, const std::vector<OwnedFd>& other_spares) {
  int link[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) return {};
  OwnedFd host_end(link[0]);
  OwnedFd spare_end(link[1]);
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    host_end.reset();
    for (const OwnedFd& other : other_spares) ::close(other.get());
    become_engine_process();
    EngineRequest request{};
    int engine_fd = -1;
    if (!enter_sandbox(kAddressSpaceGrowth)) ::_exit(1);
    // A first evaluation copies the pages every call writes to and starts the watchdog's thread,
    // before anyone waits for them.
    warm.run(u"0", true, ScriptLimits{});
    if (!receive_engine_request(spare_end.get(), request, engine_fd)) ::_exit(1);
    spare_end.reset();
    serve_engine(engine_fd, request, warm);
  }
  return host_end;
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
  // Forking is safe only while this process has one thread; nothing here starts another.
  std::vector<OwnedFd> spares;
  EngineRequest request{};
  int engine_fd = -1;
  for (;;) {
    while (spares.size() < kSpares && !request_waiting(spares.empty() ? 0 : kIdleBeforeForkMs)) {
      OwnedFd spare = fork_spare(warm, spares);
      if (!spare) break;
      spares.push_back(std::move(spare));
    }
    if (!receive_engine_request(kControlFd, request, engine_fd)) break;
    // Closed before any later fork: a copy there would keep the socket open after the engine ends.
    OwnedFd engine(engine_fd);
    if (request.warm && !spares.empty()) {
      OwnedFd spare = std::move(spares.back());
      spares.pop_back();
      if (send_engine_request(spare.get(), request, engine.get())) continue;
    }
    if (::fork() == 0) {
      spares.clear();
      become_engine_process();
      std::unique_ptr<QjsEngine> cold;
      if (!request.warm) cold = std::make_unique<QjsEngine>();
      if (!enter_sandbox(kAddressSpaceGrowth)) ::_exit(1);
      serve_engine(engine.get(), request, request.warm ? warm : *cold);
    }
  }
  return 0;
}
