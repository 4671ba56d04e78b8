// merge_cookies with many cookies: the reply's names are looked up once per old item.
#include <benchmark/benchmark.h>

#include <string>

#include "net/cookies.h"

namespace varnelle {
namespace {

Text cookies(int count, const char* prefix) {
  Text out;
  for (int i = 0; i < count; ++i) out += std::string(prefix) + std::to_string(i) + "=v; ";
  return out;
}

void BM_MergeCookies(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Text old_items = cookies(count, "old");
  const Text new_items = cookies(count, "new") + cookies(count / 2, "old");
  for (auto _ : state) {
    Text old_cookies = old_items;
    Text new_cookies = new_items;
    benchmark::DoNotOptimize(merge_cookies(old_cookies, new_cookies));
  }
}

BENCHMARK(BM_MergeCookies)->Arg(1000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnelle

BENCHMARK_MAIN();
