/*
 * Walks both strings in step, comparing digit runs as numbers and other bytes singly, and returns
 * at the first difference. Runs equal in value but not in leading zeros only set a tie-break, used
 * when nothing else differs.
 */
#include "kit/numeric_string_compare.h"

namespace kit {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int CompareNumericStrings(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  // Decides between strings equal by value but not by text ("02" against "2").
  int tieBreak = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t endA = i;
      size_t endB = j;
      while (endA < a.size() && IsDigit(a[endA]))
        ++endA;
      while (endB < b.size() && IsDigit(b[endB]))
        ++endB;
      size_t startA = i;
      size_t startB = j;
      while (startA + 1 < endA && a[startA] == '0')
        ++startA;
      while (startB + 1 < endB && b[startB] == '0')
        ++startB;
      const size_t lengthA = endA - startA;
      const size_t lengthB = endB - startB;
      // Without leading zeros the longer run is the larger number, so nothing is converted and no
      // length can overflow.
      if (lengthA != lengthB) {
        return lengthA < lengthB ? -1 : 1;
      }
      const int byValue = a.substr(startA, lengthA).compare(b.substr(startB, lengthB));
      if (byValue != 0) {
        return byValue < 0 ? -1 : 1;
      }
      // "02" against "2": lengths 2 and 1 give 1, so "02" sorts after; later runs cannot change
      // it.
      if (tieBreak == 0 && (endA - i) != (endB - j)) {
        tieBreak = (endA - i) < (endB - j) ? -1 : 1;
      }
      i = endA;
      j = endB;
      continue;
    }
    if (a[i] != b[j]) {
      // Unsigned, so bytes above 127 sort after ASCII even where char is signed.
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    }
    ++i;
    ++j;
  }
  if (i < a.size())
    return 1;
  if (j < b.size())
    return -1;
  return tieBreak;
}

}  // namespace kit
