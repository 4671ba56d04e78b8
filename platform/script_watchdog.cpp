/*
 * One thread for the whole process polls every armed watch. arm files a watch under a new ticket
 * and disarm erases it. Each pass reads resident memory once and checks all watches against that
 * reading. One mutex guards the map, the counter and both flags, and check runs interrupt actions
 * while holding it, so disarm returns only after any running action for its ticket has finished.
 */
#include "platform/script_watchdog.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace varnelle::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(10);

class Watchdog {
 public:
  static Watchdog& instance() {
    static Watchdog watchdog;
    return watchdog;
  }

  std::uint64_t arm(std::function<void()> interrupt, const ScriptLimits& limits) {
    std::lock_guard lock(mutex_);
    std::uint64_t ticket = next_ticket_++;
    watches_.emplace(ticket, Watch{std::move(interrupt), Clock::now() + limits.time,
                                   limits.memory_growth, std::nullopt, false});
    // Only a thread asleep on an empty map needs waking; during a poll the wait ends by itself
    // within kPollInterval.
    if (idle_) wake_.notify_one();
    return ticket;
  }

  void disarm(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    watches_.erase(ticket);
  }

 private:
  struct Watch {
    std::function<void()> interrupt;
    Clock::time_point deadline;
    std::size_t memory_growth;
    // Taken at the first check: a call that ends before it costs no read of the process's size.
    std::optional<std::size_t> resident_at_start;
    // Set before the action runs, and check skips the watch from then on, so its interrupt runs
    // once until disarm removes it.
    bool fired;
  };

  Watchdog() : thread_([this] { run(); }) {}

  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (watches_.empty()) {
        idle_ = true;
        wake_.wait(lock, [this] { return stopping_ || !watches_.empty(); });
        idle_ = false;
        continue;
      }
      // The file is read outside the lock, so arm and disarm never wait on it.
      lock.unlock();
      const std::size_t resident = resident_memory_bytes();
      lock.lock();
      check(resident, Clock::now());
      wake_.wait_for(lock, kPollInterval, [this] { return stopping_; });
    }
  }

  void check(std::size_t resident, Clock::time_point now) {
    for (auto& [ticket, watch] : watches_) {
      if (watch.fired) continue;
      if (!watch.resident_at_start) watch.resident_at_start = resident;
      const bool too_long = now >= watch.deadline;
      // The first test keeps the unsigned subtraction from wrapping when memory shrinks; for
      // example, start 100 MiB, now 400 MiB, bound 256 MiB: growth of 300 MiB fires.
      const bool too_big = resident > *watch.resident_at_start &&
                           resident - *watch.resident_at_start > watch.memory_growth;
      if (too_long || too_big) {
        watch.fired = true;
        watch.interrupt();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::uint64_t, Watch> watches_;
  std::uint64_t next_ticket_ = 1;
  bool idle_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last, so that it starts after everything it uses
};

}  // namespace

ScriptWatch::ScriptWatch(std::function<void()> interrupt, const ScriptLimits& limits)
    : ticket_(Watchdog::instance().arm(std::move(interrupt), limits)) {}

ScriptWatch::~ScriptWatch() { Watchdog::instance().disarm(ticket_); }

std::size_t resident_memory_bytes() {
  // Opened once and read again in place, so that it keeps working once files are out of reach.
  static const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[128];
  // pread at offset 0 gets the file's current contents each time without moving a file position,
  // and one byte is kept back for the terminator.
  ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  if (n <= 0) return 0;
  buffer[n] = '\0';
  // "size resident shared ...", in pages.
  char* rest = nullptr;
  std::strtoull(buffer, &rest, 10);
  // The second field: 2560 resident pages of 4096 bytes give 10 MiB.
  unsigned long long pages = std::strtoull(rest, nullptr, 10);
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace varnelle::platform
