#pragma once
// The memory, and the number of decodes, that decodes at once may take. A decode reserves what
// its picture will cost before it starts, so that pictures that are large together wait their
// turn instead of adding up. Turns are fair between parties (client addresses): each party counts
// its turns, one that comes anew starts at the count of the last turn given, and the next turn
// goes to the waiting party with the lowest count, within a party first come, first served. So a
// stream of small decodes cannot starve a large one, one party's many decodes delay another's by
// about the one running, not by all of them, and busy parties take turns one for one.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace varnelle::service {

class DecodeBudget {
 public:
  using Clock = std::chrono::steady_clock;

 private:
  struct Party {
    std::deque<std::uint64_t> tickets;  // waiting, oldest first
    int holding = 0;                    // grants not yet given back
    std::uint64_t turns = 0;            // its count of turns
  };
  using Parties = std::map<std::string, Party, std::less<>>;

 public:
  explicit DecodeBudget(std::size_t bytes, int most_grants = std::numeric_limits<int>::max())
      : total_(bytes), free_(bytes), free_grants_(most_grants) {}

  // Holds its bytes, and its place among the grants, until it goes.
  class Grant {
   public:
    Grant(DecodeBudget& budget, Parties::iterator party, std::size_t bytes)
        : budget_(&budget), party_(party), bytes_(bytes) {}
    Grant(Grant&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), party_(other.party_),
          bytes_(other.bytes_) {}
    Grant& operator=(Grant&&) = delete;
    ~Grant() {
      if (budget_) budget_->give_back(party_, bytes_);
    }

   private:
    DecodeBudget* budget_;
    Parties::iterator party_;
    std::size_t bytes_;
  };

  // Waits for party's turn and until bytes are free, or gives nothing once deadline has passed.
  // More than the whole budget is granted as the whole budget, so a large decode runs, alone.
  std::optional<Grant> reserve(std::string_view party, std::size_t bytes,
                               Clock::time_point deadline);

 private:
  void give_back(Parties::iterator party, std::size_t bytes);
  // Whether ticket is the one whose turn it is. Called with the mutex held, as is forget().
  bool is_next(std::uint64_t ticket) const;
  // Drops party once it has nothing waiting or held; it comes anew.
  void forget_if_idle(Parties::iterator party);

  const std::size_t total_;
  std::size_t free_;
  int free_grants_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t last_turn_ = 0;  // the count of the party served last, before its turn
  Parties parties_;
  std::deque<Parties::iterator> round_;  // parties that wait; among equals, the front first
  mutable std::mutex mutex_;
  std::condition_variable freed_;
};

}  // namespace varnelle::service
