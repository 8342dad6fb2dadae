/*
 * Implements the layer's clock and the byte form of stream events. Events are built from bytes by
 * shifts, so the result depends neither on the host's byte order nor on the buffer's alignment.
 */
#include "platform/mme/mme_types.h"

#include <time.h>

#include <cerrno>

namespace qarn::mme {

std::chrono::nanoseconds MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void SleepUntil(std::chrono::nanoseconds deadline) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline);
  // A deadline of 2.5 s becomes 2 s and 500,000,000 ns.
  timespec at{};
  at.tv_sec = static_cast<time_t>(seconds.count());
  at.tv_nsec = static_cast<long>((deadline - seconds).count());
  // The deadline is absolute, so an interrupted sleep resumes with the same value and does not
  // drift. The error comes as the return value, not in errno.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

namespace {

// Lowest byte first: 90 3C 64 00 in memory reads as 0x00643C90.
std::uint32_t ReadWord(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

void WriteWord(std::uint8_t* at, std::uint32_t word) {
  at[0] = static_cast<std::uint8_t>(word);
  at[1] = static_cast<std::uint8_t>(word >> 8);
  at[2] = static_cast<std::uint8_t>(word >> 16);
  at[3] = static_cast<std::uint8_t>(word >> 24);
}

}  // namespace

StreamEvent ReadStreamEvent(const std::uint8_t* at) { return {ReadWord(at), ReadWord(at + 4), ReadWord(at + 8)}; }

void WriteStreamEvent(std::uint8_t* at, const StreamEvent& event) {
  WriteWord(at, event.deltaTime);
  WriteWord(at + 4, event.streamId);
  WriteWord(at + 8, event.event);
}

}  // namespace qarn::mme
