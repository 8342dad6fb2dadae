/*
 * Converts between time code labels, frame counts, seconds and MTC messages. Sums and differences
 * turn both labels into quarter frames since midnight, work modulo one day and let SetFrameOfHour_
 * rebuild the label, while single steps carry from field to field. Drop frame is handled in the
 * count helpers, in SetFrameOfHour_ and in LowestFrameNumber_, which must agree on which labels
 * exist. The rate has to be set before any conversion, since all counts depend on it.
 */
#include "midi/midi_time_code.h"

#include <cmath>
#include <functional>

#include "kit/format.h"

namespace {

// 30 * 3600 = 108000 labels less 2 in each of the 54 minutes not divisible by ten: 108000 - 108 =
// 107892.
constexpr int64_t kDropFramesPerHour = 107892;
constexpr int64_t kHoursPerDay = 24;

}  // namespace

MidiTimeCode::MidiTimeCode(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames, FrameRate rate)
    : m_hours(hours), m_minutes(minutes), m_seconds(seconds), m_frames(frames), m_rate(rate) {
  // The lowest frame depends on minutes, seconds and rate, which the initializer list has already
  // stored. At drop frame 00:01:00;00 is refused and 00:01:00;02 accepted.
  const bool frameValid = frames >= LowestFrameNumber_() && frames <= HighestFrameNumber_();
  if (!frameValid) {
    throw InvalidFrameCount(kit::format("Invalid frameCount: %i", frames));
  }
  if (seconds >= 60) {
    throw InvalidSecondCount(kit::format("Invalid secondCount: %i", seconds));
  }
  if (minutes >= 60) {
    throw InvalidMinuteCount(kit::format("Invalid minuteCount: %i", minutes));
  }
  if (hours >= 24) {
    throw InvalidHourCount(kit::format("Invalid hourCount: %i", hours));
  }
}

MidiTimeCode::MidiTimeCode(double seconds, FrameRate rate) : m_rate(rate) { SetFromSeconds(seconds); }

uint8_t MidiTimeCode::HighestFrameNumber_() const {
  switch (m_rate) {
    case FrameRate::Fps24:
      return 23;
    case FrameRate::Fps25:
      return 24;
    case FrameRate::Fps2997Drop:
    case FrameRate::Fps30:
      return 29;
  }
  return 23;
}

double MidiTimeCode::SecondsPerFrame_() const {
  switch (m_rate) {
    case FrameRate::Fps24:
      return 1.0 / 24.0;
    case FrameRate::Fps25:
      return 0.04;
    case FrameRate::Fps2997Drop:
      return 1.0 / 29.97;
    case FrameRate::Fps30:
      return 1.0 / 30.0;
  }
  return 1.0 / 30.0;
}

int64_t MidiTimeCode::FramesPerHour_() const {
  return IsDrop_() ? kDropFramesPerHour : int64_t{FramesPerSecond_()} * 3600;
}

int64_t MidiTimeCode::FrameCountFromMinutes_() const {
  const int64_t m = m_minutes;
  if (IsDrop_()) {
    // Two labels dropped in every earlier minute not divisible by ten.
    return 1800 * m - 2 * (m - (m + 9) / 10);
  }
  return int64_t{FramesPerSecond_()} * 60 * m;
}

int64_t MidiTimeCode::FrameCountFromSeconds_() const {
  const int64_t s = m_seconds;
  if (IsDrop_()) {
    // Once second 0 of a drop minute has passed, its two absent labels come off here. Within
    // second 0 RealFrameCount_ subtracts them instead, so they are never taken off twice.
    return 30 * s - ((IsDropMinute_() && s > 0) ? 2 : 0);
  }
  return int64_t{FramesPerSecond_()} * s;
}

int64_t MidiTimeCode::GetFrameCount() const {
  return int64_t{m_hours} * FramesPerHour_() + FrameCountFromMinutes_() + FrameCountFromSeconds_() + RealFrameCount_();
}

