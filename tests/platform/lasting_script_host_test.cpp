// Programs of one user share a script host that outlives the program that started it. Each
// "program" here is a forked child that runs one script, as a separate process would; the test
// process itself starts no host, so that every child makes its own way to one.

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "platform/lasting_script_host.h"
#include "platform/qjs_script_control.h"

namespace varnelle::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LastingScriptHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varnelle-lasting-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    runtime_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::unsetenv("VARNELLE_SCRIPT_HOST_LINGER");
  }

  void TearDown() override {
    for (const fs::path& socket : sockets())
      if (const auto pid = host_pid(socket)) ::kill(*pid, SIGKILL);
    fs::remove_all(runtime_);
  }

  fs::path folder() const { return runtime_ / "varnelle"; }

  std::vector<fs::path> sockets() const {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(runtime_, error))
      if (entry.is_socket()) found.push_back(entry.path());
    return found;
  }

  // The process that answers at socket, or none when nothing does.
  static std::optional<pid_t> host_pid(const fs::path& socket) {
    OwnedFd connection = connect_to_lasting_host(socket, std::chrono::steady_clock::now() + 5s);
    ucred peer{};
    socklen_t size = sizeof peer;
    if (!connection ||
        ::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
      return std::nullopt;
    return peer.pid;
  }

  // A program that runs one script in a new engine, after its own prelude when it has one.
  static bool program_runs_script(const std::vector<ScriptCall>& prelude = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!prelude.empty()) preload_script_engines(prelude);
      QjsScriptControl control;
      control.put_Language(Variant(u"JavaScript"));
      ::_exit(control.Eval(Variant(u"6 * 7")) == call_ok(42.0) ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

  fs::path runtime_;
};

TEST_F(LastingScriptHostTest, LaterProgramsGetEnginesFromTheHostTheFirstLeftRunning) {
  ASSERT_TRUE(program_runs_script());
  ASSERT_EQ(sockets().size(), 1u);
  const fs::path socket = sockets().front();
  EXPECT_EQ(socket.parent_path(), folder());
  EXPECT_EQ(fs::status(folder()).permissions(), fs::perms::owner_all);
  const auto host = host_pid(socket);
  ASSERT_TRUE(host);

  ASSERT_TRUE(program_runs_script());
  EXPECT_EQ(host_pid(socket), host);

  // Another prelude is another engine: it gets a host of its own.
  ASSERT_TRUE(program_runs_script({{ScriptCallKind::kAddCode, u"var p = 1"}}));
  ASSERT_EQ(sockets().size(), 2u);
  for (const fs::path& other : sockets()) {
    if (other == socket) continue;
    const auto other_host = host_pid(other);
    ASSERT_TRUE(other_host);
    EXPECT_NE(other_host, host);
  }
}

TEST_F(LastingScriptHostTest, AHostWithoutProgramsEndsAfterItsLinger) {
  ::setenv("VARNELLE_SCRIPT_HOST_LINGER", "1", 1);
  ASSERT_TRUE(program_runs_script());
  ASSERT_EQ(sockets().size(), 1u);
  const fs::path socket = sockets().front();
  const fs::path lock = socket.string() + ".lock";
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while ((fs::exists(socket) || fs::exists(lock)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(fs::exists(socket)) << "the host is still there";
  EXPECT_FALSE(fs::exists(lock)) << "it leaves its lock behind";
  EXPECT_FALSE(host_pid(socket));
}

TEST_F(LastingScriptHostTest, AHostThatDiedIsReplaced) {
  ASSERT_TRUE(program_runs_script());
  ASSERT_EQ(sockets().size(), 1u);
  const fs::path socket = sockets().front();
  const auto first = host_pid(socket);
  ASSERT_TRUE(first);
  ::kill(*first, SIGKILL);
  std::this_thread::sleep_for(100ms);

  ASSERT_TRUE(program_runs_script());
  const auto second = host_pid(socket);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
}

// Where another user could reach or swap the socket, or sharing is turned off, each program keeps a
// host of its own, and its scripts still run.
TEST_F(LastingScriptHostTest, NoHostIsSharedFromAPlaceOthersCouldReach) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& runtime);
  };
  const Case cases[] = {
      {"a folder others may enter",
       [](const fs::path& runtime) {
         fs::create_directory(runtime / "varnelle");
         fs::permissions(runtime / "varnelle", fs::perms::all);
       }},
      {"a folder that is a link",
       [](const fs::path& runtime) {
         fs::create_directory(runtime / "elsewhere");
         fs::permissions(runtime / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(runtime / "elsewhere", runtime / "varnelle");
       }},
      {"sharing turned off",
       [](const fs::path&) { ::setenv("VARNELLE_SCRIPT_HOST_LINGER", "0", 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(runtime_);
    fs::create_directory(runtime_);
    ::unsetenv("VARNELLE_SCRIPT_HOST_LINGER");
    c.prepare(runtime_);
    EXPECT_TRUE(program_runs_script());
    EXPECT_TRUE(sockets().empty());
  }
}

}  // namespace
}  // namespace varnelle::platform
