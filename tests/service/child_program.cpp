/*
 * Starts helper programs for tests and watches what they print. spawn_program builds the child's
 * argument list and environment, points its standard output at a given descriptor or /dev/null,
 * and always discards standard error. ChildProgram gives that function the write end of a pipe and
 * keeps the read end. read_line and read_all share one buffer, so text read past a newline waits
 * there for the next call. stop and the destructor both signal and reap the child; stop clears the
 * pid so the destructor does not signal again.
 */
#include "child_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

extern char** environ;


namespace varnelle::service::testing {

pid_t spawn_program(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
                    int stdout_fd) {
  // Extra entries come first, and inherited ones follow unless an extra sets the same name; for
  // example, with {"HOME=/tmp/h"}, an inherited "HOME=/root" has the prefix "HOME=" and is
  // dropped.
  std::vector<std::string> env_strings = env_extra;
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    // The name keeps its '=' so that "PATH=" does not match an extra such as "PATHX=1".
    std::string_view name = entry.substr(0, entry.find('=') + 1);
    bool replaced = std::ranges::any_of(
        env_extra, [&](const std::string& extra) { return extra.starts_with(name); });
    if (!replaced) env_strings.emplace_back(entry);
  }
  // These pointers point into args and env_strings, which both outlive the posix_spawn call below.
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) {
    // dup2 onto descriptor 1 leaves the copy without close-on-exec, so the child keeps it even
    // though the pipe was made with O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program; a nonzero rc means
  // it did not start.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

ChildProgram::ChildProgram(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env_extra) {
  int fds[2];
  // With O_CLOEXEC, no other spawned child inherits this pipe, so only this child's exit ends the
  // output.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = spawn_program(argv, env_extra, fds[1]);
  // The parent drops its write end at once; otherwise reads would never see end of file after the
  // child exits.
  close(fds[1]);
  out_ = fds[0];
  if (pid_ < 0) throw std::runtime_error(argv.at(0) + " did not start");
}

ChildProgram::~ChildProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(out_);
}

std::string ChildProgram::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // A line already buffered is returned before the pipe is polled, and the newline itself is
    // dropped.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{out_, POLLIN, 0};
    // Each call has one overall deadline across its reads, so trickled output cannot stretch the
    // wait; a timeout, an error, end of output and a real empty line all give "".
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
    char chunk[512];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return "";
    buffer_.append(chunk, n);
  }
}

std::string ChildProgram::read_all() {
  char chunk[4096];
  // The read blocks until the child closes its output, usually by exiting; it also returns
  // whatever read_line had buffered.
  while (ssize_t n = read(out_, chunk, sizeof chunk)) {
    if (n < 0) break;
    buffer_.append(chunk, n);
  }
  return std::exchange(buffer_, {});
}

int ChildProgram::stop(int sig) {
  kill(pid_, sig);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // A child ended by a signal gives 128 plus its number, for example 143 for SIGTERM (15).
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace varnelle::service::testing
