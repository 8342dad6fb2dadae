// Parse of typical remote commands by our OSC codec, beside liblo's parse of the
// same datagrams in the same run (the baseline), in ns per message and heap
// allocations per message.
#include "app/osc/codec/osc_message.h"
#include "app/osc/codec/osc_packet.h"

#include <benchmark/benchmark.h>
#include <lo/lo_lowlevel.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// A counting replacement of the global allocator; GCC cannot see that new and
// delete pair through malloc and free here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// liblo allocates with malloc, which this counter does not see; it counts ours.
const std::vector<std::string>& Datagrams() {
  static const std::vector<std::string> datagrams = {
      qarn::osc::buildOscPacket("/qarn/play"),
      qarn::osc::buildOscPacket("/qarn/fadeto -6 2.5"),
      qarn::osc::buildOscPacket("/qarn/seek 12 3"),
      qarn::osc::buildOscPacket("/qarn/sfx/play \"door bell\""),
  };
  return datagrams;
}

void BM_QarnParse(benchmark::State& state) {
  const std::string& datagram = Datagrams()[static_cast<size_t>(state.range(0))];
  const auto* bytes = reinterpret_cast<const uint8_t*>(datagram.data());
  const long before = g_allocations.load();
  for (auto _ : state) {
    size_t used = 0;
    qarn::osc::OscMessage message = qarn::osc::OscMessage::parse(bytes, datagram.size(), used);
    benchmark::DoNotOptimize(message);
  }
  state.counters["allocs_per_msg"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
  state.SetLabel(datagram.substr(0, datagram.find('\0')));
}

void BM_LibloParse(benchmark::State& state) {
  std::string datagram = Datagrams()[static_cast<size_t>(state.range(0))];
  for (auto _ : state) {
    int result = 0;
    lo_message message = lo_message_deserialise(datagram.data(), datagram.size(), &result);
    benchmark::DoNotOptimize(message);
    if (message) {
      lo_message_free(message);
    } else {
      state.SkipWithError("liblo refused the datagram");
      break;
    }
  }
  state.SetLabel(datagram.substr(0, datagram.find('\0')));
}

BENCHMARK(BM_LibloParse)->DenseRange(0, 3);
BENCHMARK(BM_QarnParse)->DenseRange(0, 3);

}  // namespace
