#pragma once
// The audio output over the looping sound-buffer device of platform/dsound: three
// 100 ms segments fed by two threads (AudioSampleOutputQueue), in the content's
// format. The backend is chosen by QARN_AUDIO_BACKEND (ALSA, null or WAV capture).
//
// Only stereo 16-bit content can be played; other formats are refused at
// construction with QARNAudioError.

#include <memory>
#include <mutex>
#include <string>

#include "audio/audio_sample_content.h"
#include "audio/audio_sample_output.h"
#include "audio/audio_sample_output_queue.h"
#include "audio/volume_type.h"

namespace qarn_audio {

class AudioSampleOutputImpl : public AudioSampleOutput {
 public:
  // On the backend QARN_AUDIO_BACKEND names, on the device the endpoint id names (the
  // default when it is empty or names none).
  AudioSampleOutputImpl(const AudioSampleContent& content, AudioPlayerOutputInterface& player, const char* endpointId);
  // On the device `openDevice` opens (tests: a buffer paced by a manual clock), able
  // to move to the `endpoints`.
  AudioSampleOutputImpl(const AudioSampleContent& content, AudioPlayerOutputInterface& player,
                        const AudioSampleOutputQueue::DeviceOpener& openDevice,
                        AudioSampleOutputQueue::Endpoints endpoints = {});
  // Stops a running output and waits for it, then ends both threads.
  ~AudioSampleOutputImpl() override;

  // Ends the fill and notify threads and joins them; afterwards the output neither
  // fills nor starts. Call it holding no lock that a fill or a stop notice takes.
  void ExitThreads();

  unsigned int GetSampleRateHz() const override { return m_sampleRateHz; }
  unsigned char GetChannelCount() const override { return m_channels; }
  unsigned char GetBitsPerChannel() const override { return m_bits; }
  unsigned char GetBytesPerSample() const override { return static_cast<unsigned char>(m_channels * m_bits / 8); }

  // Refuses a value that is not finite or is negative, and a product above 1 (the
  // device's ceiling is 0 dB). Products below -100 dB play as silence.
  bool SetVolume(double value, VolumeType type) override;
  bool SetVolume(double value) override { return SetVolume(value, VolumeType::Main); }
  double GetVolume(VolumeType type) override;
  double GetVolume() override { return GetVolume(VolumeType::Main); }
  // Looks the endpoint up by its id (the default when it is empty or names none),
  // says which in one line ("Selected Device: ...") and plays there from the next
  // start; a running output keeps its device until it stops or pauses.
  void SetOutputDeviceByUid(const char* endpointId) override;
  // The id of the endpoint playing now.
  std::string CurrentEndpoint() const { return m_queue->CurrentEndpoint(); }

  // The device volume for a product of the factors, in hundredths of a dB.
  static long DeviceVolumeFor(double product);

 protected:
  long long GetElapsedSampleCountImpl() const override;
  void DoOutputEnqueueBuffer(QarnAudioBuffer& buffer) override;
  void DoOutputFillBuffers() override;
  void DoOutputPause() override;
  void DoOutputReset() override;
  void DoOutputStart() override;
  void StopAudioOutputQueue(bool immediately) override;

 private:
  friend class AudioSampleOutputQueue;
  struct SystemDevices;
  AudioSampleOutputImpl(const AudioSampleContent& content, AudioPlayerOutputInterface& player, SystemDevices devices);

  const unsigned int m_sampleRateHz;
  const unsigned char m_channels;
  const unsigned char m_bits;
  std::mutex m_volumeMutex;
  VolumeFactors m_volume;
  std::unique_ptr<AudioSampleOutputQueue> m_queue;
};

}  // namespace qarn_audio
