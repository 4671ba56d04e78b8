#include "platform/script_engine_host.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/lasting_script_host.h"

extern char** environ;

namespace varnelle::platform {
namespace {

constexpr int kHostControlFd = 3;
constexpr auto kStartLimit = std::chrono::seconds(20);
// A lasting host answers as soon as it is between two requests.
constexpr auto kJoinLimit = std::chrono::seconds(2);

std::string host_program() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string beside(self, static_cast<std::size_t>(n));
    beside = beside.substr(0, beside.rfind('/') + 1) + "varnelle-script-host";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return VARNELLE_SCRIPT_HOST_BUILD_PATH;
}

}  // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int OwnedFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void OwnedFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

ScriptEngineHost& ScriptEngineHost::instance() {
  static ScriptEngineHost host;
  return host;
}

void ScriptEngineHost::preload(std::vector<ScriptCall> prelude) {
  std::lock_guard lock(mutex_);
  if (prelude_set_) return;
  prelude_ = std::make_shared<const std::vector<ScriptCall>>(std::move(prelude));
  prelude_set_ = true;
  stop();
  start();
}

std::shared_ptr<const std::vector<ScriptCall>> ScriptEngineHost::prelude() const {
  std::lock_guard lock(mutex_);
  return prelude_;
}

OwnedFd ScriptEngineHost::open_engine(bool warm, const ScriptLimits& limits) {
  std::lock_guard lock(mutex_);
  // One retry with a new host: the old one may have died since the last engine.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!control_ && !start()) return {};
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
    OwnedFd ours(ends[0]);
    OwnedFd theirs(ends[1]);
    if (wait_until_ready() && request_engine(theirs.get(), warm, limits)) return ours;
    stop();
  }
  return {};
}

bool ScriptEngineHost::start() {
  const std::string program = host_program();
  const auto lasting = lasting_host_place(program, *prelude_);
  if (lasting) {
    OwnedFd joined =
        connect_to_lasting_host(lasting->socket, std::chrono::steady_clock::now() + kJoinLimit);
    if (joined) {
      control_ = std::move(joined);
      ready_ = true;
      return true;
    }
  }

  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  OwnedFd ours(ends[0]);
  // Above the descriptor the host expects, so that dup2 always makes a new one without CLOEXEC.
  OwnedFd theirs(::fcntl(ends[1], F_DUPFD_CLOEXEC, kHostControlFd + 1));
  ::close(ends[1]);
  if (!theirs) return false;

  std::vector<std::string> args{program};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), kHostControlFd);
  if (lasting) {
    args.insert(args.end(), {"--lasting", lasting->socket.string(),
                             std::to_string(lasting->linger.count())});
    // It outlives this program: holding its output open would keep a reader of that waiting.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return false;

  std::string message;
  const auto count = static_cast<std::uint32_t>(prelude_->size());
  message.append(reinterpret_cast<const char*>(&count), sizeof count);
  bool sent = write_all(ours.get(), message.data(), message.size());
  for (const ScriptCall& call : *prelude_)
    sent = sent && send_call(ours.get(), call.kind, call.code);
  control_ = std::move(ours);
  pid_ = pid;
  detaches_ = lasting.has_value();
  ready_ = false;
  return sent;
}

bool ScriptEngineHost::wait_until_ready() {
  if (ready_) return true;
  char ready = 0;
  ready_ = read_all(control_.get(), &ready, 1, std::chrono::steady_clock::now() + kStartLimit) &&
           ready == kHostReady;
  // A lasting host goes on in a process of its own, which it made before it read the prelude;
  // the one started here has ended and is no longer this program's to stop.
  if (ready_ && detaches_) {
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  return ready_;
}

bool ScriptEngineHost::request_engine(int engine_end, bool warm, const ScriptLimits& limits) {
  EngineRequest request{warm, static_cast<std::uint32_t>(limits.time.count()),
                        static_cast<std::uint64_t>(limits.memory_growth)};
  return send_engine_request(control_.get(), request, engine_end);
}

void ScriptEngineHost::stop() {
  control_.reset();
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  ready_ = false;
}

}  // namespace varnelle::platform
