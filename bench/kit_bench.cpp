#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/numeric_string_compare.h"

namespace {

// Sorting a show's song list: a few hundred song numbers with suffixes.
void BM_SortSongNumbers(benchmark::State& state) {
  std::vector<std::string> songs;
  for (int i = static_cast<int>(state.range(0)); i > 0; --i) {
    songs.push_back(std::to_string(i) + (i % 3 == 0 ? "A" : ""));
  }
  for (auto _ : state) {
    auto copy = songs;
    std::sort(copy.begin(), copy.end(), kit::NumericStringCompare());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortSongNumbers)->Arg(40)->Arg(400);

}  // namespace
