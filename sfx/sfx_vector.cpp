/*
 * Keeps ids and paths as C strings in two parallel arrays that share one index. Texts are copied
 * on the way in and freed here. Both arrays are m_capacity long, and slots from m_count on hold
 * null. The lock is recursive because Add, Remove and ShrinkToFit call other locking methods while
 * holding it. Returned pointers are the list's own texts and die with their slot's content.
 */
#include "sfx/sfx_vector.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace qarn::audio::sfx {
namespace {

constexpr size_t kFirstCapacity = 5;

// strdup allocates with malloc, so these texts must go back through free, not delete. A null path
// stays null.
char* CopyText(const char* text) { return text ? strdup(text) : nullptr; }

// Takes the slot by reference and nulls it, so freeing it again does nothing.
void FreeText(char*& text) {
  std::free(text);
  text = nullptr;
}

}  // namespace

SfxVector::SfxVector() : m_capacity(kFirstCapacity), m_ids(kFirstCapacity, nullptr), m_paths(kFirstCapacity, nullptr) {}

SfxVector::SfxVector(const SfxVector& other) {
  std::scoped_lock lock(other.m_lock);
  m_count = other.m_count;
  m_capacity = other.m_capacity;
  m_ids.assign(m_capacity, nullptr);
  m_paths.assign(m_capacity, nullptr);
  for (size_t i = 0; i < m_count; ++i) {
    m_ids[i] = CopyText(other.m_ids[i]);
    m_paths[i] = CopyText(other.m_paths[i]);
  }
}

// Leaves the source with no arrays and capacity 0, so its destructor frees nothing and a later Add
// starts it again at 5.
SfxVector::SfxVector(SfxVector&& other) noexcept {
  std::scoped_lock lock(other.m_lock);
  m_count = std::exchange(other.m_count, 0);
  m_capacity = std::exchange(other.m_capacity, 0);
  m_ids = std::exchange(other.m_ids, {});
  m_paths = std::exchange(other.m_paths, {});
}

SfxVector& SfxVector::operator=(SfxVector&& other) noexcept {
  if (this == &other) {
    return *this;
  }
  // Takes both locks together without deadlock, even when two threads assign a to b and b to a at
  // once.
  std::scoped_lock lock(m_lock, other.m_lock);
  // The vectors hold raw pointers, so the old texts must be freed before the arrays are replaced.
  FreeAll_();
  m_count = std::exchange(other.m_count, 0);
  m_capacity = std::exchange(other.m_capacity, 0);
  m_ids = std::exchange(other.m_ids, {});
  m_paths = std::exchange(other.m_paths, {});
  return *this;
}

SfxVector& SfxVector::operator=(const SfxVector& other) {
  if (this == &other) {
    return *this;
  }
  // Copying first means the two locks are never held together, and a copy that throws leaves this
  // list unchanged. The old texts are freed with the copy, after this list's lock is released.
  SfxVector copy(other);
  std::scoped_lock lock(m_lock);
  std::swap(m_count, copy.m_count);
  std::swap(m_capacity, copy.m_capacity);
  std::swap(m_ids, copy.m_ids);
  std::swap(m_paths, copy.m_paths);
  return *this;
}

SfxVector::~SfxVector() { FreeAll_(); }

// Takes no lock: callers other than the destructor hold it. The arrays keep their length, which is
// why Clear keeps the capacity.
void SfxVector::FreeAll_() {
  for (auto& id : m_ids) {
    FreeText(id);
  }
  for (auto& path : m_paths) {
    FreeText(path);
  }
  m_count = 0;
}

// Order counts: a, b differs from b, a. The self check also avoids locking one mutex through both
// arguments.
bool SfxVector::operator==(const SfxVector& other) const {
  if (this == &other) {
    return true;
  }
  std::scoped_lock lock(m_lock, other.m_lock);
  if (m_count != other.m_count) {
    return false;
  }
  for (size_t i = 0; i < m_count; ++i) {
    if (std::strcmp(m_ids[i], other.m_ids[i]) != 0) {
      return false;
    }
  }
  return true;
}

const char* SfxVector::operator[](size_t index) const {
  std::scoped_lock lock(m_lock);
  return m_ids[index];
}

void SfxVector::Add(const char* id) {
  // The lock comes first: two threads adding at once must not both see room.
  std::scoped_lock lock(m_lock);
  if (m_count == m_capacity) {
    Resize(m_capacity == 0 ? kFirstCapacity : m_capacity * 2);
  }
  // A null id is stored as empty text, because strcmp in Find and operator== cannot take null.
  m_ids[m_count] = CopyText(id ? id : "");
  FreeText(m_paths[m_count]);
  ++m_count;
}

