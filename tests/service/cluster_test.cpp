// Three instances of the service, HAProxy and Redis on loopback, as scripts/cluster starts them:
// any request of a conversation may meet any instance, and losing an instance costs only the
// exchanges it was serving.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "child_program.h"
#include "qr_fixture.h"
#include "service_harness.h"

namespace varnelle::service::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Starts the cluster script, reads each instance's pid and port from its output until the "trust:
// " line gives the CA file, and stops the script on destruction.
class Cluster {
 public:
  explicit Cluster(int instances)
      : port_(free_loopback_port()),
        script_({VARNELLE_CLUSTER_SCRIPT, "--instances", std::to_string(instances), "--port",
                 std::to_string(port_), "--dir", dir_.path().string(), "--program",
                 VARNELLE_SERVICE_PROGRAM}) {
    // An instance that dies mid-exchange must cost a failed exchange, not the test.
    std::signal(SIGPIPE, SIG_IGN);
    const std::regex instance_line(R"(instance \d+: pid (\d+) https://127\.0\.0\.1:(\d+))");
    // Each line may take up to 60 s; a "" from timeout or end of output ends the loop.
    for (std::string line; (line = script_.read_line(60s)) != "";) {
      std::smatch match;
      if (std::regex_match(line, match, instance_line))
        instances_.push_back({std::stoi(match[1]), std::stoi(match[2])});
      if (line.starts_with("trust: ")) {
        // Drops the seven characters of "trust: ", leaving the CA file path.
        ca_file_ = line.substr(7);
        break;
      }
    }
    // Fails when the trust line never came or fewer instance lines came than asked for.
    if (ca_file_.empty() || static_cast<int>(instances_.size()) != instances)
      throw std::runtime_error("the cluster did not start");
  }
  ~Cluster() { script_.stop(SIGTERM); }

  // The front port is HAProxy's; instance(n) reaches one instance directly, and n counts from 0.
  ServiceAt front() const { return {port_, ca_file_}; }
  ServiceAt instance(int n) const { return {instances_.at(n).port, ca_file_}; }
  pid_t instance_pid(int n) const { return instances_.at(n).pid; }
  std::string instance_log(int n) const {
    // Log files are numbered from 1, so instance(0) writes instance-1.log.
    std::ifstream log(dir_.path() / "run" / ("instance-" + std::to_string(n + 1) + ".log"));
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
  }

 private:
  struct Instance {
    pid_t pid;
    int port;
  };
  // dir_ and port_ are declared before script_ and are built first, since script_'s command line
  // uses both.
  TempDir dir_;
  int port_;
  ChildProgram script_;
  std::vector<Instance> instances_;
  std::filesystem::path ca_file_;
};

// The three exchanges, each of which may meet a different service; why it failed, or "".
std::string road(const ServiceClient& page_at, const ServiceClient& upload_at,
                 const ServiceClient& decode_at, const std::string& text) {
  // Stops at the first exchange that fails and says which one; the decode counts only when it
  // yields exactly the uploaded text.
  std::string cookie = page_at.session_cookie();
  if (cookie.empty()) return "page: no session cookie";
  Reply stored = upload_at.upload(qr_png(text), cookie);
  if (stored.status != 200) return "upload: " + std::to_string(stored.status) + " " + stored.body;
  Reply decoded = decode_at.decode(upload_path(stored.body), cookie);
  if (decoded_texts(decoded.body) != std::vector<std::string>{text})
    return "decode: " + std::to_string(decoded.status) + " " + decoded.body;
  return "";
}

// The session comes from instance 0, the upload goes to 1 and the decode to 2, so sessions and
// uploads must be visible to every instance.
TEST(ServiceCluster, AConversationMayMeetEveryInstance) {
  Cluster cluster(3);
  const std::vector<std::uint8_t> picture = qr_png("across");
  std::string cookie = cluster.instance(0).session_cookie();
  Reply stored = cluster.instance(1).upload(picture, cookie);
  ASSERT_EQ(stored.status, 200) << stored.body;
  const std::string path = upload_path(stored.body);
  // A well-formed cookie of another session gets 404 for this upload.
  EXPECT_EQ(cluster.instance(0).decode(path, "vsid=0123456789abcdef0123456789abcdef").status, 404);
  EXPECT_EQ(decoded_texts(cluster.instance(2).decode(path, cookie).body),
            std::vector<std::string>{"across"});
  // Taken once, whichever instance is asked next.
  for (int n = 0; n < 3; ++n) EXPECT_EQ(cluster.instance(n).decode(path, cookie).status, 404);
}

TEST(ServiceCluster, DecodesThroughHaproxySpreadOverTheInstances) {
  Cluster cluster(3);
  std::vector<std::thread> clients;
  std::atomic<int> failures{0};
  // Four threads each make five conversations through HAProxy, 20 in all.
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < 5; ++i) {
        std::string why = road(cluster.front(), cluster.front(), cluster.front(),
                               "spread " + std::to_string(c) + "/" + std::to_string(i));
        // The comma operator records the failure and then counts it, so threads need not share
        // EXPECT state.
        if (!why.empty()) ADD_FAILURE() << why, ++failures;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(failures, 0);
  // Each instance's log must show both a successful upload and a successful decode, so the
  // balancer reached all three for both kinds of request.
  for (int n = 0; n < 3; ++n) {
    std::string log = cluster.instance_log(n);
    EXPECT_NE(log.find("POST /upload.php 200"), std::string::npos) << "instance " << n + 1;
    EXPECT_NE(log.find("POST /apis/up/deqrimg 200"), std::string::npos) << "instance " << n + 1;
  }
}

bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string id, name, state;
  // The third field of /proc/<pid>/stat is the state; a missing file or a zombie ("Z") both mean
  // the process no longer serves.
  return !(stat >> id >> name >> state) || state == "Z";
}

TEST(ServiceCluster, AnInstanceKilledMidRunCostsNoDecodeStartedAfterIt) {
  Cluster cluster(3);
  struct Road {
    Clock::time_point start;
    std::string failure;
  };
  std::mutex mutex;
  std::vector<Road> roads;
  std::atomic<bool> running{true};
  std::vector<std::thread> clients;
  for (int c = 0; c < 6; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; running; ++i) {
        Road r{Clock::now(), {}};
        r.failure = road(cluster.front(), cluster.front(), cluster.front(),
                         "load " + std::to_string(c) + "/" + std::to_string(i));
        std::lock_guard lock(mutex);
        roads.push_back(std::move(r));
      }
    });
  }
  // Load runs for 2.5 s first, so the kill lands during active conversations.
  std::this_thread::sleep_for(2500ms);
  ASSERT_EQ(kill(cluster.instance_pid(1), SIGKILL), 0);
  while (!gone(cluster.instance_pid(1))) std::this_thread::sleep_for(1ms);
  const Clock::time_point killed = Clock::now();
  std::this_thread::sleep_for(5s);
  running = false;
  for (std::thread& t : clients) t.join();

  int after = 0;
  for (const Road& r : roads) {
    // Conversations started before or at the kill may fail, so they are not checked.
    if (r.start <= killed) continue;
    ++after;
    EXPECT_EQ(r.failure, "");
  }
  // Six clients over about 5 s must finish at least 20 checked conversations, so the check covers
  // real traffic.
  EXPECT_GE(after, 20);
}

}  // namespace
}  // namespace varnelle::service::testing
