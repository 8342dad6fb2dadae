#pragma once
// The kind of a sound effect and of the song ranges it is active in.

#include <cstdint>
#include <ostream>

enum IntervalType : int32_t {
  SEQUENCE = 0,
  SONG = 1,
};

// A range in which an effect is active. Records own their intervals through this
// interface; only song intervals exist.
class IntervalInterface {
 public:
  virtual ~IntervalInterface() = default;
  virtual void type(IntervalType type) = 0;
  virtual IntervalType type() const = 0;
};

namespace qarn::audio {

enum class SfxType : int32_t {
  AMBIENT = 0,
  PRIMARY = 1,
  USER_PROVIDED = 2,
};

// "SFX::AMBIENT", "SFX::PRIMARY", "SFX::USER_PROVIDED", or "Error: Unknown SFX type".
std::ostream& operator<<(std::ostream& out, const SfxType& type);

}  // namespace qarn::audio
