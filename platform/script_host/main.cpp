// varnelle-script-host: runs the script control's engines, each in a sandboxed process of its own.
// Started by the control with its end of a socket on descriptor 3. A host of one program's own
// ends when that socket closes; a lasting one also serves the user's later programs
// (lasting_script_host.h).

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/lasting_script_host.h"
#include "platform/script_host/host_listener.h"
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

// Spares: copies of the warm engine, forked ahead so that the next warm request costs no fork,
// each waiting in its sandbox for a request on its link.
//
// Spares are forked once the host has been idle for a moment, not right after a request, so that
// the fork does not compete with the engine just handed out; two cover a decode's two documents.
constexpr std::size_t kSpares = 2;
constexpr int kIdleBeforeForkMs = 3;
// A lasting host serves this many programs at once; one more is turned away and starts its own.
constexpr std::size_t kMaxClients = 256;

class Host {
 public:
  Host(QjsEngine& warm, std::optional<HostListener> listener, std::chrono::milliseconds linger)
      : warm_(warm), listener_(std::move(listener)), linger_(linger) {
    clients_.emplace_back(kControlFd);
  }

  // Until no program is left: at once for a host of one program's own, after the linger time
  // without any for a lasting one.
  void serve() {
    for (;;) {
      if (clients_.empty() && !listener_) return;
      std::vector<pollfd> ready;
      while (spares_.size() < kSpares &&
             (ready = activity(spares_.empty() ? 0 : kIdleBeforeForkMs)).empty()) {
        OwnedFd spare = fork_spare();
        if (!spare) break;
        spares_.push_back(std::move(spare));
      }
      if (ready.empty())
        ready = activity(clients_.empty() ? static_cast<int>(linger_.count()) : -1);
      if (ready.empty()) return;
      serve_ready(ready);
    }
  }

 private:
  // The descriptors watched, with what happened on each; none when nothing did within timeout_ms
  // (-1: wait for as long as it takes).
  std::vector<pollfd> activity(int timeout_ms) const {
    std::vector<pollfd> fds;
    if (listener_) fds.push_back({listener_->fd(), POLLIN, 0});
    for (const OwnedFd& client : clients_) fds.push_back({client.get(), POLLIN, 0});
    int ready;
    do ready = ::poll(fds.data(), fds.size(), timeout_ms);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) fds.clear();
    return fds;
  }

  void serve_ready(const std::vector<pollfd>& fds) {
    std::vector<int> gone;
    for (const pollfd& fd : fds) {
      if (fd.revents == 0) continue;
      if (listener_ && fd.fd == listener_->fd()) {
        OwnedFd client = listener_->accept_client(clients_.size() < kMaxClients);
        if (client) clients_.push_back(std::move(client));
      } else if (!serve_request(fd.fd)) {
        gone.push_back(fd.fd);
      }
    }
    std::erase_if(clients_, [&](const OwnedFd& client) {
      return std::find(gone.begin(), gone.end(), client.get()) != gone.end();
    });
  }

  // False when the client has gone or sent what is not a request.
  bool serve_request(int client) {
    EngineRequest request{};
    int engine_fd = -1;
    if (!receive_engine_request(client, request, engine_fd)) return false;
    // Closed before any later fork: a copy there would keep the socket open after the engine ends.
    OwnedFd engine(engine_fd);
    if (request.warm && !spares_.empty()) {
      OwnedFd spare = std::move(spares_.back());
      spares_.pop_back();
      if (send_engine_request(spare.get(), request, engine.get())) return true;
    }
    if (::fork() == 0) {
      become_engine_process();
      std::unique_ptr<QjsEngine> cold;
      if (!request.warm) cold = std::make_unique<QjsEngine>();
      if (!enter_sandbox(kAddressSpaceGrowth)) ::_exit(1);
      serve_engine(engine.get(), request, request.warm ? warm_ : *cold);
    }
    return true;
  }

  // The host's end of the new spare's link, or none.
  OwnedFd fork_spare() {
    int link[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) return {};
    OwnedFd host_end(link[0]);
    OwnedFd spare_end(link[1]);
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
      host_end.reset();
      become_engine_process();
      EngineRequest request{};
      int engine_fd = -1;
      if (!enter_sandbox(kAddressSpaceGrowth)) ::_exit(1);
      // A first evaluation copies the pages every call writes to and starts the watchdog's thread,
      // before anyone waits for them.
      warm_.run(u"0", true, ScriptLimits{});
      if (!receive_engine_request(spare_end.get(), request, engine_fd)) ::_exit(1);
      spare_end.reset();
      serve_engine(engine_fd, request, warm_);
    }
    return host_end;
  }

  // What every engine process does first, before it knows what it will run: it keeps none of
  // the host's connections, so that it cannot read another program's requests.
  void become_engine_process() {
    clients_.clear();
    spares_.clear();
    if (listener_) listener_->close_descriptors();
    ::signal(SIGCHLD, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    resident_memory_bytes();  // opens what the watchdog reads before files are out of reach
  }

  QjsEngine& warm_;
  std::optional<HostListener> listener_;
  std::chrono::milliseconds linger_;
  std::vector<OwnedFd> clients_;
  std::vector<OwnedFd> spares_;
};

// "--lasting SOCKET SECONDS": listen at SOCKET for other programs, and end after SECONDS without
// any.
struct Lasting {
  std::filesystem::path socket;
  std::chrono::seconds linger;
};

std::optional<Lasting> lasting_from(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "--lasting") != 0) return std::nullopt;
  return Lasting{argv[2], std::chrono::seconds(std::max(1L, std::atol(argv[3])))};
}

}  // namespace
}  // namespace varnelle::platform

int main(int argc, char** argv) {
  using namespace varnelle::platform;
  // Whatever the starting program left open, a lasting host would hold for minutes.
  ::close_range(kControlFd + 1, ~0U, 0);
  const std::optional<Lasting> lasting = lasting_from(argc, argv);
  if (lasting) {
    // Apart from the program that started it, which reaps the first process at once and must not
    // take this one's end for its own.
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child > 0) ::_exit(0);
    ::setsid();
  } else {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  }
  QCoreApplication application(argc, argv);  // the engine needs one
  QjsEngine warm;
  // Time-zone data is read on first use; after the fork no file can be opened.
  warm.run(u"new Date(0).toString()", false, std::nullopt);
  const char ready = run_prelude(warm) ? kHostReady : 0;
  if (!write_all(kControlFd, &ready, 1) || !ready) return 1;

  ::signal(SIGCHLD, SIG_IGN);  // engines are reaped as they end
  // Forking is safe only while this process has one thread; nothing here starts another.
  Host host(warm, lasting ? HostListener::claim(lasting->socket) : std::nullopt,
            lasting ? lasting->linger : std::chrono::seconds(0));
  host.serve();
  return 0;
}
