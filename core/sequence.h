#pragma once
// Sequences: an ordered vector of one element type behind a small polymorphic
// interface, in ascending tick order as delivered (never sorted or de-duplicated
// here; equal ticks keep their order). Elements are reached by index, and the tick
// searches halve from a given index on, so cursors that move forward never allocate.
//
// Binary form: the code (1 byte), the element count (u32, little-endian), then the
// elements in order.

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <typeinfo>
#include <vector>

#include "core/binary_io.h"
#include "core/versions.h"
#include "kit/cout_buffer.h"

namespace cmn {

class QARNSequence {
 public:
  QARNSequence() = default;
  QARNSequence(const QARNSequence&) = default;
  QARNSequence& operator=(const QARNSequence&) = default;
  virtual ~QARNSequence() = default;

  virtual unsigned char code() const = 0;
  virtual void WriteBinary(std::ostream& out, const FileVersion& version) const = 0;
  virtual uint64_t size() const = 0;
  virtual kit::CoutBuffer& WriteString(kit::CoutBuffer& out) const = 0;
  virtual std::ostream& WriteString(std::ostream& out) const = 0;
  virtual void WriteStringDetailed(kit::CoutBuffer& out, int indent) const = 0;
  virtual void WriteStringDetailed(std::ostream& out, int indent) const = 0;
};

// "<edit name>Sequence(code=0x4c, event count = 3)", leaving the stream in decimal.
void WriteSequenceSummary(std::ostream& out, unsigned char code, uint64_t count);

template <typename T>
class SequenceTemplate : public QARNSequence {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = typename std::vector<T>::iterator;

  SequenceTemplate() = default;
  explicit SequenceTemplate(std::vector<T> elements) : m_elements(std::move(elements)) {}

  unsigned char code() const override { return T::evt_code; }
  uint64_t size() const override { return m_elements.size(); }

  kit::CoutBuffer& WriteString(kit::CoutBuffer& out) const override {
    WriteSequenceSummary(out.stream(), code(), size());
    return out;
  }
  std::ostream& WriteString(std::ostream& out) const override {
    WriteSequenceSummary(out, code(), size());
    return out;
  }
  void WriteStringDetailed(kit::CoutBuffer& out, int indent) const override {
    Tabs(out.stream(), indent);
    WriteString(out);
    out << kit::endl;
    for (const auto& element : m_elements) {
      Tabs(out.stream(), indent + 1);
      element.WriteString(out.stream());
      out << kit::endl;
    }
  }
  void WriteStringDetailed(std::ostream& out, int indent) const override {
    Tabs(out, indent);
    WriteString(out);
    out << std::endl;
    for (const auto& element : m_elements) {
      Tabs(out, indent + 1);
      element.WriteString(out);
      out << std::endl;
    }
  }

  // Vector access.
  bool empty() const { return m_elements.empty(); }
  const T& operator[](size_t index) const { return m_elements[index]; }
  T& operator[](size_t index) { return m_elements[index]; }
  const T& at(size_t index) const { return m_elements.at(index); }
  const T& front() const { return m_elements.front(); }
  const T& back() const { return m_elements.back(); }
  const_iterator begin() const { return m_elements.begin(); }
  const_iterator end() const { return m_elements.end(); }
  iterator begin() { return m_elements.begin(); }
  iterator end() { return m_elements.end(); }
  void push_back(T element) { m_elements.push_back(std::move(element)); }
  void clear() { m_elements.clear(); }
  void reserve(size_t count) { m_elements.reserve(count); }
  iterator erase(const_iterator position) { return m_elements.erase(position); }
  iterator insert(const_iterator position, T element) { return m_elements.insert(position, std::move(element)); }
  const std::vector<T>& elements() const { return m_elements; }
  std::vector<T>& elements() { return m_elements; }

  // Tick searches over [from, size()): the first index whose tick is above (upper) or
  // not below (lower) the tick; size() when there is none.
  size_t UpperBound(uint32_t tick, size_t from = 0) const {
    from = std::min(from, m_elements.size());
    return static_cast<size_t>(std::upper_bound(m_elements.begin() + static_cast<std::ptrdiff_t>(from),
                                                m_elements.end(), tick,
                                                [](uint32_t t, const T& element) { return t < element.order_tick(); }) -
                               m_elements.begin());
  }
  size_t LowerBound(uint32_t tick, size_t from = 0) const {
    from = std::min(from, m_elements.size());
    return static_cast<size_t>(std::lower_bound(m_elements.begin() + static_cast<std::ptrdiff_t>(from),
                                                m_elements.end(), tick,
                                                [](const T& element, uint32_t t) { return element.order_tick() < t; }) -
                               m_elements.begin());
  }
  // The index of the element in force at the tick: the last whose tick is at or below
  // it (the last of equal ticks), or the first element when none is; size() when the
  // sequence is empty. Searching from a later index never looks back before it.
  size_t InForceIndex(uint32_t tick, size_t from = 0) const {
    if (m_elements.empty())
      return 0;
    const size_t upper = UpperBound(tick, from);
    return upper == 0 ? 0 : (upper <= from ? std::min(from, m_elements.size() - 1) : upper - 1);
  }
  // Whether the ticks never go down.
  bool IsOrdered() const {
    return std::is_sorted(m_elements.begin(), m_elements.end(),
                          [](const T& a, const T& b) { return a.order_tick() < b.order_tick(); });
  }

