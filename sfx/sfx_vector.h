#pragma once
// A guarded, growable list of effect ids with a file path per id. Every text has
// exactly one owner: the slot that holds it. All operations take the list's own
// recursive lock, so one list may be shared between threads.

#include <cstddef>
#include <mutex>
#include <vector>

namespace qarn::audio::sfx {

class SfxVector {
 public:
  SfxVector();
  SfxVector(const SfxVector& other);
  SfxVector(SfxVector&& other) noexcept;
  SfxVector& operator=(SfxVector&& other) noexcept;
  // Swaps with the value, which then takes this list's old texts away with it.
  SfxVector& operator=(const SfxVector& other);
  ~SfxVector();

  // Equal counts and ids; paths are not compared.
  bool operator==(const SfxVector& other) const;
  // Unchecked: the index must be below Count().
  const char* operator[](size_t index) const;

  // Grows to twice the capacity when full (to 5 from 0). The new slot has no path.
  void Add(const char* id);
  size_t Capacity() const;
  size_t Count() const;
  // Frees every id and path; the capacity stays.
  void Clear();
  // The first slot holding `id`, or the largest size_t value.
  size_t Find(const char* id) const;
  // Throw std::out_of_range for an index at or beyond the count.
  const char* Get(size_t index) const;
  char* GetPath(size_t index) const;
  void SetPath(size_t index, const char* path);
  // std::invalid_argument "Sfx not found" when the id is absent.
  void Remove(const char* id);
  // Later slots move down one; the vacated last slot is left empty.
  void Remove(size_t index);
  // The largest size_t value throws std::invalid_argument "Size is too large"; a
  // capacity below the count throws std::invalid_argument too.
  void Resize(size_t capacity);
  void ShrinkToFit();

  char* const* begin() const;
  char* const* cbegin() const { return begin(); }
  char* const* end() const;
  char* const* cend() const { return end(); }

 private:
  void FreeAll_();

  size_t m_count = 0;
  size_t m_capacity = 0;
  mutable std::recursive_mutex m_lock;
  std::vector<char*> m_ids;
  std::vector<char*> m_paths;
};

}  // namespace qarn::audio::sfx
