/*
 * wait sends cheap decodes to the small lane and costly ones to the large lane. A large decode
 * first takes a waiting place, which is counted under its own mutex. Either way, a decode then
 * needs a grant from its lane's DecodeBudget and a slot from the shared semaphore, and the Turn
 * holds both until it is destroyed.
 */
#include "service/decode_gate.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace varnelle::service {
namespace {

// Decoding is where the time goes: no more decodes at once than processors.
std::ptrdiff_t slot_count(int threads) {
  unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  // The count never exceeds 256, the semaphore's maximum, nor the number of request threads.
  return std::clamp<std::ptrdiff_t>(processors, 1, std::min(threads, 256));
}

// Room for two small decodes at once, or a third of a small budget.
std::size_t small_share(std::size_t memory) {
  // Example: 512 MiB gives min(170 MiB, 64 MiB) = 64 MiB; 96 MiB gives 32 MiB.
  return std::min(memory / 3, 2 * DecodeGate::kLargeBytes);
}

}  // namespace

// The large lane grants one decode fewer than there are slots, and a slot is only sought after a
// grant, so one slot stays within reach of small decodes. Example: 16 threads give 8 waiting
// places, of which 8 - 2 = 6 may go to one address.
DecodeGate::DecodeGate(std::size_t memory, int threads)
    : slots_(slot_count(threads)),
      small_lane_(small_share(memory)),
      large_lane_(memory - small_share(memory),
                  static_cast<int>(std::max<std::ptrdiff_t>(1, slot_count(threads) - 1))),
      most_large_waiting_(std::max(1, threads / 2)),
      most_large_waiting_by_address_(
          std::max(1, most_large_waiting_ - std::max(1, most_large_waiting_ / 4))) {}

DecodeGate::Turn::Turn(DecodeBudget::Grant memory, std::counting_semaphore<256>& slot)
    : memory_(std::move(memory)), slot_(&slot) {}

DecodeGate::Turn::Turn(Turn&& other) noexcept
    : memory_(std::move(other.memory_)), slot_(std::exchange(other.slot_, nullptr)) {}

DecodeGate::Turn::~Turn() {
  if (slot_) slot_->release();
}

std::optional<DecodeGate::Turn> DecodeGate::wait(std::string_view address, std::size_t cost,
                                                 Clock::time_point deadline) {
  if (cost <= kLargeBytes) return wait_in_lane(small_lane_, address, cost, deadline);
  const std::string party(address);
  if (!take_large_place(party)) return std::nullopt;
  std::optional<Turn> turn = wait_in_lane(large_lane_, address, cost, deadline);
  // The place is left whether or not a turn was won, so a running large decode holds no waiting
  // place.
  leave_large_place(party);
  return turn;
}

std::optional<DecodeGate::Turn> DecodeGate::wait_in_lane(DecodeBudget& lane,
                                                         std::string_view address,
                                                         std::size_t cost,
                                                         Clock::time_point deadline) {
  std::optional<DecodeBudget::Grant> memory = lane.reserve(address, cost, deadline);
  // A grant already taken when the slot times out is given back by its destructor.
  if (!memory || !slots_.try_acquire_until(deadline)) return std::nullopt;
  return Turn(std::move(*memory), slots_);
}

bool DecodeGate::take_large_place(const std::string& address) {
  std::lock_guard lock(large_places_mutex_);
  int& mine = large_waiting_by_address_[address];
  if (large_waiting_ >= most_large_waiting_ || mine >= most_large_waiting_by_address_) {
    // operator[] created the entry, so it is erased here to keep no zero counts.
    if (mine == 0) large_waiting_by_address_.erase(address);
    return false;
  }
  ++mine;
  ++large_waiting_;
  return true;
}

void DecodeGate::leave_large_place(const std::string& address) {
  std::lock_guard lock(large_places_mutex_);
  --large_waiting_;
  if (--large_waiting_by_address_[address] == 0) large_waiting_by_address_.erase(address);
}

}  // namespace varnelle::service