  friend bool operator==(const SequenceTemplate& a, const SequenceTemplate& b) { return a.m_elements == b.m_elements; }

 protected:
  static void Tabs(std::ostream& out, int count) {
    for (int i = 0; i < count; ++i)
      out << '\t';
  }
  static void WriteHeader(std::ostream& out, unsigned char code, size_t count) {
    qarn::core::bin::WriteU8(out, code);
    qarn::core::bin::WriteCount(out, count);
  }
  // Reads and checks the header; returns the element count.
  static uint32_t ReadHeader(qarn::core::BinaryReader& in, size_t minElementSize) {
    const unsigned char found = in.U8("sequence code");
    if (found != T::evt_code) {
      in.Fail(kit_format_code(found));
    }
    return in.Count(minElementSize, "sequence elements");
  }

  std::vector<T> m_elements;

 private:
  static std::string kit_format_code(unsigned char found) {
    return "expected a sequence of code " + std::to_string(T::evt_code) + ", found code " + std::to_string(found);
  }
};

}  // namespace cmn

namespace TL {

// A sequence of timeline items, stored with their fixed sizes.
template <typename T>
class TimelineSequence : public cmn::SequenceTemplate<T> {
 public:
  using cmn::SequenceTemplate<T>::SequenceTemplate;

  void WriteBinary(std::ostream& out, const cmn::FileVersion&) const override {
    this->WriteHeader(out, T::evt_code, this->m_elements.size());
    for (const auto& element : this->m_elements)
      element.WriteBinary(out);
  }
  // Reads a sequence written by WriteBinary; throws qarn::core::FileFormatError.
  static TimelineSequence ReadBinary(qarn::core::BinaryReader& in) {
    const uint32_t count = TimelineSequence::ReadHeader(in, T::binary_size);
    TimelineSequence sequence;
    sequence.m_elements.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
      sequence.m_elements.push_back(T::ReadBinary(in));
    return sequence;
  }
};

}  // namespace TL

namespace CL {

// A sequence of change-log events of one kind, each written by its own WriteBinary.
template <typename T>
class ChangeLogSequence : public cmn::SequenceTemplate<T> {
 public:
  using cmn::SequenceTemplate<T>::SequenceTemplate;
  ChangeLogSequence() = default;
  // A copy of a sequence of the same kind; throws std::bad_cast for another kind.
  explicit ChangeLogSequence(const cmn::QARNSequence& other)
      : cmn::SequenceTemplate<T>(dynamic_cast<const ChangeLogSequence&>(other)) {}
  ChangeLogSequence& operator=(const cmn::QARNSequence& other) {
    if (&other != this)
      *this = dynamic_cast<const ChangeLogSequence&>(other);
    return *this;
  }
  ChangeLogSequence(const ChangeLogSequence&) = default;
  ChangeLogSequence& operator=(const ChangeLogSequence&) = default;
  ChangeLogSequence(ChangeLogSequence&&) noexcept = default;
  ChangeLogSequence& operator=(ChangeLogSequence&&) noexcept = default;

  void WriteBinary(std::ostream& out, const cmn::FileVersion& version) const override {
    this->WriteHeader(out, T::evt_code, this->m_elements.size());
    for (const auto& element : this->m_elements)
      element.WriteBinary(out, version);
  }
  static ChangeLogSequence ReadBinary(qarn::core::BinaryReader& in, const cmn::FileVersion& version) {
    const uint32_t count = ChangeLogSequence::ReadHeader(in, T::min_binary_size);
    ChangeLogSequence sequence;
    sequence.m_elements.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
      sequence.m_elements.push_back(T::ReadBinary(in, version));
    return sequence;
  }
  // Puts the events in tick order, keeping the order of equal ticks.
  void SortByTick() {
    std::stable_sort(this->m_elements.begin(), this->m_elements.end(),
                     [](const T& a, const T& b) { return a.order_tick() < b.order_tick(); });
  }
};

}  // namespace CL
