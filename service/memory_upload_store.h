#pragma once
// The upload store of a single process: everything in its memory.

#include <deque>
#include <mutex>
#include <unordered_map>

#include "service/upload_store.h"

namespace varnelle::service {

class MemoryUploadStore final : public UploadStore {
 public:
  using Clock = std::chrono::steady_clock;

  MemoryUploadStore(StoreShares shares, Clock::duration lifetime);

  bool check(std::string&) const override { return true; }
  TakenUpload take(std::string_view path, std::string_view session) override;
  std::size_t size_bytes() const override;
  std::size_t count() const override;

 private:
  StoredUpload put_at(std::string path, const std::string& session, const std::string& address,
                      std::vector<std::uint8_t> bytes) override;
  struct Upload {
    std::string path;
    std::string session;
    std::string address;
    std::vector<std::uint8_t> bytes;
    Clock::time_point expires;
    std::size_t cost;  // what it counts against the cap and the shares
  };
  struct Expiry {
    Clock::time_point when;
    std::string handle;
  };

  void purge_expired(Clock::time_point now);
  void erase(std::unordered_map<std::string, Upload>::iterator it);

  const StoreShares shares_;
  const Clock::duration lifetime_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Upload> uploads_;  // by handle
  std::deque<Expiry> expiries_;  // oldest first: every upload lives equally long
  std::size_t size_bytes_ = 0;
  std::unordered_map<std::string, std::size_t> address_bytes_;
  std::unordered_map<std::string, std::size_t> session_bytes_;
};

}  // namespace varnelle::service
