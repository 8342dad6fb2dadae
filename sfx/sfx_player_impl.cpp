#include "sfx/sfx_player_impl.h"

#include <chrono>
#include <cmath>
#include <iostream>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QEventLoop>
#include <QMediaDevices>
#include <QMetaObject>
#include <QTimer>

#include "kit/cout_buffer.h"
#include "platform/audio_devices/output_devices.h"
#include "sfx/sfx_audio_stream.h"
#include "sfx/sfx_exceptions.h"

namespace qarn::audio {
namespace {

// Beyond the server's buffer: two of its 20 ms periods.
constexpr int kDrainMarginMs = 40;

}  // namespace

// What other threads may reach of one running playback. The context object, loop
// and stream live on the playback's thread; they are reached only by posting to
// the context while it is set, under the mutex, and the playback clears them
// before it destroys them.
struct SfxPlayerImpl::Playback {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
  bool suspended = false;
  // A fade that ends the playback was asked for: no later fade but another such may
  // supersede it (a fade-in that comes after a stop must not cancel the stop).
  bool stopping = false;
  uint64_t fadeGeneration = 0;
  float volume = 0.0f;
  QObject* context = nullptr;
  QEventLoop* loop = nullptr;
  SfxAudioStream* stream = nullptr;
  std::weak_ptr<QAudioSink> sink;

  // Runs `call` on the playback's thread, unless the playback has ended.
  template <typename Call>
  void Post(Call call) {
    std::scoped_lock lock(mutex);
    if (context != nullptr && !ended) {
      QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
    }
  }

  void SetVolume(float value) {
    std::weak_ptr<QAudioSink> weak;
    {
      std::scoped_lock lock(mutex);
      volume = value;
      weak = sink;
    }
    Post([weak, value] {
      if (auto locked = weak.lock()) {
        locked->setVolume(value);
      }
    });
  }

