#pragma once
// Misbehaving clients against a service on loopback, attacking while switched on: endless
// header lines, heads sent a byte at a time, TCP connections that never start TLS, and pictures
// that declare far more pixels than their bytes hold.

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace varnelle::service::bench {

class AbuseRun {
 public:
  AbuseRun(int port, const std::filesystem::path& ca_file, int clients);
  ~AbuseRun();
  AbuseRun(const AbuseRun&) = delete;
  AbuseRun& operator=(const AbuseRun&) = delete;

  void set_active(bool active) { active_ = active; }
  long attacks() const { return attacks_; }

 private:
  void attack(int kind);

  const int port_;
  const std::filesystem::path ca_file_;
  std::atomic<bool> active_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<long> attacks_{0};
  std::vector<std::thread> threads_;
};

}  // namespace varnelle::service::bench
