#include "service/decode_gate.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace varnelle::service {
namespace {

// Decoding is where the time goes: no more decodes at once than processors.
std::ptrdiff_t slot_count(int threads) {
  unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::ptrdiff_t>(processors, 1, std::min(threads, 256));
}

// Room for two small decodes at once, or a third of a small budget.
std::size_t small_share(std::size_t memory) {
  return std::min(memory / 3, 2 * DecodeGate::kLargeBytes);
}

}  // namespace

DecodeGate::DecodeGate(std::size_t memory, int threads)
    : slots_(slot_count(threads)),
      large_slots_(std::max<std::ptrdiff_t>(1, slot_count(threads) - 1)),
      small_memory_(small_share(memory)),
      large_memory_(memory - small_share(memory)),
      most_large_waiting_(std::max(1, threads / 2)) {}

DecodeGate::Turn::Turn(DecodeBudget::Grant memory, std::counting_semaphore<256>& slot,
                       std::counting_semaphore<256>* large_slot)
    : memory_(std::move(memory)), slot_(&slot), large_slot_(large_slot) {}

DecodeGate::Turn::Turn(Turn&& other) noexcept
    : memory_(std::move(other.memory_)),
      slot_(std::exchange(other.slot_, nullptr)),
      large_slot_(std::exchange(other.large_slot_, nullptr)) {}

DecodeGate::Turn::~Turn() {
  if (slot_) slot_->release();
  if (large_slot_) large_slot_->release();
}

std::optional<DecodeGate::Turn> DecodeGate::wait(std::size_t cost, Clock::time_point deadline) {
  if (cost <= kLargeBytes) return wait_in_lane(false, cost, deadline);
  if (large_waiting_.fetch_add(1) >= most_large_waiting_) {
    --large_waiting_;
    return std::nullopt;
  }
  std::optional<Turn> turn = wait_in_lane(true, cost, deadline);
  --large_waiting_;
  return turn;
}

std::optional<DecodeGate::Turn> DecodeGate::wait_in_lane(bool large, std::size_t cost,
                                                         Clock::time_point deadline) {
  std::optional<DecodeBudget::Grant> memory =
      (large ? large_memory_ : small_memory_).reserve(cost, deadline);
  if (!memory) return std::nullopt;
  if (large && !large_slots_.try_acquire_until(deadline)) return std::nullopt;
  if (!slots_.try_acquire_until(deadline)) {
    if (large) large_slots_.release();
    return std::nullopt;
  }
  return Turn(std::move(*memory), slots_, large ? &large_slots_ : nullptr);
}

}  // namespace varnelle::service
