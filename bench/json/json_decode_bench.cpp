// What one decode's JSON work costs, and where the time goes: making engines, loading the engine
// script into them, and evaluating. Each figure comes paired with the same work on an engine in
// this process (the "in_process" runs), which is how the control ran before its engines moved
// into sandboxed processes. Also what a hostile reply costs the client in peak memory.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>
#include <string>

#include "json/json_document.h"
#include "platform/com.h"
#include "platform/qjs_script_control.h"
#include "platform/script_host/qjs_engine.h"
#include "tests/support/hostile_json.h"
#include "tests/support/process_memory.h"

namespace varnelle {
namespace {

using platform::QjsScriptControl;
using platform::Variant;

constexpr char kUploadReply[] =
    R"({"status":1,"msg":"ok","data":{"path":"/upload/2024/05/17/6f1c2d3e4b5a.png",)"
    R"("name":"qr.png","size":48213,"width":290,"height":290}})";
constexpr char kDecodeReply[] =
    R"({"status":1,"info":{"data":["https://example.com/some/decoded/address?id=12345"],)"
    R"("points":[[12,12],[278,12],[12,278]],"time":0.031}})";

// The script control with its engine in this process, under the same limits as the real one.
class InProcessControl final : public platform::ScriptControl {
 public:
  platform::CallOutcome put_Language(const Variant&) override {
    engine_ = std::make_unique<platform::QjsEngine>();
    return platform::call_ok();
  }
  platform::CallOutcome AddCode(const Variant& code) override { return run(code, false); }
  platform::CallOutcome Eval(const Variant& code) override { return run(code, true); }

 private:
  platform::CallOutcome run(const Variant& code, bool keep_value) {
    return engine_->run(*platform::variant_to_wide(code), keep_value, platform::ScriptLimits{});
  }
  std::unique_ptr<platform::QjsEngine> engine_;
};

// Documents made while it lives get in-process engines when in_process is set.
class EnginePlace {
 public:
  explicit EnginePlace(bool in_process) : in_process_(in_process) {
    if (in_process_)
      saved_ = platform::register_class(platform::kScriptControlProgId,
                                        [] { return std::make_shared<InProcessControl>(); });
  }
  ~EnginePlace() {
    if (in_process_) platform::register_class(platform::kScriptControlProgId, saved_);
  }

 private:
  bool in_process_;
  platform::ClassFactory saved_;
};

// A pause where the decode's network exchanges would be, not timed.
void pause_untimed(benchmark::State& state, std::chrono::milliseconds gap) {
  if (gap.count() == 0) return;
  state.PauseTiming();
  std::this_thread::sleep_for(gap);
  state.ResumeTiming();
}

// Three engines, two parses, two gets: the JSON work of one decode, with gap between the
// exchanges (the script host uses it to have the next engine process ready).
void decode_json_work(benchmark::State& state, std::chrono::milliseconds gap) {
  EnginePlace place(state.range(0) != 0);
  for (auto _ : state) {
    JsonDocument document;
    document.parse(kUploadReply);
    benchmark::DoNotOptimize(document.get("data.path"));
    document.clear();
    pause_untimed(state, gap);
    document.parse(kDecodeReply);
    benchmark::DoNotOptimize(document.get("info.data[0]"));
    pause_untimed(state, gap);
  }
}

void BM_DecodeJsonWork(benchmark::State& state) { decode_json_work(state, {}); }

void BM_DecodeJsonWorkBetweenExchanges(benchmark::State& state) {
  decode_json_work(state, std::chrono::milliseconds(10));
}

// A new engine as documents get it, with the engine script and an empty root, and one call.
void BM_DocumentEngine(benchmark::State& state) {
  EnginePlace place(state.range(0) != 0);
  for (auto _ : state) {
    JsonDocument document;
    benchmark::DoNotOptimize(document.get_number("x"));
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.ResumeTiming();
  }
}

// A new engine with nothing loaded: the sandboxed one is forked from the host and builds its own.
void BM_EngineCreation(benchmark::State& state) {
  for (auto _ : state) {
    QjsScriptControl control;
    control.put_Language(Variant(u"JavaScript"));
    benchmark::DoNotOptimize(control.Eval(Variant(u"0")));
  }
}

// One call on an engine that is running.
void BM_Call(benchmark::State& state) {
  EnginePlace place(state.range(0) != 0);
  JsonDocument document;
  for (auto _ : state) benchmark::DoNotOptimize(document.get_number("x"));
}

// The two reads of the road on a document that holds both replies.
void BM_DocumentReads(benchmark::State& state) {
  EnginePlace place(state.range(0) != 0);
  JsonDocument document;
  document.parse(concat_text(R"({"data":)", kUploadReply, R"(,"info":)", kDecodeReply, "}"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(document.get("data.data.path"));
    benchmark::DoNotOptimize(document.get("info.info.data[0]"));
  }
}

// Paired runs, sandboxed (0) and in process (1), alternating.
void paired(benchmark::internal::Benchmark* b) {
  b->ArgNames({"in_process"})->Args({0})->Args({1})->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_DecodeJsonWork)->Apply(paired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJsonWorkBetweenExchanges)->Apply(paired)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentEngine)->Apply(paired)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Call)->Apply(paired)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocumentReads)->Apply(paired)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineCreation)->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

