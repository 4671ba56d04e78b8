// Throughput of one varnelle-service instance against a cluster of instances behind HAProxy
// with Redis (scripts/cluster), under the same load of concurrent clients, all on this machine.
// Runs alternate, one A B A B ..., and the median of each side is reported, because the machine
// is shared. Memory is the peak of the summed resident size of every server-side process;
// CPU is the processor time those processes used, to show how close to the machine's limit
// each side ran.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "bench_client.h"
#include "child_program.h"
#include "qr_fixture.h"
#include "tests/support/process_memory.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using varnelle::service::testing::ChildProgram;

struct Options {
  int instances = 3;
  int clients = 16;
  int seconds = 8;  // per run
  int pairs = 2;
  // Every Nth road of a client sends the photo instead of the small picture; 0 or less sends only
  // small ones.
  int photo_every = 25;
};

// Something to load: its HAProxy or its only instance, and every process that serves.
struct Target {
  std::string name;
  int port = 0;
  std::filesystem::path ca_file;
  std::vector<pid_t> pids;
  // Parallel to pids: entry i of each describes the same process.
  std::vector<std::string> kinds;  // of each pid: "instance", "redis", "haproxy"
};

struct RunResult {
  double decodes_per_second = 0;
  long failures = 0;
  std::size_t peak_bytes = 0;
  double cpu_seconds = 0;         // of the serving processes
  std::map<std::string, double> cpu_seconds_by_kind;
  double client_cpu_seconds = 0;  // of this process, whose clients share the machine
};

// Reads utime and stime, fields 14 and 15 of /proc/PID/stat, in clock ticks; for example 250 + 50
// ticks at 100 per second gives 3.0 s.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The command name in parentheses may hold spaces, so parsing starts two characters after the
  // last ')', where field 3 begins.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Several cluster instances share the kind "instance", so their times add into one entry.
std::map<std::string, double> cpu_by_kind(const Target& target) {
  std::map<std::string, double> cpu;
  for (std::size_t i = 0; i < target.pids.size(); ++i)
    cpu[target.kinds[i]] += cpu_seconds(target.pids[i]);
  return cpu;
}

RunResult load(const Target& target, const Options& o, const std::vector<std::uint8_t>& small,
               const std::vector<std::uint8_t>& photo) {
  std::atomic<bool> running{true};
  std::atomic<long> decodes{0}, failures{0};
  std::vector<std::thread> clients;
  // Taken before any client starts, so the run reports only its own CPU time.
  const std::map<std::string, double> cpu_before = cpu_by_kind(target);
  const double client_cpu_before = cpu_seconds(getpid());
  const auto begin = Clock::now();
  for (int c = 0; c < o.clients; ++c) {
    clients.emplace_back([&, c] {
      varnelle::service::bench::BenchClient client("127.0.0.1", target.port, target.ca_file);
      for (int road = 1; running; ++road) {
        // Adding c staggers the photos: with photo_every 25, client 0 sends one on roads 25, 50,
        // ..., client 3 on roads 22, 47, ....
        bool big = o.photo_every > 0 && (road + c) % o.photo_every == 0;
        (client.decode(big ? photo : small) ? decodes : failures)++;
      }
    });
  }
  RunResult result;
  // Sums VmRSS of every serving process every 100 ms; the peak is the largest sample, so a spike
  // shorter than that can be missed.
  while (Clock::now() - begin < std::chrono::seconds(o.seconds)) {
    std::size_t sum = 0;
    for (pid_t pid : target.pids) sum += varnelle::test::status_bytes("VmRSS", pid);
    result.peak_bytes = std::max(result.peak_bytes, sum);
    std::this_thread::sleep_for(100ms);
  }
  // Clients finish the road in progress before seeing this, so the elapsed time is measured after
  // the joins and the rate uses the real duration.
  running = false;
  for (std::thread& t : clients) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  result.decodes_per_second = decodes / seconds;
  result.failures = failures;
  // This seconds shadows the run's elapsed time inside the loop.
  for (auto [kind, seconds] : cpu_by_kind(target)) {
    result.cpu_seconds_by_kind[kind] = seconds - cpu_before.at(kind);
    result.cpu_seconds += seconds - cpu_before.at(kind);
  }
  // Covers every thread of this process, which is the clients' TLS and HTTP work.
  result.client_cpu_seconds = cpu_seconds(getpid()) - client_cpu_before;
  return result;
}

// Reads the lines a starting program prints until "trust: ", collecting "pid N" and the port
// of "listening on".
Target started(std::string name, ChildProgram& program) {
  Target target{std::move(name), 0, {}, {}, {}};
  // A line such as "redis: pid 4321" gives kind "redis" and pid 4321; the kind is the first word
  // before the colon.
  const std::regex pid_line(R"((\w+)[^:]*: pid (\d+).*)");
  // An empty line ends the reading, and the start then counts as failed.
  for (std::string line; (line = program.read_line(60s)) != "";) {
    std::smatch match;
    if (std::regex_match(line, match, pid_line)) {
      target.kinds.push_back(match[1]);
      target.pids.push_back(std::stoi(match[2]));
    }
    if (line.starts_with("listening on ")) target.port = std::stoi(line.substr(line.rfind(':') + 1));
    if (line.starts_with("trust: ")) {
      // 7 is the length of "trust: ".
      target.ca_file = line.substr(7);
      return target;
    }
  }
  throw std::runtime_error(target.name + " did not start");
}

