#pragma once
// When a decode may run: once its share of memory and a processor are free. Small pictures, which
// most codes are, and large ones wait in lanes of their own, so a stream of large pictures slows
// only its own kind. Large ones that would wait while half the request threads already wait in
// their lane are turned away at once, so waiting never takes every thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <semaphore>

#include "service/decode_budget.h"

namespace varnelle::service {

class DecodeGate {
 public:
  using Clock = std::chrono::steady_clock;

  // A picture whose decode costs more than this is large: about four megapixels.
  static constexpr std::size_t kLargeBytes = 32 * 1024 * 1024;

  // memory: for all decodes at once; threads: the most requests handled at once.
  DecodeGate(std::size_t memory, int threads);

  // Held for the length of one decode.
  class Turn {
   public:
    Turn(DecodeBudget::Grant memory, std::counting_semaphore<256>& slot,
         std::counting_semaphore<256>* large_slot);
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&&) = delete;
    ~Turn();

   private:
    DecodeBudget::Grant memory_;
    std::counting_semaphore<256>* slot_;
    std::counting_semaphore<256>* large_slot_;
  };

  // Waits for the turn of a decode that costs cost bytes; nothing once deadline has passed, or
  // at once when its lane is full.
  std::optional<Turn> wait(std::size_t cost, Clock::time_point deadline);

 private:
  std::optional<Turn> wait_in_lane(bool large, std::size_t cost, Clock::time_point deadline);

  std::counting_semaphore<256> slots_;
  std::counting_semaphore<256> large_slots_;
  DecodeBudget small_memory_;
  DecodeBudget large_memory_;
  const int most_large_waiting_;
  std::atomic<int> large_waiting_ = 0;
};

}  // namespace varnelle::service
