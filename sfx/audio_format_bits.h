#pragma once
// Bits per sample of a Qt audio format: 8, 16, 32, or 0 for an unknown format.

#include <QAudioFormat>

namespace qarn::audio {

inline int BitsPerSampleOf(const QAudioFormat& format) {
  switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
      return 8;
    case QAudioFormat::Int16:
      return 16;
    case QAudioFormat::Int32:
    case QAudioFormat::Float:
      return 32;
    default:
      return 0;
  }
}

}  // namespace qarn::audio