  // Ends the playback: its event loop quits and waiting fades wake.
  void End() {
    {
      std::scoped_lock lock(mutex);
      if (ended) {
        return;
      }
      if (context != nullptr && loop != nullptr) {
        QEventLoop* target = loop;
        QMetaObject::invokeMethod(
            context, [target] { target->quit(); }, Qt::QueuedConnection);
      }
      ended = true;
    }
    changed.notify_all();
  }
};

SfxPlayerImpl::SfxPlayerImpl(sfx::SfxDto record, std::shared_ptr<QThreadPool> playbackPool,
                             std::shared_ptr<QThreadPool> stopPool, QObject* parent)
    : QObject(parent),
      m_record(std::make_shared<sfx::SfxDto>(std::move(record))),
      m_playbackPool(std::move(playbackPool)),
      m_stopPool(std::move(stopPool)) {}

SfxPlayerImpl::~SfxPlayerImpl() {
  m_shuttingDown = true;
  for (const auto& playback : Playbacks_()) {
    UrgentStop_(playback);
  }
  WaitUntilDone();
  // Fade tasks hold the playbacks, not the player, but they emit through it.
  if (m_stopPool) {
    m_stopPool->waitForDone();
  }
}

void SfxPlayerImpl::TellFinished_(const sfx::SfxDto& record, uint64_t playback) {
  // Playbacks of one player end on threads of their own, often at once (an urgent stop
  // ends them all): one end is told at a time, so a listener connected directly never
  // runs twice at once.
  std::scoped_lock lock(m_finishedMutex);
  if (playback > m_lastEndTold.load()) {
    m_lastEndTold = playback;
  }
  emit sfxFinished(QString::fromStdString(record.eventId()), playback);
}

bool SfxPlayerImpl::WaitForStopTasks(int msecs) { return !m_stopPool || m_stopPool->waitForDone(msecs); }

std::shared_ptr<sfx::SfxDto> SfxPlayerImpl::Record_() const {
  std::scoped_lock lock(m_mutex);
  return std::make_shared<sfx::SfxDto>(*m_record);
}

std::vector<std::shared_ptr<SfxPlayerImpl::Playback>> SfxPlayerImpl::Playbacks_() const {
  std::scoped_lock lock(m_mutex);
  return m_playbacks;
}

void SfxPlayerImpl::Play(double start) {
  ++m_activePlaybacks;
  const uint64_t playback = ++m_playbacksAsked;
  const uint64_t generation = m_stopGeneration.load();
  m_playbackPool->start([this, start, generation, playback] { StartPlayer(start, generation, playback); });
}

void SfxPlayerImpl::Stop(bool isUrgent) {
  ++m_stopGeneration;
  emit cancelSfx(isUrgent);
  for (const auto& playback : Playbacks_()) {
    if (isUrgent) {
      UrgentStop_(playback);
    } else {
      FadeOut(playback);
    }
  }
}

void SfxPlayerImpl::SetOutputDevice(const wchar_t* deviceId) {
  if (QMediaDevices::audioOutputs().isEmpty()) {
    throw SfxException("No audio devices found");
  }
  std::scoped_lock lock(m_mutex);
  m_deviceId = platform::FromWideId(deviceId);
  m_loggedMissingDevice = false;
}

std::string SfxPlayerImpl::OutputDeviceId() const {
  std::scoped_lock lock(m_mutex);
  return m_deviceId;
}

void SfxPlayerImpl::SetVolume(float volume) {
  {
    std::scoped_lock lock(m_mutex);
    m_record->setVolume(volume);
  }
  // A running playback takes the level at once, in place of a fade still stepping
  // (stepped fades of callers are made of such calls); one that is stopping keeps
  // fading out.
  for (const auto& playback : Playbacks_()) {
    {
      std::scoped_lock lock(playback->mutex);
      if (playback->ended || playback->stopping) {
        continue;
      }
      ++playback->fadeGeneration;
      playback->suspended = false;
    }
    playback->changed.notify_all();
    playback->SetVolume(volume);
  }
}

float SfxPlayerImpl::Volume() {
  std::scoped_lock lock(m_mutex);
  return m_record->volume();
}

void SfxPlayerImpl::SetReverb(float reverb) {
  std::scoped_lock lock(m_mutex);
  m_record->setReverb(reverb);
}

void SfxPlayerImpl::SetPan(float pan) {
  std::scoped_lock lock(m_mutex);
  m_record->setPan(pan);
}

void SfxPlayerImpl::SetSfxPath(const std::string& path) {
  std::scoped_lock lock(m_mutex);
  m_record->setEffectPath(path);
}

void SfxPlayerImpl::ReplaceSfxData(const sfx::SfxDto& other) {
  std::scoped_lock lock(m_mutex);
  m_record->setName(other.name());
  m_record->setEventId(other.eventId());
  m_record->setVolume(other.volume());
  m_record->setPan(other.pan());
  m_record->setReverb(other.reverb());
  m_record->setEffectPath(other.effectPath());
  m_record->setFadeIn(other.fadeIn());
  m_record->setFadeOut(other.fadeOut());
  m_record->setRepeats(other.repeats());
  m_record->setType(other.type());
  m_record->setOutputPath(other.outputPath());
  m_record->setEffectId(other.effectId());
  m_record->setEffectIdIndex(other.effectIdIndex());
}

float SfxPlayerImpl::GetDuration() {
  std::scoped_lock lock(m_mutex);
  // Read when asked: a source still loading reports its length once it is ready.
  return m_source ? m_source->Duration() : -1.0f;
}

void SfxPlayerImpl::FadeTo(float volume, uint32_t milliseconds) {
  emit fadeRequested(volume, milliseconds, false);
  for (const auto& playback : Playbacks_()) {
    RequestFade_(playback, volume, milliseconds, false);
  }
}

bool SfxPlayerImpl::Done() { return m_activePlaybacks.load() == 0; }

void SfxPlayerImpl::WaitUntilDone() {
  std::unique_lock lock(m_mutex);
  m_doneChanged.wait(lock, [this] { return m_activePlaybacks.load() == 0; });
}

bool SfxPlayerImpl::PlaysSameSfx(const sfx::SfxDto& other) {
  std::scoped_lock lock(m_mutex);
  return *m_record == other;
}

const sfx::SfxDto& SfxPlayerImpl::SfxData() const { return *m_record; }

void SfxPlayerImpl::SetFile(std::shared_ptr<SfxFileInterface> source) {
  SfxFileInterface* raw = source.get();
  {
    std::scoped_lock lock(m_mutex);
    m_sharedSource = std::move(source);
  }
  SetFile(raw);
}

void SfxPlayerImpl::Retire() {
  m_shuttingDown = true;
  Stop(true);
}

void SfxPlayerImpl::SetFile(SfxFileInterface* source) {
  std::scoped_lock lock(m_mutex);
  if (m_sharedSource.get() != source) {
    m_sharedSource.reset();
  }
  m_source = source;
  if (source != nullptr) {
    m_record->setEffectPath(source->Path());
  }
}

void SfxPlayerImpl::SetPosition(double fraction) {
  emit jumpToPosition(fraction);
  for (const auto& playback : Playbacks_()) {
    std::scoped_lock lock(playback->mutex);
    if (playback->stream != nullptr && !playback->ended) {
      // The stream serialises position moves with its reads.
      playback->stream->setPosition(fraction);
    }
  }
}

void SfxPlayerImpl::Restart() {
  emit restartRequested();
  for (const auto& playback : Playbacks_()) {
    RequestFade_(playback, 0.0f, 0, true);
  }
}

void SfxPlayerImpl::FadeIn(const std::shared_ptr<Playback>& playback) {
  const auto record = Record_();
  RequestFade_(playback, record->volume(), record->fadeIn(), false);
}

void SfxPlayerImpl::FadeOut(const std::shared_ptr<Playback>& playback) {
  const auto record = Record_();
  RequestFade_(playback, 0.0f, record->fadeOut(), true);
}

void SfxPlayerImpl::UrgentStop_(const std::shared_ptr<Playback>& playback) {
  {
    std::scoped_lock lock(playback->mutex);
    ++playback->fadeGeneration;
  }
  playback->SetVolume(0.0f);
  playback->End();
}

void SfxPlayerImpl::RequestFade_(const std::shared_ptr<Playback>& playback, float target, uint32_t milliseconds,
                                 bool stopAfterFade) {
  uint64_t generation = 0;
  {
    std::scoped_lock lock(playback->mutex);
    if (playback->ended || (playback->stopping && !stopAfterFade)) {
      return;
    }
    // Supersedes the fade that is stepping; it stops where it is.
    generation = ++playback->fadeGeneration;
    playback->stopping = playback->stopping || stopAfterFade;
    playback->suspended = false;
  }
  playback->changed.notify_all();
  m_stopPool->start([this, playback, generation, target, milliseconds, stopAfterFade] {
    FadeTo_(playback, generation, target, milliseconds, stopAfterFade);
  });
}

void SfxPlayerImpl::FadeTo_(std::shared_ptr<Playback> playback, uint64_t generation, float target,
                            uint32_t milliseconds, bool stopAfterFade) {
  using Clock = std::chrono::steady_clock;
  const uint32_t steps = milliseconds / kFadeStepMs;
  float v = 0.0f;
  {
    std::scoped_lock lock(playback->mutex);
    v = playback->volume == 0.0f ? kFadeFloor : playback->volume;
  }
  if (steps == 0) {
    // Too short for a step: the target at once.
    {
      std::scoped_lock lock(playback->mutex);
      if (playback->ended || playback->fadeGeneration != generation) {
        return;
      }
    }
    playback->SetVolume(target);
  } else {
    const double ratio = std::exp(std::log(std::max(kFadeFloor, target) / v) / steps);
    auto deadline = Clock::now();
    for (uint32_t k = 0; k < steps; ++k) {
      float current = 0.0f;
      {
        std::unique_lock lock(playback->mutex);
        playback->changed.wait(
            lock, [&] { return !playback->suspended || playback->ended || playback->fadeGeneration != generation; });
        if (playback->ended || playback->fadeGeneration != generation) {
          return;
        }
        current = playback->volume;
      }
      float next = static_cast<float>(ratio * v);
      next = current > target ? std::max(kFadeFloor, next) : std::min(target, next);
      v = next;
      playback->SetVolume(v);
      // Absolute deadlines, so the ramp's length does not drift with scheduling.
      deadline += std::chrono::milliseconds(kFadeStepMs);
      std::unique_lock lock(playback->mutex);
      if (playback->changed.wait_until(lock, deadline,
                                       [&] { return playback->ended || playback->fadeGeneration != generation; })) {
        return;
      }
    }
  }
  if (stopAfterFade) {
    {
      std::scoped_lock lock(playback->mutex);
      if (playback->ended || playback->fadeGeneration != generation) {
        return;
      }
    }
    // The playback's own thread tells its end, once the loop this ends has returned.
    playback->End();
  }
}

void SfxPlayerImpl::StartPlayer(double start, uint64_t stopGeneration, uint64_t number) {
  auto playback = std::make_shared<Playback>();
  const auto record = Record_();
  SfxFileInterface* source = nullptr;
  // Keeps a shared sound alive for the whole playback, whatever the owner drops.
  std::shared_ptr<SfxFileInterface> keepSource;
  std::string deviceId;
  {
    std::scoped_lock lock(m_mutex);
    source = m_source;
    keepSource = m_sharedSource;
    deviceId = m_deviceId;
    m_playbacks.push_back(playback);
  }
  // The last touch of the player: once Done() it may be destroyed, so the waiters are
  // woken while the lock is still held (the destructor takes that lock first).
  auto finish = [&] {
    std::scoped_lock lock(m_mutex);
    std::erase(m_playbacks, playback);
    --m_activePlaybacks;
    m_doneChanged.notify_all();
  };
  if (m_shuttingDown || stopGeneration != m_stopGeneration.load()) {
    // Stopped before it began: it ends like a playback that played.
    if (!m_shuttingDown) {
      TellFinished_(*record, number);
    }
    finish();
    return;
  }

  // Told once, on every way out: a listener waits for each playback's end.
  bool told = false;
  // What it had set up is gone with it: requests from other threads no longer reach it.
  const auto markEnded = [&playback] {
    {
      std::scoped_lock lock(playback->mutex);
      playback->ended = true;
      playback->context = nullptr;
      playback->loop = nullptr;
      playback->stream = nullptr;
    }
    playback->changed.notify_all();
  };
  try {
    SfxAudioStream stream(record, source);
    // The sound may still be decoding: wait for it here, on the pool thread.
    const SfxFileInterface* sound = stream.source();
    while (!sound->WaitUntilSettled(std::chrono::milliseconds(50))) {
      std::scoped_lock lock(playback->mutex);
      if (playback->ended) {
        break;
      }
    }
    bool ended = false;
    {
      std::scoped_lock lock(playback->mutex);
      ended = playback->ended;
    }
    if (ended || !sound->IsReady()) {
      if (sound->IsFailed()) {
        kit::WriteErrorLine("Sound effect cannot play: " + sound->ErrorText());
      }
      told = true;
      TellFinished_(*record, number);
      finish();
      return;
    }

    stream.open(QIODevice::ReadOnly);
    if (start > 2.220446049250313e-16 && start < 0.9900000000000002) {
      stream.setPosition(start);
    }

    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!deviceId.empty()) {
      if (auto found = platform::FindOutputDevice(deviceId)) {
        device = *found;
      } else if (!m_loggedMissingDevice.exchange(true)) {
        std::cout << "Audio output \"" << deviceId << "\" is not present; effect \"" << record->name()
                  << "\" plays on the default output." << std::endl;
      }
    }
    QAudioFormat format = device.preferredFormat();
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelCount(static_cast<int>(sound->ChannelCount()));
    format.setSampleRate(static_cast<int>(sound->SampleRate()));

    QEventLoop loop;
    QObject context;
    auto sink = std::make_shared<QAudioSink>(device, format);
    // A fade-in too short for one step starts at the effect's volume.
    const bool fadesIn = record->fadeIn() >= kFadeStepMs && record->fadeIn() < stream.duration() * 1000.0;
    const float initial = fadesIn ? 0.0f : record->volume();
    sink->setVolume(initial);

    // Idle at the end of the data: the server still holds up to one buffer of it,
    // and stopping the sink drops that, so the playback ends once it has played.
    QTimer drain;
    drain.setSingleShot(true);
    connect(&drain, &QTimer::timeout, &loop, &QEventLoop::quit);
    QAudioSink* rawSink = sink.get();
    connect(sink.get(), &QAudioSink::stateChanged, &context, [&loop, &drain, &stream, rawSink](QAudio::State state) {
      if (state == QAudio::ActiveState) {
        // The sink reports Active again after an empty read; only new data cancels the drain.
        if (stream.bytesAvailable() > 0) {
          drain.stop();
        }
      } else if (state == QAudio::IdleState) {
        // An underrun with data left is not the end; the sink resumes on its next pull.
        if (drain.isActive() || stream.bytesAvailable() > 0) {
          return;
        }
        const qint64 bufferedUs = rawSink->format().durationForBytes(static_cast<qint32>(rawSink->bufferSize()));
        drain.start(static_cast<int>(bufferedUs / 1000) + kDrainMarginMs);
      } else {
        loop.quit();
      }
    });
    // The sink does not always report Idle again at the end: an underrun with data
    // left leaves it Idle, and it then pulls the rest without a state change. So the
    // end of the data is also watched here.
    QTimer endWatch;
    endWatch.setInterval(kDrainMarginMs);
    connect(&endWatch, &QTimer::timeout, &context, [&drain, &stream, rawSink] {
      if (drain.isActive() || !stream.Finished()) {
        return;
      }
      const qint64 bufferedUs = rawSink->format().durationForBytes(static_cast<qint32>(rawSink->bufferSize()));
      drain.start(static_cast<int>(bufferedUs / 1000) + kDrainMarginMs);
    });
    connect(
        &stream, &SfxAudioStream::progressChanged, &context, [this](double value) { emit progress(value); },
        Qt::DirectConnection);
    float startVolume = initial;
    {
      std::scoped_lock lock(playback->mutex);
      if (playback->stopping) {
        // A stop asked before the sink existed: its fade-out goes on from where it is.
        startVolume = playback->volume;
      } else {
        playback->volume = initial;
      }
      playback->context = &context;
      playback->loop = &loop;
      playback->stream = &stream;
      playback->sink = sink;
      ended = playback->ended;
    }
    if (startVolume != initial) {
      sink->setVolume(startVolume);
    }
    if (!ended) {
      sink->start(&stream);
      if (sink->state() != QAudio::StoppedState) {
        FadeIn(playback);
        endWatch.start();
        loop.exec();
        endWatch.stop();
      } else {
        kit::WriteErrorLine("Sound effect \"" + record->name() + "\" cannot open its audio output (error " +
                           std::to_string(static_cast<int>(sink->error())) + ")");
      }
    }
    markEnded();
    told = true;
    TellFinished_(*record, number);
    sink->stop();
    stream.close();
    sink->disconnect();
    sink.reset();
  } catch (const std::exception& error) {
    kit::WriteErrorLine(std::string("Sound effect playback failed: ") + error.what());
    markEnded();
    if (!told) {
      TellFinished_(*record, number);
    }
  }
  finish();
}

}  // namespace qarn::audio
