/*
 * Grants come out of reserve, which queues the caller's ticket under its party and waits on one
 * condition variable until that party leads the round and both bytes and a grant are free. Each
 * Grant's destructor hands both back through give_back. All state is guarded by the one mutex.
 */
#include "service/decode_budget.h"

#include <algorithm>

namespace varnelle::service {

std::optional<DecodeBudget::Grant> DecodeBudget::reserve(std::string_view name,
                                                         std::size_t bytes,
                                                         Clock::time_point deadline) {
  // Without this clamp, a request above total_ could never meet free_ >= bytes and would wait out
  // its deadline.
  bytes = std::min(bytes, total_);
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  auto party = parties_.find(name);
  if (party == parties_.end()) {
    party = parties_.emplace(std::string(name), Party{}).first;
    party->second.turns = last_turn_;
  }
  if (party->second.tickets.empty()) round_.push_back(party);
  party->second.tickets.push_back(ticket);
  const bool granted = freed_.wait_until(lock, deadline, [&] {
    return is_next(ticket) && free_ >= bytes && free_grants_ > 0;
  });
  std::erase(party->second.tickets, ticket);
  std::erase(round_, party);
  // Served or not, it goes behind the parties that wait as long as it did.
  if (!party->second.tickets.empty()) round_.push_back(party);
  // Others are woken whether or not this one was granted, because removing it may have changed
  // which party leads the round.
  freed_.notify_all();
  if (!granted) {
    forget_if_idle(party);
    return std::nullopt;
  }
  free_ -= bytes;
  --free_grants_;
  ++party->second.holding;
  // Example: A is served at count 5, so last_turn_ becomes 5 and A moves on to 6; a party that
  // arrives next starts at 5 and goes before A.
  last_turn_ = party->second.turns++;
  return Grant(*this, party, bytes);
}

bool DecodeBudget::is_next(std::uint64_t ticket) const {
  auto next = std::ranges::min_element(
      round_, {}, [](Parties::iterator party) { return party->second.turns; });
  return next != round_.end() && (*next)->second.tickets.front() == ticket;
}

void DecodeBudget::forget_if_idle(Parties::iterator party) {
  // Grant keeps an iterator into parties_, so a party is erased only once it holds no grant.
  if (party->second.tickets.empty() && party->second.holding == 0) parties_.erase(party);
}

void DecodeBudget::give_back(Parties::iterator party, std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    free_ += bytes;
    ++free_grants_;
    --party->second.holding;
    forget_if_idle(party);
  }
  freed_.notify_all();
}

}  // namespace varnelle::service
