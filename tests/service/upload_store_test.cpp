// The upload store's rules, held alike by the store in memory and the one in a real Redis:
// an upload goes once and only to its session, the cap holds, and so do each address's and each
// session's shares.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "redis_server.h"
#include "service/memory_upload_store.h"
#include "service/redis_upload_store.h"

namespace varnelle::service {
namespace {

using namespace std::chrono_literals;
using Outcome = StoredUpload::Outcome;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

using StoreMaker = std::function<std::unique_ptr<UploadStore>(StoreShares, std::chrono::milliseconds)>;

struct StoreKind {
  const char* name;
  StoreMaker make;
};

void PrintTo(const StoreKind& kind, std::ostream* os) { *os << kind.name; }

std::unique_ptr<UploadStore> memory_store(StoreShares shares, std::chrono::milliseconds lifetime) {
  return std::make_unique<MemoryUploadStore>(shares, lifetime);
}

// One server for the whole run; every store gets an empty database of its own.
std::unique_ptr<UploadStore> redis_store(StoreShares shares, std::chrono::milliseconds lifetime) {
  static testing::RedisServer server;
  static int next_database = 0;
  auto store = std::make_unique<RedisUploadStore>(*parse_redis_url(server.url(next_database++)),
                                                  shares, lifetime);
  std::string error;
  if (!store->check(error)) throw std::runtime_error(error);
  return store;
}

class UploadStoreRules : public ::testing::TestWithParam<StoreKind> {
 protected:
  std::unique_ptr<UploadStore> make(std::size_t cap, std::chrono::milliseconds lifetime = 600s) {
    return GetParam().make({cap, cap, cap}, lifetime);
  }
};

TEST_P(UploadStoreRules, HandsAnUploadOnceAndOnlyToItsSession) {
  auto store = make(1 << 20);
  StoredUpload stored = store->put("session-a", "10.0.0.1", bytes_of("PIC"), "png");
  ASSERT_EQ(stored.outcome, Outcome::stored);
  const std::string& path = stored.path;
  EXPECT_TRUE(handle_of_path(path));
  EXPECT_TRUE(path.ends_with(".png"));
  EXPECT_EQ(store->take(path, "session-b").outcome, TakenUpload::Outcome::not_found);
  EXPECT_EQ(store->take(path, "").outcome, TakenUpload::Outcome::not_found);
  std::string other_extension = path.substr(0, path.size() - 3) + "jpg";
  EXPECT_EQ(store->take(other_extension, "session-a").outcome, TakenUpload::Outcome::not_found);
  TakenUpload taken = store->take(path, "session-a");
  EXPECT_EQ(taken.outcome, TakenUpload::Outcome::taken);
  EXPECT_EQ(taken.bytes, bytes_of("PIC"));
  EXPECT_EQ(store->take(path, "session-a").outcome, TakenUpload::Outcome::not_found);
  EXPECT_EQ(store->count(), 0u);
  EXPECT_EQ(store->size_bytes(), 0u);
}

TEST_P(UploadStoreRules, AnUploadPutBackIsHandedOutAgainUnderItsPath) {
  auto store = make(1 << 20);
  const std::string path = store->put("s", "a", bytes_of("PIC"), "png").path;
  TakenUpload taken = store->take(path, "s");
  ASSERT_EQ(taken.outcome, TakenUpload::Outcome::taken);
  EXPECT_EQ(store->put_back(path, "s", "a", std::move(taken.bytes)).outcome, Outcome::stored);
  EXPECT_EQ(store->count(), 1u);
  EXPECT_EQ(store->take(path, "t").outcome, TakenUpload::Outcome::not_found);
  EXPECT_EQ(store->take(path, "s").bytes, bytes_of("PIC"));
  EXPECT_EQ(store->size_bytes(), 0u);
}

TEST_P(UploadStoreRules, UploadsWithoutSessionGoToCallersWithoutOne) {
  auto store = make(1 << 20);
  std::string path = store->put("", "10.0.0.1", bytes_of("PIC"), "bin").path;
  EXPECT_EQ(store->take(path, "someone").outcome, TakenUpload::Outcome::not_found);
  EXPECT_EQ(store->take(path, "").outcome, TakenUpload::Outcome::taken);
}

TEST_P(UploadStoreRules, KeepsEveryByte) {
  auto store = make(1 << 20);
  std::vector<std::uint8_t> picture(300000);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7);
  std::string path = store->put("s", "a", picture, "png").path;
  EXPECT_EQ(store->take(path, "s").bytes, picture);
}

TEST_P(UploadStoreRules, ATakeRacingAnotherGetsTheUploadOnlyOnce) {
  auto store = make(1 << 20);
  std::string path = store->put("s", "a", bytes_of("once"), "png").path;
  std::atomic<int> taken{0};
  std::vector<std::thread> racers;
  for (int i = 0; i < 8; ++i)
    racers.emplace_back([&] { taken += store->take(path, "s").outcome == TakenUpload::Outcome::taken; });
  for (std::thread& t : racers) t.join();
  EXPECT_EQ(taken, 1);
}

TEST_P(UploadStoreRules, UploadsExpireAndGiveTheirRoomBack) {
  const std::size_t each = 1000 + UploadStore::kOverheadBytes;
  auto store = make(2 * each, 1s);
  std::string path = store->put("s", "a", std::vector<std::uint8_t>(1000), "png").path;
  EXPECT_EQ(store->put("t", "b", std::vector<std::uint8_t>(1000), "png").outcome, Outcome::stored);
  EXPECT_EQ(store->put("u", "c", std::vector<std::uint8_t>(1000), "png").outcome,
            Outcome::store_full);
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(store->take(path, "s").outcome, TakenUpload::Outcome::not_found);
  EXPECT_EQ(store->count(), 0u);
  EXPECT_EQ(store->put("u", "c", std::vector<std::uint8_t>(1000), "png").outcome, Outcome::stored);
}

// Steps on a store whose cap is ten units, an address's share four and a session's two.
struct ShareStep {
  std::string address;
  std::string session;
  int units;  // what the upload costs; 0: take the last upload stored instead
  Outcome expected = Outcome::stored;
};

struct ShareCase {
  std::string name;
  std::vector<ShareStep> steps;
};

TEST_P(UploadStoreRules, OneClientCannotLockOthersOut) {
  constexpr std::size_t kUnit = 1000;
  const std::vector<ShareCase> cases = {
      {"a session stops at its share; others from its address go on",
       {{"A", "s1", 1}, {"A", "s1", 1}, {"A", "s1", 1, Outcome::share_used_up},
        {"A", "s2", 2}}},
      {"an upload larger than what is left of the share",
       {{"A", "s1", 1}, {"A", "s1", 2, Outcome::share_used_up}, {"A", "s1", 1}}},
      {"fresh sessions do not lift the address's share; other addresses go on",
       {{"A", "s1", 2}, {"A", "s2", 2}, {"A", "s3", 1, Outcome::share_used_up},
        {"A", "", 1, Outcome::share_used_up}, {"B", "s4", 2}}},
      {"uploads without a session count against their address only",
       {{"A", "", 3}, {"A", "", 1}, {"A", "", 1, Outcome::share_used_up}, {"B", "", 1}}},
      {"taking an upload gives its share back",
       {{"A", "s1", 2}, {"A", "s1", 1, Outcome::share_used_up}, {"", "s1", 0},
        {"A", "s1", 2}}},
      {"a full store refuses everyone, within their shares or not",
       {{"A", "a", 2}, {"A", "b", 2}, {"B", "c", 2}, {"B", "d", 2}, {"C", "e", 2},
        {"D", "f", 1, Outcome::store_full}, {"C", "e", 1, Outcome::share_used_up}}},
  };
  const std::size_t unit = kUnit + UploadStore::kOverheadBytes;
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = GetParam().make({10 * unit, 4 * unit, 2 * unit}, 600s);
    std::string last_path, last_session;
    for (const ShareStep& step : c.steps) {
      if (step.units == 0) {
        EXPECT_EQ(store->take(last_path, last_session).outcome, TakenUpload::Outcome::taken);
        continue;
      }
      StoredUpload stored = store->put(step.session, step.address,
                                       std::vector<std::uint8_t>(step.units * unit - UploadStore::kOverheadBytes),
                                       "png");
      EXPECT_EQ(stored.outcome, step.expected) << step.address << " " << step.session << " " << step.units;
      if (stored.outcome == Outcome::stored) last_path = stored.path, last_session = step.session;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, UploadStoreRules,
                         ::testing::Values(StoreKind{"memory", memory_store},
                                           StoreKind{"redis", redis_store}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StoreShares, EachShareHoldsAtLeastOneLargestUpload) {
  struct Case {
    std::size_t cap, largest, per_address, per_session;
  };
  for (const Case& c : std::vector<Case>{{256 << 20, 20 << 20, 64 << 20, 20 << 20},
                                         {1 << 30, 1 << 20, 256 << 20, 64 << 20},
                                         {4096, 4096, 4096, 4096},
                                         {10000, 3000, 3000, 3000}}) {
    StoreShares shares = StoreShares::of(c.cap, c.largest);
    EXPECT_EQ(shares.cap, c.cap);
    EXPECT_EQ(shares.per_address, c.per_address) << c.cap << " " << c.largest;
    EXPECT_EQ(shares.per_session, c.per_session) << c.cap << " " << c.largest;
  }
}

TEST(RedisUploadStore, AStoreThatCannotBeReachedSaysSo) {
  RedisUploadStore store({"127.0.0.1", testing::free_loopback_port(), 0}, {1 << 20, 1 << 20, 1 << 20},
                         600s);
  std::string error;
  EXPECT_FALSE(store.check(error));
  EXPECT_NE(error.find("cannot be used"), std::string::npos) << error;
  EXPECT_EQ(store.put("s", "a", bytes_of("x"), "png").outcome, Outcome::unavailable);
  EXPECT_EQ(store.take("/u/0123456789abcdef0123456789abcdef.png", "s").outcome,
            TakenUpload::Outcome::unavailable);
}

}  // namespace
}  // namespace varnelle::service
