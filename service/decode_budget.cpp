#include "service/decode_budget.h"

#include <algorithm>

namespace varnelle::service {

std::optional<DecodeBudget::Grant> DecodeBudget::reserve(std::size_t bytes,
                                                         Clock::time_point deadline) {
  bytes = std::min(bytes, total_);
  std::unique_lock lock(mutex_);
  if (!freed_.wait_until(lock, deadline, [&] { return free_ >= bytes; })) return std::nullopt;
  free_ -= bytes;
  return Grant(*this, bytes);
}

void DecodeBudget::give_back(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    free_ += bytes;
  }
  freed_.notify_all();
}

}  // namespace varnelle::service