bool parse(int argc, char** argv, Options& o) {
  // Options come as name-value pairs; a trailing name without a value is skipped here but fails
  // the argc % 2 check below.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    int value = std::atoi(argv[i + 1]);
    if (name == "--instances") o.instances = value;
    else if (name == "--clients") o.clients = value;
    else if (name == "--seconds") o.seconds = value;
    else if (name == "--pairs") o.pairs = value;
    else if (name == "--photo-every") o.photo_every = value;
    else return false;
  }
  // atoi gives 0 for a non-number, which these ranges refuse for every option except photo_every,
  // which has no bounds.
  return argc % 2 == 1 && o.instances >= 1 && o.instances <= 16 && o.clients >= 1 &&
         o.clients <= 256 && o.seconds >= 1 && o.seconds <= 300 && o.pairs >= 1 && o.pairs <= 10;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double mib(std::size_t bytes) { return bytes / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::cerr << "usage: varnelle-cluster-load [--instances N] [--clients N] [--seconds S]"
                 " [--pairs N] [--photo-every N]\n";
    return 2;
  }
  // Without this, writing to a connection the server has closed would end the whole process
  // instead of failing that request.
  std::signal(SIGPIPE, SIG_IGN);
  std::string pattern = (std::filesystem::temp_directory_path() / "varnelle-cluster-load-XXXXXX");
  // mkdtemp rewrites the XXXXXX in place, which is why pattern is a writable string.
  const std::filesystem::path dir = mkdtemp(pattern.data());

  // The one instance is the embedded default: everything in its memory, no balancer.
  ChildProgram single_program({VARNELLE_SERVICE_PROGRAM, "--port", "0", "--state-dir",
                               (dir / "single").string(), "--threads", "16"});
  Target single = started("one instance", single_program);
  // The instance's own pid is added after start, so its memory and CPU count alongside any pid
  // lines it printed.
  single.pids.push_back(single_program.pid());
  single.kinds.push_back("instance");
  ChildProgram cluster_program(
      {VARNELLE_CLUSTER_SCRIPT, "--instances", std::to_string(o.instances), "--port",
       std::to_string(varnelle::service::testing::free_loopback_port()), "--dir", (dir / "cluster").string(),
       "--program", VARNELLE_SERVICE_PROGRAM, "--", "--threads", "16"});
  Target cluster = started(std::to_string(o.instances) + " instances", cluster_program);

  const std::string text = "https://example.com/load?id=1";
  const std::vector<std::uint8_t> small = varnelle::service::testing::qr_png(text);
  const std::vector<std::uint8_t> photo = varnelle::service::testing::qr_photo_jpeg(text);

  std::printf("%d clients, %d s per run, %d pairs of runs, photo every %d roads, %u processors\n",
              o.clients, o.seconds, o.pairs, o.photo_every, std::thread::hardware_concurrency());
  std::vector<double> rates[2], cpu_per_second[2];
  // Index 0 is the single instance and 1 the cluster, as in targets.
  std::size_t peak[2] = {0, 0};
  long failures[2] = {0, 0};
  const Target* targets[2] = {&single, &cluster};
  for (int pair = 0; pair < o.pairs; ++pair) {
    // Within each pair the single instance always runs first, then the cluster.
    for (int side = 0; side < 2; ++side) {
      RunResult r = load(*targets[side], o, small, photo);
      std::string parts;
      for (auto [kind, seconds] : r.cpu_seconds_by_kind)
        parts += (parts.empty() ? "" : " ") + kind + " " + std::to_string(seconds / o.seconds).substr(0, 4);
      std::printf("  %-12s %7.1f decodes/s, processors busy: %4.2f serving (%s) + %4.2f clients, "
                  "peak %6.1f MiB, %ld failed\n",
                  targets[side]->name.c_str(), r.decodes_per_second, r.cpu_seconds / o.seconds,
                  parts.c_str(), r.client_cpu_seconds / o.seconds, mib(r.peak_bytes), r.failures);
      rates[side].push_back(r.decodes_per_second);
      cpu_per_second[side].push_back(r.cpu_seconds / o.seconds);
      // Memory is the largest peak over all runs of a side, not a median.
      peak[side] = std::max(peak[side], r.peak_bytes);
      failures[side] += r.failures;
    }
  }
  for (int side = 0; side < 2; ++side) {
    // processors is the median of serving CPU seconds per wall second; dividing the rate by it
    // gives decodes per processor second.
    const double rate = median(rates[side]), processors = median(cpu_per_second[side]);
    std::printf("%-12s median %7.1f decodes/s on %4.2f processors (%.0f decodes per processor "
                "second), peak memory %6.1f MiB%s\n",
                targets[side]->name.c_str(), rate, processors, processors > 0 ? rate / processors : 0,
                mib(peak[side]), side == 1 ? " (instances, HAProxy and Redis together)" : "");
  }
  std::printf("ratio %s / %s: %.2fx\n", cluster.name.c_str(), single.name.c_str(),
              median(rates[1]) / median(rates[0]));
  single_program.stop(SIGTERM);
  cluster_program.stop(SIGTERM);
  std::filesystem::remove_all(dir);
  // Any failed road in any run makes the exit status 1.
  return failures[0] + failures[1] == 0 ? 0 : 1;
}
