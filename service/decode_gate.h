#pragma once
// When a decode may run: once its share of memory and a processor are free. Small pictures, which
// most codes are, and large ones wait in lanes of their own, so a stream of large pictures slows
// only its own kind; in each lane, turns go round the client addresses that wait. Large ones that
// would wait while half the request threads already wait in their lane, or while their address
// already holds three quarters of those places, are turned away at once, so waiting never takes
// every thread and one address cannot take the places of all others.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>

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
    Turn(DecodeBudget::Grant memory, std::counting_semaphore<256>& slot);
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&&) = delete;
    ~Turn();

   private:
    DecodeBudget::Grant memory_;
    std::counting_semaphore<256>* slot_;
  };

  // Waits for the turn of a decode for address that costs cost bytes; nothing once deadline has
  // passed, or at once when its lane has no place for it to wait.
  std::optional<Turn> wait(std::string_view address, std::size_t cost,
                           Clock::time_point deadline);

 private:
  std::optional<Turn> wait_in_lane(DecodeBudget& lane, std::string_view address,
                                   std::size_t cost, Clock::time_point deadline);
  bool take_large_place(const std::string& address);
  void leave_large_place(const std::string& address);

  std::counting_semaphore<256> slots_;
  DecodeBudget small_lane_;
  DecodeBudget large_lane_;
  const int most_large_waiting_;
  const int most_large_waiting_by_address_;
  std::mutex large_places_mutex_;
  int large_waiting_ = 0;
  std::map<std::string, int, std::less<>> large_waiting_by_address_;
};

}  // namespace varnelle::service
