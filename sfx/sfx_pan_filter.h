#pragma once
// Pan: channel 0 scaled by (1 - pan), every other channel by pan. The pan is read
// from the record once, when the filter is made.

#include <memory>

#include <QObject>

#include "sfx/sfx_audio_filter_interface.h"
#include "sfx/sfx_dto.h"

namespace qarn::audio {

class SfxPanFilter : public QObject, public SfxAudioFilterInterface {
  Q_OBJECT

 public:
  SfxPanFilter(std::shared_ptr<sfx::SfxDto> record, QObject* parent = nullptr);
  void apply(int16_t* samples, int64_t frames, uint32_t channels) override;

 private:
  float m_pan;
};

}  // namespace qarn::audio
