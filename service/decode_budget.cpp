#include "service/decode_budget.h"

#include <algorithm>

namespace varnelle::service {

std::optional<DecodeBudget::Grant> DecodeBudget::reserve(std::size_t bytes,
                                                         Clock::time_point deadline) {
  bytes = std::min(bytes, total_);
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  if (!freed_.wait_until(lock, deadline, [&] { return serving_ == ticket && free_ >= bytes; })) {
    if (serving_ == ticket) {
      next_turn();
    } else {
      gave_up_.insert(ticket);
    }
    return std::nullopt;
  }
  free_ -= bytes;
  next_turn();
  return Grant(*this, bytes);
}

void DecodeBudget::next_turn() {
  ++serving_;
  while (gave_up_.erase(serving_) != 0) ++serving_;
  freed_.notify_all();
}

void DecodeBudget::give_back(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    free_ += bytes;
  }
  freed_.notify_all();
}

}  // namespace varnelle::service
