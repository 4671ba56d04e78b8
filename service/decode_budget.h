#pragma once
// The memory all decodes at once may take. A decode reserves what its picture will cost before
// it starts, so that pictures that are large together wait their turn instead of adding up.
// Turns are first come, first served: a stream of small decodes cannot starve a large one.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <cstdint>
#include <optional>
#include <set>

namespace varnelle::service {

class DecodeBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DecodeBudget(std::size_t bytes) : total_(bytes), free_(bytes) {}

  // Holds its bytes until it goes.
  class Grant {
   public:
    Grant(DecodeBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}
    Grant(Grant&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
      other.budget_ = nullptr;
    }
    Grant& operator=(Grant&&) = delete;
    ~Grant() {
      if (budget_) budget_->give_back(bytes_);
    }

   private:
    DecodeBudget* budget_;
    std::size_t bytes_;
  };

  // Waits for its turn and until bytes are free, or gives nothing once deadline has passed.
  // More than the whole budget is granted as the whole budget, so a large decode runs, alone.
  std::optional<Grant> reserve(std::size_t bytes, Clock::time_point deadline);

 private:
  void give_back(std::size_t bytes);
  // The next waiter's turn, past those that gave up. Called with the mutex held.
  void next_turn();

  const std::size_t total_;
  std::size_t free_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::set<std::uint64_t> gave_up_;
  std::mutex mutex_;
  std::condition_variable freed_;
};

}  // namespace varnelle::service