uint64_t MidiTimeCode::QuarterFrameCount_() const {
  // Out-of-range fields from outside bytes may make a count negative: wrap into the day.
  const int64_t day = static_cast<int64_t>(QuarterFramesPerDay_());
  const int64_t count = GetFrameCount() * 4 + m_quarterFrameIndex;
  // The remainder takes the sign of the dividend, so a day is added and the result reduced again:
  // -1 becomes day - 1.
  return static_cast<uint64_t>(((count % day) + day) % day);
}

uint64_t MidiTimeCode::QuarterFramesPerDay_() const {
  return static_cast<uint64_t>(FramesPerHour_() * kHoursPerDay * 4);
}

void MidiTimeCode::SetFrameOfHour_(int64_t n) {
  if (!IsDrop_()) {
    const int64_t fps = FramesPerSecond_();
    m_minutes = static_cast<uint8_t>(n / (fps * 60));
    const int64_t rest = n % (fps * 60);
    m_seconds = static_cast<uint8_t>(rest / fps);
    m_frames = static_cast<uint8_t>(rest % fps);
    return;
  }
  // The drop-frame label of frame number n: find the minute, then the second, then
  // shift the frame past the two dropped labels where the minute drops them.
  const int64_t e = n / 1800;
  // Position inside minute e: n less the frames before e, the inverse of FrameCountFromMinutes_.
  // For n = 3598, e is 1 and c is 1798, the full length of minute 1, so the label moves on to
  // minute 2 with c = 0 and ends as 02:00;02.
  int64_t c = n - 1800 * e + 2 * (e - (e + 9) / 10);
  const int64_t lengthOfE = (e % 10 != 0) ? 1798 : 1800;
  int64_t minute = e;
  if (c >= lengthOfE) {
    minute = e + 1;
    c -= lengthOfE;
  }
  int64_t seconds = c / 30;
  int64_t frames = c - 30 * seconds;
  const bool dropMinute = minute % 10 != 0;
  int64_t framesInSecond = 30;
  if (dropMinute) {
    // Second 0 of a drop minute holds only 28 frames, so later seconds begin two frames earlier
    // than c / 30 assumes. For n = 1828, c = 28 gives second 0, frame 28, which the overflow step
    // below turns into 01:01;00.
    if (seconds == 0) {
      framesInSecond = 28;
    } else {
      frames += 2;
    }
  }
  if (frames >= framesInSecond) {
    seconds += 1;
    frames -= framesInSecond;
  }
  // Tested after the overflow step, because only a frame still in second 0 skips labels 0 and 1: n
  // = 1800 becomes 01:00;02.
  if (dropMinute && seconds == 0) {
    frames += 2;
  }
  m_minutes = static_cast<uint8_t>(minute);
  m_seconds = static_cast<uint8_t>(seconds);
  m_frames = static_cast<uint8_t>(frames);
}

void MidiTimeCode::SetFromQuarterFrameCount_(uint64_t count) {
  count %= QuarterFramesPerDay_();
  const int64_t frames = static_cast<int64_t>(count / 4);
  m_hours = static_cast<uint8_t>(frames / FramesPerHour_());
  SetFrameOfHour_(frames % FramesPerHour_());
  // Also moves the sub-frame seconds to the start of the quarter, so arithmetic loses anything
  // finer than a quarter frame.
  SetQuarterFrameIndex(static_cast<uint8_t>(count % 4));
}

bool MidiTimeCode::operator==(const MidiTimeCode& other) const {
  return m_frames == other.m_frames && m_seconds == other.m_seconds && m_minutes == other.m_minutes &&
         m_hours == other.m_hours && m_rate == other.m_rate && m_quarterFrameIndex == other.m_quarterFrameIndex;
}

bool MidiTimeCode::operator<(const MidiTimeCode& other) const {
  // Counts are compared without regard to rate, so the order follows time only between codes of
  // the same rate: one second is 96 quarters at 24 fps but 120 at 30 fps.
  return QuarterFrameCount_() < other.QuarterFrameCount_();
}

// Top of the carry chain: the hour wraps without recording a change of day, so a step from
// 23:59:59 lands on 00:00:00 and a step back returns.
void MidiTimeCode::IncrementHours_() { m_hours = (m_hours == 23) ? 0 : m_hours + 1; }
void MidiTimeCode::DecrementHours_() { m_hours = (m_hours == 0) ? 23 : m_hours - 1; }

void MidiTimeCode::IncrementMinutes_() {
  if (m_minutes == 59) {
    m_minutes = 0;
    IncrementHours_();
  } else {
    ++m_minutes;
  }
}

void MidiTimeCode::DecrementMinutes_() {
  if (m_minutes == 0) {
    m_minutes = 59;
    DecrementHours_();
  } else {
    --m_minutes;
  }
}

void MidiTimeCode::IncrementSeconds_() {
  if (m_seconds == 59) {
    m_seconds = 0;
    IncrementMinutes_();
  } else {
    ++m_seconds;
  }
}

void MidiTimeCode::DecrementSeconds_() {
  if (m_seconds == 0) {
    m_seconds = 59;
    DecrementMinutes_();
  } else {
    --m_seconds;
  }
}

void MidiTimeCode::IncrementFrame_() {
  if (!IsValidFrameRate(m_rate)) {
    throw std::bad_function_call();
  }
  if (IsDrop_()) {
    if (m_frames >= 29) {
      // The seconds must carry first, since LowestFrameNumber_ looks at the new minute and second:
      // 00:00:59;29 is followed by 00:01:00;02.
      IncrementSeconds_();
      m_frames = LowestFrameNumber_();
    } else {
      ++m_frames;
    }
    return;
  }
  if (m_frames == HighestFrameNumber_()) {
    m_frames = 0;
    IncrementSeconds_();
  } else {
    ++m_frames;
  }
}

void MidiTimeCode::DecrementFrame_() {
  if (!IsValidFrameRate(m_rate)) {
    throw std::bad_function_call();
  }
  if (IsDrop_()) {
    // Here the lowest frame is read before the seconds change, so 00:01:00;02 steps back to
    // 00:00:59;29. Frame 29 exists in every second, so it needs no further check.
    if (m_frames <= LowestFrameNumber_()) {
      m_frames = 29;
      DecrementSeconds_();
    } else {
      --m_frames;
    }
    return;
  }
  if (m_frames == 0) {
    m_frames = HighestFrameNumber_();
    DecrementSeconds_();
  } else {
    --m_frames;
  }
}

MidiTimeCode& MidiTimeCode::operator++() {
  // Only the label moves; the quarter-frame index and sub-frame seconds keep their values.
  IncrementFrame_();
  return *this;
}

MidiTimeCode MidiTimeCode::operator++(int) {
  MidiTimeCode old = *this;
  IncrementFrame_();
  return old;
}

MidiTimeCode& MidiTimeCode::operator--() {
  DecrementFrame_();
  return *this;
}

MidiTimeCode MidiTimeCode::operator--(int) {
  MidiTimeCode old = *this;
  DecrementFrame_();
  return old;
}

void MidiTimeCode::CheckSameRate_(const MidiTimeCode& other) const {
  // Quarter-frame counts of different rates are in different units and can't be added or
  // subtracted.
  if (m_rate != other.m_rate) {
    throw MidiTimeCodeFrameRateError("Cannot add together time codes with different frame rates.");
  }
}

MidiTimeCode& MidiTimeCode::operator+=(const MidiTimeCode& other) {
  CheckSameRate_(other);
  SetFromQuarterFrameCount_(QuarterFrameCount_() + other.QuarterFrameCount_());
  return *this;
}

MidiTimeCode& MidiTimeCode::operator-=(const MidiTimeCode& other) {
  CheckSameRate_(other);
  const uint64_t day = QuarterFramesPerDay_();
  // The counts are unsigned, so a day is added before subtracting. At 25 fps a day has 8640000
  // quarters; midnight less one frame is 8639996, which becomes 23:59:59:24.
  SetFromQuarterFrameCount_(QuarterFrameCount_() + day - other.QuarterFrameCount_());
  return *this;
}

