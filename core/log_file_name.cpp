/*
 * Composes and parses the names of a show's recovery copies, and reads the version out of a saved
 * log's name. RecoveryFileName builds a copy's name and RecoveryStamp takes one apart; the queries
 * on a copy's name go through that parser, so they agree on which names belong to a show.
 * RecoveryFileNames filters and sorts a folder's listing with it. No state is kept between calls.
 */
#include "core/log_file_name.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <tuple>

#include "kit/files.h"

namespace CL {
namespace {

// One part of a version in a file name: one to three digits, at most 255.
std::optional<uint8_t> VersionPart(std::string_view text) {
  if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Three digits at most have passed the test above, so the conversion cannot overflow.
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > 255)
    return std::nullopt;
  return static_cast<uint8_t>(value);
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::string_view kRecoveryInfix = "-unsaved-";

// The writer is a view into the parsed name, so it must not outlive that name's characters.
struct RecoveryStampParts {
  std::time_t when;
  unsigned n;
  std::string_view writer;
};

// The moment, the number and the writer's mark of a recovery copy's name
// ("20261215-134005Z" and 1, "...-2" and 2, "...Z.<mark>"); none for a name that is not
// the show's.
std::optional<RecoveryStampParts> RecoveryStamp(std::string_view name, std::string_view show) {
  if (show.empty() || !name.starts_with(show) || !name.ends_with(kRecoveryFileExtension))
    return std::nullopt;
  // If the show's name and the extension overlap in a short name, this length wraps round and
  // substr clips it to the remaining tail, which is too short to hold the infix and is refused
  // below.
  std::string_view rest = name.substr(show.size(), name.size() - show.size() - kRecoveryFileExtension.size());
  if (!rest.starts_with(kRecoveryInfix))
    return std::nullopt;
  rest.remove_prefix(kRecoveryInfix.size());
  // YYYYMMDD-HHMMSS, then "Z" for UTC (local time without it)
  if (rest.size() < 15 || !AllDigits(rest.substr(0, 8)) || rest[8] != '-' || !AllDigits(rest.substr(9, 6)))
    return std::nullopt;
  const auto number = [&](size_t at, size_t length) {
    int value = 0;
    std::from_chars(rest.data() + at, rest.data() + at + length, value);
    return value;
  };
  std::tm parts{};
  parts.tm_year = number(0, 4) - 1900;
  parts.tm_mon = number(4, 2) - 1;
  parts.tm_mday = number(6, 2);
  parts.tm_hour = number(9, 2);
  parts.tm_min = number(11, 2);
  parts.tm_sec = number(13, 2);
  // Lets mktime work out whether daylight saving held at that local time.
  parts.tm_isdst = -1;
  rest.remove_prefix(15);
  const bool utc = rest.starts_with('Z');
  if (utc)
    rest.remove_prefix(1);
  std::string_view writer;
  // The mark is split off before the number is read: "-2.<mark>" leaves "-2" in rest.
  if (const size_t dot = rest.find('.'); dot != std::string_view::npos) {
    writer = rest.substr(dot + 1);
    rest = rest.substr(0, dot);
    if (!kit::IsWriterMark(writer))
      return std::nullopt;
  }
  unsigned n = 1;
  if (!rest.empty()) {
    // A dash and at most five digits, so the number stays within 99999.
    if (rest[0] != '-' || rest.size() > 6 || !AllDigits(rest.substr(1)))
      return std::nullopt;
    std::from_chars(rest.data() + 1, rest.data() + rest.size(), n);
    // "-1" is refused, since RecoveryFileName writes no number for a first copy.
    if (n < 2)
      return std::nullopt;
  }
  return RecoveryStampParts{utc ? timegm(&parts) : std::mktime(&parts), n, writer};
}

}  // namespace

std::string RecoveryFileName(std::string_view show, std::time_t when, unsigned n, std::string_view writer) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char stamp[32];
  // Moment 0 with n 2 and no writer gives "<show>-unsaved-19700101-000000Z-2.recovery".
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string name(show);
  name += kRecoveryInfix;
  name += stamp;
  if (n > 1)
    name += "-" + std::to_string(n);
  if (!writer.empty()) {
    name += '.';
    name += writer;
  }
  name += kRecoveryFileExtension;
  return name;
}

bool IsRecoveryFileName(std::string_view name, std::string_view show) {
  return RecoveryStamp(name, show).has_value();
}

std::optional<std::time_t> RecoveryFileTime(std::string_view name, std::string_view show) {
  const auto stamp = RecoveryStamp(name, show);
  if (!stamp)
    return std::nullopt;
  return stamp->when;
}

std::string RecoveryFileWriter(std::string_view name, std::string_view show) {
  const auto stamp = RecoveryStamp(name, show);
  return stamp ? std::string(stamp->writer) : std::string();
}

std::vector<std::string> RecoveryFileNames(const std::string& folder, std::string_view show) {
  std::vector<std::string> names;
  try {
    for (std::string& name : kit::listdir(folder)) {
      if (IsRecoveryFileName(name, show))
        names.push_back(std::move(name));
    }
  } catch (const std::exception&) {
    return {};
  }
  // The dereferences rely on the filter above having parsed each name. Comparing n as a number
  // puts "-2" before "-10"; the name itself settles ties between writers.
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    const RecoveryStampParts x = *RecoveryStamp(a, show);
    const RecoveryStampParts y = *RecoveryStamp(b, show);
    return std::tie(x.when, x.n, a) < std::tie(y.when, y.n, b);
  });
  return names;
}

std::optional<cmn::FileVersion> VersionOfLogFileName(std::string_view name) {
  if (!name.ends_with(kLogFileExtension))
    return std::nullopt;
  const std::string_view stem = name.substr(0, name.size() - kLogFileExtension.size());
  // The last dash counts, so a show's name may hold dashes: "My-Show-3.12.logdata" is 3.12.
  const size_t dash = stem.rfind('-');
  if (dash == std::string_view::npos)
    return std::nullopt;
  const std::string_view text = stem.substr(dash + 1);
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos)
    return std::nullopt;
  const auto major = VersionPart(text.substr(0, dot));
  // A second dot lands in this part and fails its digit test, so "3.1.2" gives none.
  const auto minor = VersionPart(text.substr(dot + 1));
  if (!major || !minor)
    return std::nullopt;
  return cmn::FileVersion(*major, *minor);
}

}  // namespace CL
