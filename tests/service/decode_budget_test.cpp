#include "service/decode_budget.h"

#include <gtest/gtest.h>

#include <future>

namespace varnelle::service {
namespace {

using namespace std::chrono_literals;

DecodeBudget::Clock::time_point now() { return DecodeBudget::Clock::now(); }

TEST(DecodeBudget, AGrantHoldsItsBytesUntilItGoes) {
  DecodeBudget budget(100);
  {
    auto held = budget.reserve(70, now());
    ASSERT_TRUE(held);
    EXPECT_FALSE(budget.reserve(40, now()));
    EXPECT_TRUE(budget.reserve(30, now()));
  }
  EXPECT_TRUE(budget.reserve(100, now()));
}

TEST(DecodeBudget, MoreThanTheWholeBudgetRunsAlone) {
  DecodeBudget budget(100);
  auto whole = budget.reserve(1000, now());
  ASSERT_TRUE(whole);
  EXPECT_FALSE(budget.reserve(1, now()));
}

TEST(DecodeBudget, SmallDecodesDoNotOvertakeALargeOneThatWaits) {
  DecodeBudget budget(100);
  auto held = std::make_optional(budget.reserve(60, now()));
  auto large = std::async(std::launch::async,
                          [&] { return budget.reserve(80, now() + 10s).has_value(); });
  std::this_thread::sleep_for(100ms);  // the large one is in line
  EXPECT_FALSE(budget.reserve(10, now() + 100ms));  // it would fit, but it is not its turn
  held.reset();
  EXPECT_TRUE(large.get());
}

TEST(DecodeBudget, OneThatGaveUpInTheMiddleOfTheLineLeavesIt) {
  DecodeBudget budget(100);
  auto held = std::make_optional(budget.reserve(100, now()));
  auto large = std::async(std::launch::async, [&] { return budget.reserve(80, now() + 10s); });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(budget.reserve(10, now() + 50ms));  // behind the large one, and gives up
  held.reset();
  const auto first_in_line = large.get();
  EXPECT_TRUE(first_in_line);
  EXPECT_TRUE(budget.reserve(10, now()));
}

}  // namespace
}  // namespace varnelle::service
