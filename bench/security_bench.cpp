/*
 * Measures the throughput of two cipher calls over in-memory streams; keys and filler input are
 * built once, ahead of the timed loop.
 */
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "security/crypt.h"

namespace {

// Deciphering a song file before decoding: the whole file passes through once.
void BM_TwoFishBlockDecrypt(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> key(32, 0x11);
  const std::vector<std::uint8_t> header(16, 0x22);
  const std::string body(size, 'x');
  for (auto _ : state) {
    // Reading uses a stream up, so each pass builds its own, and the copy of the body this makes
    // counts in the time.
    std::istringstream in(body);
    std::ostringstream out;
    qarn_sec::TwoFishBlockDecrypt(key, header, in, out);
    benchmark::DoNotOptimize(out.str().size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
// Runs at 1 MiB and 16 MiB: a cost per byte that grows with length shows as a lower rate.
BENCHMARK(BM_TwoFishBlockDecrypt)->Arg(1 << 20)->Arg(16 << 20);

// Re-enciphering a downloaded file into its local storage type.
void BM_GenericEncrypt(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> key(32, 0x11);
  const std::vector<std::uint8_t> iv(16, 0x22);
  const std::string content(size, 'x');
  for (auto _ : state) {
    std::istringstream in(content);
    // The length passed equals what the stream holds, as content was built from the same size.
    benchmark::DoNotOptimize(qarn_sec::generic_encrypt(in, static_cast<std::int64_t>(size), key, iv).size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_GenericEncrypt)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace
