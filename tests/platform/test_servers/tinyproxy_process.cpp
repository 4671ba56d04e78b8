/*
 * Starts a tinyproxy child process on a free loopback port, with a generated configuration that
 * requires basic authentication and allows CONNECT to only one port. It then waits up to 10 s for
 * the proxy to accept connections. stop kills and reaps the child and deletes the configuration
 * directory; both the constructor's failure path and the destructor call it.
 */
#include "test_servers/tinyproxy_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "test_servers/free_port.h"

namespace varnelle::test {
namespace {

// A successful connect shows that something is listening on the port; the socket is always closed
// afterwards.
bool accepts_connections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

TinyproxyProcess::TinyproxyProcess(const std::string& user, const std::string& password,
                                   int connect_port)
    : port_(free_loopback_port()) {
  directory_ = (std::filesystem::temp_directory_path() / "varnelle-tinyproxy-XXXXXX").string();
  if (!mkdtemp(directory_.data())) throw std::runtime_error("tinyproxy: temporary directory");
  const std::string config = directory_ + "/tinyproxy.conf";
  // Only loopback clients are allowed, and they must send user and password as basic
  // authentication; ConnectPort limits CONNECT to connect_port.
  std::ofstream(config) << "Port " << port_ << "\n"
                        << "Listen 127.0.0.1\n"
                        << "Allow 127.0.0.1\n"
                        << "Timeout 30\n"
                        << "MaxClients 20\n"
                        << "LogLevel Error\n"
                        << "BasicAuth " << user << " " << password << "\n"
                        << "ConnectPort " << connect_port << "\n";
  pid_ = fork();
  // In the child, standard output is sent to /dev/null; -d keeps tinyproxy in the foreground, so
  // pid_ is the proxy itself and SIGTERM reaches it.
  if (pid_ == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execlp("tinyproxy", "tinyproxy", "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
    // If exec fails, the child exits with 127, and the parent's loop reaps it and stops waiting.
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pid_ > 0 && !accepts_connections(port_)) {
    // A child that has already exited is reaped here, and pid_ = -1 ends the loop early.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The port is checked again because the loop can also end by reaching the deadline.
  if (pid_ <= 0 || !accepts_connections(port_)) {
    // The constructor is throwing, so the destructor will not run; stop must be called here to
    // kill the child and remove the directory.
    stop();
    throw std::runtime_error("tinyproxy did not start (is it installed? see scripts/setup)");
  }
}

TinyproxyProcess::~TinyproxyProcess() { stop(); }

void TinyproxyProcess::stop() {
  // pid_ is reset after reaping, so a second call to stop does not signal again.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::string TinyproxyProcess::address() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace varnelle::test