// The operand lies in minute 0, where drop frame has labels 0 and 1 too, so small counts pass the
// constructor's check.
MidiTimeCode& MidiTimeCode::operator+=(uint8_t frames) { return *this += MidiTimeCode(0, 0, 0, frames, m_rate); }
MidiTimeCode& MidiTimeCode::operator-=(uint8_t frames) { return *this -= MidiTimeCode(0, 0, 0, frames, m_rate); }

MidiTimeCode MidiTimeCode::operator+(const MidiTimeCode& other) const {
  MidiTimeCode result = *this;
  result += other;
  return result;
}

MidiTimeCode MidiTimeCode::operator-(const MidiTimeCode& other) const {
  MidiTimeCode result = *this;
  result -= other;
  return result;
}

MidiTimeCode MidiTimeCode::operator+(uint8_t frames) const {
  MidiTimeCode result = *this;
  result += frames;
  return result;
}

MidiTimeCode MidiTimeCode::operator-(uint8_t frames) const {
  MidiTimeCode result = *this;
  result -= frames;
  return result;
}

double MidiTimeCode::GetAsSeconds() const {
  const double spf = SecondsPerFrame_();
  double seconds = m_hours * 3600.0;
  if (IsDrop_()) {
    // Dividing real frames by 29.97 fits the 3600-second hour, as 107892 / 29.97 = 3600. The label
    // 00:01:00;02 is frame 1800, about 60.06 seconds.
    seconds += static_cast<double>(FrameCountFromMinutes_() + FrameCountFromSeconds_()) * spf;
  } else {
    seconds += m_minutes * 60.0 + m_seconds;
  }
  return seconds + static_cast<double>(RealFrameCount_()) * spf + m_subFrameSeconds;
}

void MidiTimeCode::SetFromSeconds(double x) {
  const double spf = SecondsPerFrame_();
  const double hours = std::floor(x / 3600.0);
  // Going through int64_t keeps the narrowing defined for negative or large hours, where
  // converting the double straight to uint8_t would not be.
  m_hours = static_cast<uint8_t>(static_cast<int64_t>(hours));
  x -= hours * 3600.0;
  if (!IsDrop_()) {
    // Splits the rest of the hour field by field. At 25 fps 3661.515 s leaves 61.515: minute 1,
    // second 1, r = 0.515, frame 12, with 0.035 s left over, which is quarter 3.
    const double minutes = std::floor(x / 60.0);
    const double seconds = std::floor(x - minutes * 60.0);
    const double r = x - minutes * 60.0 - seconds;
    const double frames = std::floor(r / spf);
    m_minutes = static_cast<uint8_t>(static_cast<int64_t>(minutes));
    m_seconds = static_cast<uint8_t>(static_cast<int64_t>(seconds));
    m_frames = static_cast<uint8_t>(static_cast<int64_t>(frames));
    m_subFrameSeconds = r - frames * spf;
  } else {
    // Drop-frame labels don't line up with clock minutes, so the frame number comes first: 60.07 s
    // is frame 1800, labelled 01:00;02.
    const double n = std::floor(x / spf);
    m_subFrameSeconds = x - n * spf;
    SetFrameOfHour_(static_cast<int64_t>(n));
  }
  // Rounding may put the sub-frame a hair past its last quarter.
  const auto quarter = static_cast<int64_t>(std::floor(m_subFrameSeconds / (spf * 0.25)));
  // Assigned directly, because SetQuarterFrameIndex would overwrite the exact sub-frame seconds
  // with the start of the quarter.
  m_quarterFrameIndex = static_cast<uint8_t>(quarter < 0 ? 0 : (quarter > 3 ? 3 : quarter));
}

