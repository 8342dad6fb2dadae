#pragma once
// An effect player whose calls travel as signals to the controller's thread. Made on
// any thread; the constructor returns once the controller has made the player behind
// it. Queries wait at most SfxPlayerControllerImpl::AnswerTimeout() for the answer.

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "sfx/sfx_dto.h"
#include "sfx/sfx_player_interface.h"

namespace qarn::audio {

using AudioDeviceType = const wchar_t*;

class SfxPlayerProxy : public QObject, public SfxPlayerInterface {
  Q_OBJECT

 public:
  explicit SfxPlayerProxy(sfx::SfxDto record, QObject* parent = nullptr);
  // The controller's player outlives the proxy until the next reload.
  ~SfxPlayerProxy() override;

  std::uint64_t Id() const { return m_id; }

  void Play(double start) override;
  void Stop(bool urgent) override;
  void Stop() override;
  void SetOutputDevice(const wchar_t* deviceId) override;
  void SetVolume(float volume) override;
  float Volume() override;
  void SetReverb(float reverb) override;
  void SetPan(float pan) override;
  void SetSfxPath(const std::string& path) override;
  void ReplaceSfxData(const sfx::SfxDto& other) override;
  float GetDuration() override;
  void FadeTo(float volume, uint32_t milliseconds) override;
  bool Done() override;
  // Polls Done() on the calling thread, so the controller's thread never blocks.
  void WaitUntilDone() override;
  bool PlaysSameSfx(const sfx::SfxDto& other) override;
  // A copy of the controller's record, kept by the proxy until the next call.
  const sfx::SfxDto& SfxData() const override;

 signals:
  void createSfxPlayerImpl(qarn::audio::SfxPlayerProxy* proxy, qulonglong id, qarn::audio::sfx::SfxDto sfx,
                           std::shared_ptr<std::promise<void>> playerCreated);
  void playSfx(qulonglong id);
  void stopSfx(qulonglong id, bool isUrgent = false);
  void getDuration(qulonglong id, std::shared_ptr<std::promise<float>> promise);
  void setOutputDevice(qulonglong id, qarn::audio::AudioDeviceType val);
  void setVolume(qulonglong id, float val);
  void volume(qulonglong id, std::shared_ptr<std::promise<float>> promise);
  void setReverb(qulonglong id, float val);
  void setPan(qulonglong id, float val);
  void setSfxPath(qulonglong id, std::string path);
  void done(qulonglong id, std::shared_ptr<std::promise<bool>> promise);
  void waitUntilDone(qulonglong id);
  void playsSameSfx(qulonglong id, qarn::audio::sfx::SfxDto sfx, std::shared_ptr<std::promise<bool>> promise);
  void sfxData(qulonglong id, std::shared_ptr<std::promise<qarn::audio::sfx::SfxDto>> promise);
  void replaceSfxData(qulonglong id, qarn::audio::sfx::SfxDto sfx);
  void fadeRequested(qulonglong id, double volume, uint duration);
  void released(qulonglong id);

 private:
  template <typename T, typename Emit>
  T Ask_(Emit emitRequest) const;

  std::uint64_t m_id;
  mutable std::optional<sfx::SfxDto> m_record;
};

}  // namespace qarn::audio
