/*
 * Binds the platform-neutral output to a queue over a looping sound buffer. The constructors
 * settle backend and endpoint, check the format and build the queue; after that the base class's
 * hooks become short calls on that queue, with resets, pauses and stops differing in the arguments
 * or the call used. Volume is kept as factors whose product is converted to the device's scale.
 * Shutdown runs in a fixed order: stop, disable filling, then end the queue's threads.
 */
#include "audio/audio_sample_output_impl.h"

#include <cmath>

#include "audio/audio_errors.h"
#include "audio/qarn_audio_buffer_impl.h"
#include "kit/cout_buffer.h"
#include "kit/format.h"
#include "platform/dsound/open_sound_buffer.h"

namespace qarn_audio {

namespace {

// Evaluated before the queue is constructed, so refused content throws before the queue can open a
// device.
qarn::dsound::WaveFormat FormatOf(const AudioSampleContent& content) {
  // Fills write stereo 16-bit frames; any other frame would run past the segments.
  if (content.GetBitsPerChannel() != 16) {
    throw QARNAudioError(kit::format("Output expected %d bits per channel but content has %d bits per channel.", 16,
                                     static_cast<int>(content.GetBitsPerChannel())));
  }
  if (content.GetChannelCount() != 2) {
    throw QARNAudioError(kit::format("Output expected %d audio channels but content has %d channels.", 2,
                                     static_cast<int>(content.GetChannelCount())));
  }
  if (content.GetSampleRateHz() < 10) {
    throw QARNAudioError(kit::format("Output expected sample rate %0.1f kHz but content is %0.1f kHz.", 44.1,
                                     content.GetSampleRateHz() / 1000.0));
  }
  qarn::dsound::WaveFormat format;
  format.sampleRateHz = content.GetSampleRateHz();
  format.channels = 2;
  format.bitsPerSample = 16;
  return format;
}

}  // namespace

// The backend QARN_AUDIO_BACKEND names, on the endpoint an id chose.
struct AudioSampleOutputImpl::SystemDevices {
  explicit SystemDevices(const char* endpointId) {
    const qarn::dsound::BackendChoice base = qarn::dsound::EnvironmentChoice();
    std::string id = qarn::dsound::DefaultEndpointId(base);
    // A null or empty id skips the lookup and keeps the backend's default endpoint.
    if (endpointId != nullptr && *endpointId != '\0') {
      id = qarn::dsound::ChooseEndpoint(qarn::dsound::ListEndpoints(base), endpointId).id;
    }
    const qarn::dsound::BackendChoice choice = qarn::dsound::OnEndpoint(base, id);
    // The lambdas capture by value because they outlive this object, which is a temporary of the
    // constructor call. This one is tied to the endpoint chosen now, while endpoints.open takes
    // the endpoint on each call, which lets the queue move later.
    opener = [choice](const qarn::dsound::WaveFormat& format, uint32_t bytes) {
      return qarn::dsound::OpenSoundBuffer(format, bytes, choice);
    };
    endpoints.current = id;
    endpoints.list = [base] { return qarn::dsound::ListEndpoints(base); };
    endpoints.open = [base](const qarn::dsound::WaveFormat& format, const std::string& chosen) {
      return qarn::dsound::OpenBackend(format, qarn::dsound::OnEndpoint(base, chosen));
    };
  }
  AudioSampleOutputQueue::DeviceOpener opener;
  AudioSampleOutputQueue::Endpoints endpoints;
};

AudioSampleOutputImpl::AudioSampleOutputImpl(const AudioSampleContent& content, AudioPlayerOutputInterface& player,
                                             const char* endpointId)
    : AudioSampleOutputImpl(content, player, SystemDevices(endpointId)) {}

AudioSampleOutputImpl::AudioSampleOutputImpl(const AudioSampleContent& content, AudioPlayerOutputInterface& player,
                                             SystemDevices devices)
    : AudioSampleOutputImpl(content, player, devices.opener, std::move(devices.endpoints)) {}

AudioSampleOutputImpl::AudioSampleOutputImpl(const AudioSampleContent& content, AudioPlayerOutputInterface& player,
                                             const AudioSampleOutputQueue::DeviceOpener& openDevice,
                                             AudioSampleOutputQueue::Endpoints endpoints)
    : AudioSampleOutput(player),
      m_sampleRateHz(content.GetSampleRateHz()),
      m_channels(static_cast<unsigned char>(content.GetChannelCount())),
      m_bits(content.GetBitsPerChannel()) {
  // Built in the body, after the base class and the format fields are ready, because the queue
  // receives a reference to this object.
  m_queue = std::make_unique<AudioSampleOutputQueue>(*this, FormatOf(content), openDevice, std::move(endpoints));
}

AudioSampleOutputImpl::~AudioSampleOutputImpl() {
  // Has to happen in this destructor: in the base class's destructor the device hooks would no
  // longer resolve to this class. The stop comes first, while the queue's threads still run.
  if (GetOutputIsRunning()) {
    Stop(true);
  }
  ExitThreads();
}

void AudioSampleOutputImpl::ExitThreads() {
  // Filling is disabled before the threads are ended, so a fill in progress gives up at its next
  // CanRun_ test.
  PrepareForExit();
  m_queue->ExitThreads();
}

long AudioSampleOutputImpl::DeviceVolumeFor(double product) {
  // Written as a negated comparison so that NaN takes this branch too, along with zero and
  // negative products.
  if (!(product > 0.0)) {
    return qarn::dsound::kVolumeMin;
  }
  // 20 * log10 gives decibels, and the factor 100 hundredths of them: 1.0 gives 0, and 0.5 gives
  // -602.06, cut to -602.
  const double hundredths = std::trunc(std::log10(product) * 20.0 * 100.0);
  if (hundredths < static_cast<double>(qarn::dsound::kVolumeMin)) {
    return qarn::dsound::kVolumeMin;
  }
  // Above 0 dB stays above, so the device refuses it.
  return hundredths > 1e6 ? 1000000 : static_cast<long>(hundredths);
}

bool AudioSampleOutputImpl::SetVolume(double value, VolumeType type) {
  // A NaN or negative factor would be kept and silence the output for good.
  if (!std::isfinite(value) || value < 0.0) {
    return false;
  }
  // Held across the device call, so two threads setting different factors cannot overwrite each
  // other's change.
  std::scoped_lock lock(m_volumeMutex);
  const VolumeFactors next = m_volume.With(value, type);
  // Finite factors can still overflow when multiplied, as 1e200 * 1e200 does.
  if (!std::isfinite(next.Product())) {
    return false;
  }
  // The device is asked first and the factors are stored only if it accepts, so a refused value
  // leaves GetVolume unchanged.
  if (!m_queue->SetDeviceVolume(DeviceVolumeFor(next.Product()))) {
    return false;
  }
  m_volume = next;
  return true;
}

double AudioSampleOutputImpl::GetVolume(VolumeType type) {
  std::scoped_lock lock(m_volumeMutex);
  return m_volume.Get(type);
}

void AudioSampleOutputImpl::SetOutputDeviceByUid(const char* endpointId) {
  const std::string name = m_queue->SelectEndpoint(endpointId != nullptr ? endpointId : "");
  kit::CoutBuffer() << "Selected Device: " << name << kit::endl;
}

long long AudioSampleOutputImpl::GetElapsedSampleCountImpl() const { return m_queue->GetElapsedFrames(); }

void AudioSampleOutputImpl::DoOutputEnqueueBuffer(QarnAudioBuffer& buffer) {
  // The samples already lie in the buffer's memory, so only the segment number is passed on. The
  // cast requires each buffer that reaches this hook to be a QarnAudioBufferImpl.
  m_queue->SetLastEnqueuedSegment(static_cast<QarnAudioBufferImpl&>(buffer).GetSegmentNumber());
}

void AudioSampleOutputImpl::DoOutputFillBuffers() { m_queue->RefillAllWithData(); }

void AudioSampleOutputImpl::DoOutputPause() {
  // A pause on an idle output does nothing. The false arguments set it apart from the reset below,
  // which passes true for both.
  if (GetOutputIsRunning()) {
    m_queue->Stopping(false, false);
  }
}

void AudioSampleOutputImpl::DoOutputReset() { m_queue->Stopping(true, true); }

void AudioSampleOutputImpl::DoOutputStart() { m_queue->Start(); }

void AudioSampleOutputImpl::StopAudioOutputQueue(bool immediately) {
  if (immediately) {
    m_queue->Stopping(true, true);
  } else {
    // Returns without stopping the device: enqueued audio plays out, silence follows, and the stop
    // is completed later through OnActualPlaybackStop.
    m_queue->SetWriteSilence();
  }
}

}  // namespace qarn_audio