std::string MidiTimeCode::GetAsString() const {
  return kit::format("%02u:%02u:%02u%c%02u", unsigned{m_hours}, unsigned{m_minutes}, unsigned{m_seconds},
                     IsDrop_() ? ';' : ':', unsigned{m_frames});
}

void MidiTimeCode::SetQuarterFrameIndex(uint8_t index) {
  m_quarterFrameIndex = index;
  m_subFrameSeconds = SecondsPerFrame_() * 0.25 * index;
}

void MidiTimeCode::IncrementQuarterFrame() {
  if (m_quarterFrameIndex < 3) {
    SetQuarterFrameIndex(m_quarterFrameIndex + 1);
    return;
  }
  // The frame steps first, so if it throws for an unsupported rate the index stays at 3.
  IncrementFrame_();
  SetQuarterFrameIndex(0);
}

uint64_t MidiTimeCode::GetDifferenceAsQuarterFrameCount(const MidiTimeCode& other) const {
  CheckSameRate_(other);
  const uint64_t day = QuarterFramesPerDay_();
  // The added day keeps the unsigned subtraction from wrapping; from 23:59:59:24 to midnight at 25
  // fps gives 4.
  return (QuarterFrameCount_() + day - other.QuarterFrameCount_()) % day;
}

FullFrameMessage MidiTimeCode::GetFullFrameMessage() const {
  return FullFrameMessage(m_hours, m_minutes, m_seconds, m_frames, m_rate);
}

void MidiTimeCode::SetFullFrameMessage(const FullFrameMessage& message) {
  // Fields are taken over without range checks, and the quarter-frame index and sub-frame seconds
  // stay as they were.
  m_hours = message.GetHours();
  m_minutes = message.GetMinutes();
  m_seconds = message.GetSeconds();
  m_frames = message.GetFrames();
  m_rate = message.GetFrameRate();
}

QuarterFrameMessage MidiTimeCode::GetQuarterFrameMessage(uint8_t index) const {
  switch (index) {
    case 0:
    case 1:
      return QuarterFrameMessage(index, m_frames);
    case 2:
    case 3:
      return QuarterFrameMessage(index, m_seconds);
    case 4:
    case 5:
      return QuarterFrameMessage(index, m_minutes);
    case 6:
      return QuarterFrameMessage(index, m_hours);
    case 7:
      // The last piece shares its nibble between hours bit 4 and the rate, so it needs both.
      return QuarterFrameMessage(index, m_hours, m_rate);
    default:
      throw QuarterFrameIndexError("Index not supported by QuarterFrame.");
  }
}

void MidiTimeCode::ProcessQuarterFrameMessage(const QuarterFrameMessage& message) {
  const uint8_t index = message.GetIndex();
  const uint8_t nibble = message.GetDataByte() & 0x0F;
  auto replace = [&](uint8_t& field) {
    // Even pieces carry the low nibble and odd ones the high. Frame 29 is 0x1D: from 0, piece 0
    // gives 13 and piece 1 then 29. Until all eight pieces are in, the code mixes old and new
    // values.
    field = (index % 2 == 0) ? static_cast<uint8_t>((field & 0xF0) | nibble)
                             : static_cast<uint8_t>((field & 0x0F) | (nibble << 4));
  };
  switch (index) {
    case 0:
    case 1:
      replace(m_frames);
      break;
    case 2:
    case 3:
      replace(m_seconds);
      break;
    case 4:
    case 5:
      replace(m_minutes);
      break;
    case 6:
      replace(m_hours);
      break;
    case 7:
      // With nibble 5, bit 0 sets hours bit 4 (7 becomes 23) and the next two bits give rate value
      // 2. The mask keeps the rate within 0 to 3.
      m_hours = static_cast<uint8_t>((m_hours & ~0x10) | ((nibble & 0x01) << 4));
      m_rate = static_cast<FrameRate>((nibble >> 1) & 0x03);
      break;
    default:
      // Indexes above 7 are ignored here, whereas GetQuarterFrameMessage throws for them.
      break;
  }
}
