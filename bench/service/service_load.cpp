// A bounded load run of varnelle-service: many concurrent clients, each driving the whole road
// (page, upload, decode) over HTTPS on loopback for a fixed time. The service runs in this
// process so that its store can be watched; memory is the resident size of the process.
// Exits non-zero on any failed request, a store over its cap, or memory that keeps growing.
// With --abuse N, N misbehaving clients attack in the second and fourth quarters of the run
// (quiet, abused, quiet, abused), and the real roads of each kind of quarter are reported apart;
// under abuse, the targets are a p99 under 1 s and memory under 300 MiB.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "abuse_run.h"
#include "bench_client.h"
#include "qr_fixture.h"
#include "service/service.h"
#include "tests/support/process_memory.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace varnelle::service;

struct LoadOptions {
  int clients = 32;
  int seconds = 30;
  int photo_every = 25;  // every so many roads of a client use the 12 MP photo; 0: never
  int abuse = 0;         // misbehaving clients
  ServiceOptions service;
};

bool parse(int argc, char** argv, LoadOptions& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    long value = std::atol(argv[i + 1]);
    if (name == "--clients") o.clients = static_cast<int>(value);
    else if (name == "--seconds") o.seconds = static_cast<int>(value);
    else if (name == "--photo-every") o.photo_every = static_cast<int>(value);
    else if (name == "--store-cap") o.service.store_cap = static_cast<std::size_t>(value);
    else if (name == "--threads") o.service.threads = static_cast<int>(value);
    else if (name == "--abuse") o.abuse = static_cast<int>(value);
    else return false;
  }
  return argc % 2 == 1 && o.clients > 0 && o.clients <= 512 && o.abuse >= 0 &&
         o.abuse <= 256 && o.seconds > 0 &&
         o.seconds <= 600 && o.service.store_cap >= o.service.max_upload;
}

double mib(std::size_t bytes) { return bytes / (1024.0 * 1024.0); }

