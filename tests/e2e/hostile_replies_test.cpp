// Replies built to crash, freeze or bloat the client, from a real server on loopback. Each run
// must end with an empty edit box, in bounded time and memory, and the next run in the same
// process must decode as usual.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <chrono>
#include <string>

#include "scripted_window.h"
#include "tests/support/hostile_json.h"
#include "tests/support/process_memory.h"

namespace varnelle {
namespace {

using namespace std::chrono_literals;
using test::many_members;
using test::repeated;
using test::ScriptedReply;

constexpr char kDecode[] = "/apis/up/deqrimg";

// The decode reply, whose text would fill the edit box; the other two replies are normal.
struct HostileCase {
  const char* name;
  std::string body;
  std::chrono::milliseconds byte_gap{0};
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileRepliesTest : public ::testing::TestWithParam<HostileCase>,
                           public test::ScriptedWindow {};

TEST_P(HostileRepliesTest, EndsWithAnEmptyEditBoxAndTheNextRunWorks) {
  answer_well();
  EXPECT_EQ(press(), QStringLiteral("decoded"));  // the engine host is up before the peak resets

  const HostileCase& c = GetParam();
  ScriptedReply hostile{200, c.body, {}, c.byte_gap};
  service.answer(kDecode, hostile);
  hostile.body.clear();
  window.编辑框1()->setText(QStringLiteral("stale"));
  test::reset_peak_memory();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(press(), QString());
  const auto took = std::chrono::steady_clock::now() - start;
  // Every script call is limited to 10 s and every exchange to 60 s; a run makes a handful of
  // calls. What failed before took minutes or never ended.
  EXPECT_LT(took, 100s);
  // Not a measurement (bench/json has those): what failed before grew by gigabytes.
  EXPECT_LT(test::status_bytes("VmHWM"), std::size_t{1024} << 20);

  answer_well();
  EXPECT_EQ(press(), QStringLiteral("decoded"));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HostileRepliesTest,
    ::testing::Values(
        // The engine recurses or allocates natively where no interrupt reaches it.
        HostileCase{"FlatArrayOfNumbers", "[" + repeated("1,", 600000) + "1]"},
        HostileCase{"DeepBrackets", repeated("[", 15000000) + repeated("]", 15000000)},
        HostileCase{"ManyMembers", many_members(300000)},
        HostileCase{"SharedReferencesSerialised",
                    "(function(){var a=[1];for(var i=0;i<40;i++)a=[a,a];"
                    "return {info:{data:[a]}}})()"},
        HostileCase{"HugeString", "({info:{data:['x'.repeat(Math.pow(2,30))]}})"},
        HostileCase{"HugeTypedArray", "({info:{data:[new Float64Array(3e8).fill(1).join()]}})"},
        HostileCase{"LongSort",
                    "(function(){var a=[];for(var i=0;i<3e6;i++)a.push(Math.random());"
                    "a.sort();return {info:{data:['sorted']}}})()"},
        // Script that never ends where the engine's interrupt does reach.
        HostileCase{"EndlessGetter", "({get info(){for(;;){}}})"},
        HostileCase{"EndlessToString", "({info:{data:[{toString:function(){for(;;){}}}]}})"},
        // A body that never stalls long enough for the receive time-out.
        HostileCase{"TricklingBody", R"({"info":{"data":["decoded"]}})" + repeated(" ", 200),
                    1000ms}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace varnelle