size_t SfxVector::Capacity() const {
  std::scoped_lock lock(m_lock);
  return m_capacity;
}

size_t SfxVector::Count() const {
  std::scoped_lock lock(m_lock);
  return m_count;
}

void SfxVector::Clear() {
  std::scoped_lock lock(m_lock);
  FreeAll_();
}

size_t SfxVector::Find(const char* id) const {
  std::scoped_lock lock(m_lock);
  if (id == nullptr) {
    return std::numeric_limits<size_t>::max();
  }
  for (size_t i = 0; i < m_count; ++i) {
    if (std::strcmp(m_ids[i], id) == 0) {
      return i;
    }
  }
  return std::numeric_limits<size_t>::max();
}

const char* SfxVector::Get(size_t index) const {
  std::scoped_lock lock(m_lock);
  if (index >= m_count) {
    throw std::out_of_range("Index out of range from SfxVector::Get(const size_t) const");
  }
  return m_ids[index];
}

char* SfxVector::GetPath(size_t index) const {
  std::scoped_lock lock(m_lock);
  if (index >= m_count) {
    throw std::out_of_range("Index out of range from SfxVector::GetPath(" + std::to_string(index) +
                            ") const with an sfxCount_ of " + std::to_string(m_count));
  }
  return m_paths[index];
}

void SfxVector::SetPath(size_t index, const char* path) {
  std::scoped_lock lock(m_lock);
  if (index >= m_count) {
    throw std::out_of_range("Index out of range from SfxVector::SetPath(const size_t, char*)");
  }
  // Copied before the old text is freed, since the caller may pass the pointer GetPath returned
  // for this very slot. A null path clears the slot.
  char* copy = CopyText(path);
  FreeText(m_paths[index]);
  m_paths[index] = copy;
}

// Holding the lock across both steps keeps the index from shifting between them. With duplicate
// ids only the first goes.
void SfxVector::Remove(const char* id) {
  std::scoped_lock lock(m_lock);
  const size_t index = Find(id);
  if (index == std::numeric_limits<size_t>::max()) {
    throw std::invalid_argument("Sfx not found");
  }
  Remove(index);
}

void SfxVector::Remove(size_t index) {
  std::scoped_lock lock(m_lock);
  if (index >= m_count) {
    throw std::out_of_range("Index out of range from SfxVector::Remove(const size_t)");
  }
  // Freed before the shift, which overwrites these pointers. Removing index 1 of 4 moves slots 2
  // and 3 to 1 and 2, then nulls slot 3, so no text has two owners.
  FreeText(m_ids[index]);
  FreeText(m_paths[index]);
  for (size_t i = index; i + 1 < m_count; ++i) {
    m_ids[i] = m_ids[i + 1];
    m_paths[i] = m_paths[i + 1];
  }
  // The texts moved down one slot; the last slot no longer owns anything.
  m_ids[m_count - 1] = nullptr;
  m_paths[m_count - 1] = nullptr;
  --m_count;
}

void SfxVector::Resize(size_t capacity) {
  std::scoped_lock lock(m_lock);
  if (capacity == std::numeric_limits<size_t>::max()) {
    throw std::invalid_argument("Size is too large");
  }
  if (capacity < m_count) {
    throw std::invalid_argument("Size is below the count of the SfxVector");
  }
  // Slots between the count and the old capacity hold nothing, so shrinking loses no text.
  m_ids.resize(capacity, nullptr);
  m_paths.resize(capacity, nullptr);
  m_capacity = capacity;
}

void SfxVector::ShrinkToFit() {
  std::scoped_lock lock(m_lock);
  // An empty list shrinks to capacity 0, which Add handles by growing to 5.
  Resize(m_count);
}

// The lock ends with this call, so iteration itself runs unlocked. Callers must keep the list
// unchanged meanwhile: growing or resizing can move the array, and Remove shifts the ids.
char* const* SfxVector::begin() const {
  std::scoped_lock lock(m_lock);
  return m_ids.data();
}

char* const* SfxVector::end() const {
  std::scoped_lock lock(m_lock);
  // Ends at the count, not the capacity, so the empty slots are not visited.
  return m_ids.data() + m_count;
}

}  // namespace qarn::audio::sfx