// Sorts values on the way.
double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0.0;
  std::ranges::sort(values);
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  LoadOptions options;
  options.service.threads = 16;
  options.service.store_cap = options.service.max_upload;
  if (!parse(argc, argv, options)) {
    std::cerr << "usage: varnelle-service-load [--clients N] [--seconds S] [--photo-every N]"
                 " [--store-cap BYTES] [--threads N] [--abuse N]\n";
    return 2;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "varnelle-load-XXXXXX");
  const std::filesystem::path state = mkdtemp(pattern.data());
  options.service.port = 0;
  options.service.state_dir = state;
  std::FILE* log = std::fopen("/dev/null", "w");
  Service service(options.service, log);
  std::string error;
  if (!service.start(error)) {
    std::cerr << "service did not start: " << error << "\n";
    return 1;
  }
  std::thread server([&] { service.run(); });

  const std::string text = "https://example.com/load?id=1";
  const std::vector<std::uint8_t> small = testing::qr_png(text);
  const std::vector<std::uint8_t> photo = testing::qr_photo_jpeg(text);
  const std::size_t rss_before = varnelle::test::status_bytes("VmRSS");

  std::atomic<bool> running{true};
  std::atomic<bool> abused{false};
  // A road refused at once is quick: the failures under abuse tell what its p99 does not.
  std::atomic<long> decodes{0}, failures{0}, abused_failures{0};
  std::mutex mutex;
  std::vector<double> latencies_ms, quiet_ms, abused_ms;
  std::string first_failure;
  bench::AbuseRun abuse(service.port(), service.identity().ca_file, options.abuse);

  std::vector<std::thread> clients;
  for (int c = 0; c < options.clients; ++c) {
    clients.emplace_back([&, c] {
      bench::BenchClient client("127.0.0.1", service.port(), service.identity().ca_file);
      // Each from an address of its own, as real clients are, so turns are shared as for them.
      client.leave_from("127.1." + std::to_string(c / 250) + "." + std::to_string(c % 250 + 1));
      std::vector<double> mine, mine_quiet, mine_abused;
      for (int road = 1; running; ++road) {
        bool big = options.photo_every > 0 && (road + c) % options.photo_every == 0;
        const bool under_abuse = abused;
        auto start = Clock::now();
        bool ok = client.decode(big ? photo : small);
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // A road that saw the switch belongs to neither kind of quarter.
        if (under_abuse == abused) (under_abuse ? mine_abused : mine_quiet).push_back(mine.back());
        (ok ? decodes : failures)++;
        if (!ok && under_abuse && abused) ++abused_failures;
        if (!ok) {
          std::lock_guard lock(mutex);
          if (first_failure.empty()) first_failure = client.error();
        }
      }
      std::lock_guard lock(mutex);
      latencies_ms.insert(latencies_ms.end(), mine.begin(), mine.end());
      quiet_ms.insert(quiet_ms.end(), mine_quiet.begin(), mine_quiet.end());
      abused_ms.insert(abused_ms.end(), mine_abused.begin(), mine_abused.end());
    });
  }

  // Samples every 100 ms: resident size and store size, per third of the run.
  std::size_t rss_peak = 0, store_peak = 0, abused_rss_peak = 0;
  std::size_t third_peak[3] = {0, 0, 0};
  const auto begin = Clock::now();
  const auto duration = std::chrono::seconds(options.seconds);
  for (auto now = begin; now - begin < duration; now = Clock::now()) {
    std::size_t rss = varnelle::test::status_bytes("VmRSS");
    rss_peak = std::max(rss_peak, rss);
    const int quarter = static_cast<int>(4 * (now - begin) / duration);
    const bool abuse_now = options.abuse > 0 && quarter % 2 == 1;
    if (abuse_now != abused) {
      abused = abuse_now;
      abuse.set_active(abuse_now);
    }
    if (abuse_now) abused_rss_peak = std::max(abused_rss_peak, rss);
    store_peak = std::max(store_peak, service.store().size_bytes());
    int third = static_cast<int>(3 * (now - begin) / duration);
    third_peak[std::min(third, 2)] = std::max(third_peak[std::min(third, 2)], rss);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  running = false;
  abuse.set_active(false);
  for (std::thread& t : clients) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  service.stop();
  server.join();
  std::fclose(log);
  std::filesystem::remove_all(state);

  // Flat: the last third of the run peaks no higher than the first third, give or take.
  const bool flat = third_peak[2] <= third_peak[0] + third_peak[0] / 4 + (32u << 20);
  const bool store_ok = store_peak <= options.service.store_cap;

  std::printf("clients %d, service threads %d, %.1f s, photo every %d roads\n", options.clients,
              options.service.threads, seconds, options.photo_every);
  std::printf("decodes %ld (%.1f per second), failed requests %ld\n", decodes.load(),
              decodes / seconds, failures.load());
  const double p50 = percentile(latencies_ms, 0.5), p99 = percentile(latencies_ms, 0.99);
  std::printf("latency per road: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", p50, p99,
              latencies_ms.empty() ? 0.0 : latencies_ms.back());
  std::printf("resident memory: %.1f MiB before, peak %.1f MiB; peak by thirds %.1f / %.1f / %.1f MiB%s\n",
              mib(rss_before), mib(rss_peak), mib(third_peak[0]), mib(third_peak[1]),
              mib(third_peak[2]), flat ? " (flat)" : " (GROWING)");
  std::printf("store: peak %.2f MiB of a %.0f MiB cap%s\n", mib(store_peak),
              mib(options.service.store_cap), store_ok ? "" : " (OVER THE CAP)");
  bool abuse_ok = true;
  if (options.abuse > 0) {
    const double quiet_p99 = percentile(quiet_ms, 0.99);
    const double abused_p99 = percentile(abused_ms, 0.99);
    abuse_ok = abused_p99 < 1000 && abused_failures == 0 && abused_rss_peak < (300u << 20);
    std::printf("abuse: %d clients, %ld attacks; real roads quiet %zu (p50 %.1f ms, p99 %.1f ms), "
                "abused %zu (p50 %.1f ms, p99 %.1f ms, %ld failed), p99 ratio %.2f\n",
                options.abuse, abuse.attacks(), quiet_ms.size(), percentile(quiet_ms, 0.5),
                quiet_p99, abused_ms.size(), percentile(abused_ms, 0.5), abused_p99,
                abused_failures.load(),
                quiet_p99 > 0 ? abused_p99 / quiet_p99 : 0.0);
    std::printf("abuse: peak resident memory under abuse %.1f MiB; targets p99 < 1000 ms, "
                "no failed road and < 300 MiB%s\n",
                mib(abused_rss_peak), abuse_ok ? " (met)" : " (MISSED)");
  }
  if (!first_failure.empty()) std::printf("first failure: %s\n", first_failure.c_str());
  return failures == 0 && flat && store_ok && abuse_ok ? 0 : 1;
}
