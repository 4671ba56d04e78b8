#include "app/local_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "platform/trust_store.h"
#include "service/state_dir.h"

extern char** environ;

namespace varnelle {
namespace {

using namespace std::chrono_literals;

// A first start makes the CA and its keys; later ones take a few milliseconds.
constexpr auto kStartLimit = 10s;
constexpr auto kStopLimit = 3s;

// The port of "host:port" when the host is this machine, else 0. Bracketed IPv6 hosts included.
int loopback_port(const std::string& host_and_port) {
  const size_t colon = host_and_port.rfind(':');
  if (colon == std::string::npos || host_and_port.back() == ']') return 0;
  if (!platform::is_loopback_host(std::string_view(host_and_port).substr(0, colon))) return 0;
  const int port = std::atoi(host_and_port.c_str() + colon + 1);
  return port > 0 && port < 65536 ? port : 0;
}

pid_t spawn_service(const std::filesystem::path& program, int port, const Text& client_id,
                    const std::filesystem::path& state_dir) {
  std::vector<std::string> args{program.string(), "--port", std::to_string(port), "--client-id",
                                client_id};
  if (!state_dir.empty()) args.insert(args.end(), {"--state-dir", state_dir.string()});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Its output says where it listens, which the client knows, and logs each request, which would
  // mix with the client's own messages.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

enum class Start { listening, ended, timed_out };

// Until the port answers or the service ends (as a second one on a taken port does).
Start wait_until_listening(pid_t pid, int port) {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (loopback_port_answers(port)) return Start::listening;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return Start::ended;
    std::this_thread::sleep_for(10ms);
  }
  return Start::timed_out;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

bool loopback_port_answers(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On loopback a closed port refuses at once, so a blocking connect does not wait.
  const bool answers = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answers;
}

LocalService::LocalService(const ServiceEndpoints& endpoints, std::filesystem::path state_dir,
                           const std::filesystem::path& program_dir)
    : program_(program_dir / "varnelle-service"),
      state_dir_(std::move(state_dir)),
      client_id_(endpoints.upload_client_id) {
  if (!state_dir_.empty()) platform::trust_on_loopback(state_dir_ / "ca.pem");
  for (const Text& host : {endpoints.service_host, endpoints.upload_host}) {
    const int port = loopback_port(host);
    if (port != 0 && std::find(ports_.begin(), ports_.end(), port) == ports_.end())
      ports_.push_back(port);
  }
  ensure_running();
}

void LocalService::ensure_running() {
  if (ports_.empty() || access(program_.c_str(), X_OK) != 0) return;
  for (int port : ports_) {
    if (loopback_port_answers(port)) continue;
    const pid_t pid = spawn_service(program_, port, client_id_, state_dir_);
    if (pid <= 0) continue;
    switch (wait_until_listening(pid, port)) {
      case Start::listening: started_.push_back(pid); break;
      case Start::timed_out: stop(pid); break;
      case Start::ended: break;  // another client's service may answer now; the exchanges will tell
    }
  }
}

LocalService::~LocalService() {
  for (pid_t pid : started_) stop(pid);
}

std::filesystem::path LocalService::default_state_dir() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  return service::default_state_dir(xdg ? xdg : "", home ? home : "");
}

std::filesystem::path LocalService::this_program_dir() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

}  // namespace varnelle