using test::many_members;
using test::repeated;
using test::status_bytes;

constexpr double kMiB = 1024.0 * 1024.0;

// One hostile decode reply per run, parsed and read as the decode does with the control the
// programs use. Reports the client's peak resident growth and how long it took; the engine's own
// memory is in its process, which the kernel holds to its address-space limit.
void BM_HostileReplyPeakMemory(benchmark::State& state, const std::string& reply) {
  { JsonDocument warm_up; warm_up.parse("1"); }  // the host is up before the peak resets
  for (auto _ : state) {
    test::reset_peak_memory();
    const double before = static_cast<double>(status_bytes("VmRSS"));
    const auto start = std::chrono::steady_clock::now();
    {
      JsonDocument document;
      document.parse(reply);
      benchmark::DoNotOptimize(document.get("info.data[0]"));
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.counters["peak_growth_MiB"] = (status_bytes("VmHWM") - before) / kMiB;
    state.counters["peak_MiB"] = status_bytes("VmHWM") / kMiB;
    state.counters["seconds"] = took.count();
  }
}

#define HOSTILE_REPLY(name, reply) \
  BENCHMARK_CAPTURE(BM_HostileReplyPeakMemory, name, reply) \
      ->Iterations(1)->Unit(benchmark::kMillisecond)

HOSTILE_REPLY(strings, "(function () { var a = []; for (;;) a.push(new Array(1e5).join('x')); })()");
HOSTILE_REPLY(objects, "(function () { var a = []; for (;;) a.push({n: a.length}); })()");
HOSTILE_REPLY(doubling, "(function () { var s = 'x'; for (;;) { s = s + s; s.charCodeAt(0); } })()");
HOSTILE_REPLY(big_steps, "(function () { var a = []; for (;;) a.push('x'.repeat(1 << 26)); })()");
HOSTILE_REPLY(flat_array, "[" + repeated("1,", 600000) + "1]");
HOSTILE_REPLY(deep_brackets, repeated("[", 15000000) + repeated("]", 15000000));
HOSTILE_REPLY(many_members, many_members(300000));
HOSTILE_REPLY(shared_references,
              "(function(){var a=[1];for(var i=0;i<40;i++)a=[a,a];return {info:{data:[a]}}})()");
HOSTILE_REPLY(huge_string, "({info:{data:['x'.repeat(Math.pow(2,30))]}})");
HOSTILE_REPLY(typed_array, "({info:{data:[new Float64Array(3e8).fill(1).join()]}})");
HOSTILE_REPLY(long_sort,
              "(function(){var a=[];for(var i=0;i<3e6;i++)a.push(Math.random());a.sort();"
              "return {info:{data:['sorted']}}})()");
HOSTILE_REPLY(huge_result, "({info:{data:['x'.repeat(Math.pow(2,25) - 1)]}})");

}  // namespace
}  // namespace varnelle

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Repetitions of the paired runs alternate, so both meet the same load on a shared machine.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
