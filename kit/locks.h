#pragma once
// Locks handed to code that may release and retake what its caller holds, such as
// a jump that must wait for another thread without keeping the caller's locks.

#include <mutex>

namespace kit {

// Lock, unlock and try-lock of whatever the caller holds. The operations are const
// because the object only refers to locks owned elsewhere.
class LockInterface {
 public:
  virtual ~LockInterface() = default;
  virtual void lock() const = 0;
  virtual void unlock() const = 0;
  virtual bool try_lock() const = 0;
};

// One held lock (a mutex or a std::unique_lock).
template <typename Lockable>
class LockReference final : public LockInterface {
 public:
  explicit LockReference(Lockable& lockable) : m_lockable(lockable) {}
  void lock() const override { m_lockable.lock(); }
  void unlock() const override { m_lockable.unlock(); }
  bool try_lock() const override { return m_lockable.try_lock(); }

 private:
  Lockable& m_lockable;
};

// Two locks taken and released together; taking them avoids deadlock the way
// std::lock does.
template <typename First, typename Second>
class TwoLocks {
 public:
  TwoLocks(First& first, Second& second) : m_first(first), m_second(second) {}
  void lock() { std::lock(m_first, m_second); }
  void unlock() {
    m_second.unlock();
    m_first.unlock();
  }
  bool try_lock() { return std::try_lock(m_first, m_second) == -1; }

 private:
  First& m_first;
  Second& m_second;
};

// A LockInterface over a collection of locks such as TwoLocks.
template <typename Collection>
class LockCollectionImpl final : public LockInterface {
 public:
  explicit LockCollectionImpl(Collection collection) : m_collection(collection) {}
  void lock() const override { m_collection.lock(); }
  void unlock() const override { m_collection.unlock(); }
  bool try_lock() const override { return m_collection.try_lock(); }

 private:
  mutable Collection m_collection;
};

template <typename First, typename Second>
LockCollectionImpl<TwoLocks<First, Second>> MakeLockCollection(First& first, Second& second) {
  return LockCollectionImpl<TwoLocks<First, Second>>(TwoLocks<First, Second>(first, second));
}

}  // namespace kit
