/*
 * Checks DecodeBudget, which lends bytes of a fixed budget to named parties. reserve takes a
 * party, a byte count and a deadline, and gives a grant with a value, or none once the deadline
 * passes without room. A grant holds its bytes until it is destroyed, and waiting requests are
 * served in order, so a small one does not pass a larger one ahead of it. The two-argument
 * constructor also caps how many grants exist at once, and turns are shared between parties rather
 * than taken first come, first served.
 */
#include "service/decode_budget.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace varnelle::service {
namespace {

using namespace std::chrono_literals;

// A deadline of now() means no waiting at all.
DecodeBudget::Clock::time_point now() { return DecodeBudget::Clock::now(); }

// 70 held: 40 more makes 110 and is refused, while 30 makes exactly 100 and fits; that grant is a
// temporary, released at once.
TEST(DecodeBudget, AGrantHoldsItsBytesUntilItGoes) {
  DecodeBudget budget(100);
  {
    auto held = budget.reserve("a", 70, now());
    ASSERT_TRUE(held);
    EXPECT_FALSE(budget.reserve("a", 40, now()));
    EXPECT_TRUE(budget.reserve("a", 30, now()));
  }
  EXPECT_TRUE(budget.reserve("a", 100, now()));
}

// A request larger than the whole budget is granted when nothing else is held, and then nothing
// more fits, not even 1 byte.
TEST(DecodeBudget, MoreThanTheWholeBudgetRunsAlone) {
  DecodeBudget budget(100);
  auto whole = budget.reserve("a", 1000, now());
  ASSERT_TRUE(whole);
  EXPECT_FALSE(budget.reserve("a", 1, now()));
}

TEST(DecodeBudget, SmallDecodesDoNotOvertakeALargeOneThatWaits) {
  DecodeBudget budget(100);
  // Held in an optional, so reset() can release the grant at a chosen moment.
  auto held = std::make_optional(budget.reserve("a", 60, now()));
  auto large = std::async(std::launch::async,
                          [&] { return budget.reserve("a", 80, now() + 10s).has_value(); });
  std::this_thread::sleep_for(100ms);  // the large one is in line
  // 60 held plus 10 is 70, within the budget, but the 80 waiting ahead keeps the small one out
  // until its 100 ms deadline.
  EXPECT_FALSE(budget.reserve("a", 10, now() + 100ms));  // it would fit, but it is not its turn
  held.reset();
  EXPECT_TRUE(large.get());
}

TEST(DecodeBudget, OneThatGaveUpInTheMiddleOfTheLineLeavesIt) {
  DecodeBudget budget(100);
  auto held = std::make_optional(budget.reserve("a", 100, now()));
  auto large = std::async(std::launch::async, [&] { return budget.reserve("a", 80, now() + 10s); });
  std::this_thread::sleep_for(100ms);
  // This request queues behind the 80 and gives up after 50 ms.
  EXPECT_FALSE(budget.reserve("a", 10, now() + 50ms));  // behind the large one, and gives up
  held.reset();
  const auto first_in_line = large.get();
  EXPECT_TRUE(first_in_line);
  // With the 80 still held, 10 more makes 90 and is granted at once, so the abandoned request
  // holds no place in the line.
  EXPECT_TRUE(budget.reserve("a", 10, now()));
}

TEST(DecodeBudget, TurnsAreFairBetweenParties) {
  struct Case {
    const char* label;
    std::vector<std::string> arrivals;  // in this order, while party a holds the only grant
    std::vector<std::string> turns;
  };
  const std::vector<Case> cases = {
      {"one party's many delay another by the one running", {"a1", "a2", "a3", "b1"},
       {"b1", "a1", "a2", "a3"}},
      {"busy parties take turns one for one", {"a1", "a2", "b1", "b2", "b3"},
       {"b1", "a1", "b2", "a2", "b3"}},
  };
  for (const Case& c : cases) {
    // One grant at a time, and each decode asks for the whole 100, so decodes run strictly one
    // after another.
    DecodeBudget budget(100, 1);
    std::mutex mutex;
    std::vector<std::string> turns;
    const auto decode = [&](std::string who) {
      // The party is the first letter, so "a2" and "a3" belong to party a.
      auto grant = budget.reserve(who.substr(0, 1), 100, now() + 10s);
      ASSERT_TRUE(grant);
      std::lock_guard lock(mutex);
      turns.push_back(who);
    };
    std::vector<std::future<void>> decodes;
    {
      // Party a holds the running grant while everyone queues; leaving this scope releases it and
      // the turns begin.
      auto held = budget.reserve("a", 100, now());
      ASSERT_TRUE(held);
      for (const std::string& who : c.arrivals) {
        decodes.push_back(std::async(std::launch::async, decode, who));
        std::this_thread::sleep_for(30ms);  // each in line before the next
      }
    }
    for (auto& d : decodes) d.get();
    EXPECT_EQ(turns, c.turns) << c.label;
  }
}

// With a cap of one grant, 10 plus 10 would fit the bytes but b is still refused once its 50 ms
// pass.
TEST(DecodeBudget, GrantsAtOnceAreCappedApartFromBytes) {
  DecodeBudget budget(100, 1);
  auto held = budget.reserve("a", 10, now());
  ASSERT_TRUE(held);
  EXPECT_FALSE(budget.reserve("b", 10, now() + 50ms));
}

}  // namespace
}  // namespace varnelle::service
