/*
 * Turns each player call into a signal carrying the proxy's id. The constructor registers through
 * the mediator and blocks until its promise is fulfilled. Setters emit and return without an
 * answer, while queries go through Ask_, which sends a promise along and blocks on its future in
 * Await.
 */
#include "sfx/sfx_player_proxy.h"

#include <chrono>
#include <thread>

#include "sfx/sfx_exceptions.h"
#include "sfx/sfx_player_connection_mediator.h"
#include "sfx/sfx_player_controller_impl.h"

namespace qarn::audio {
namespace {

constexpr auto kDonePoll = std::chrono::milliseconds(100);

template <typename T>
T Await(std::future<T>& answer) {
  if (answer.wait_for(SfxPlayerControllerImpl::AnswerTimeout()) != std::future_status::ready) {
    throw SfxException("Sound effect controller did not answer");
  }
  // Rethrows whatever the answering side stored, and throws std::future_error if the promise was
  // destroyed unanswered, so callers can meet more than SfxException.
  return answer.get();
}

}  // namespace

SfxPlayerProxy::SfxPlayerProxy(sfx::SfxDto record, QObject* parent)
    : QObject(parent), m_id(SfxPlayerControllerImpl::NextPlayerId()) {
  // A queued connection can copy the record to another thread only if its type is registered.
  qRegisterMetaType<sfx::SfxDto>();
  SfxPlayerConnectionMediator* mediator = SfxPlayerConnectionMediator::instance();
  auto created = std::make_shared<std::promise<void>>();
  std::future<void> answer = created->get_future();
  // Connected before the emit, or the request would reach nobody. If the wait then throws,
  // construction fails and the destructor never emits released.
  connect(this, &SfxPlayerProxy::createSfxPlayerImpl, mediator, &SfxPlayerConnectionMediator::registerSfxPlayerProxy);
  emit createSfxPlayerImpl(this, m_id, record, std::move(created));
  Await(answer);
}

SfxPlayerProxy::~SfxPlayerProxy() { emit released(m_id); }

// The promise is shared because signal arguments must be copyable. After a timeout the receiver's
// copy stays valid, so a late answer is simply dropped.
template <typename T, typename Emit>
T SfxPlayerProxy::Ask_(Emit emitRequest) const {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> answer = promise->get_future();
  emitRequest(std::move(promise));
  return Await(answer);
}

void SfxPlayerProxy::Play(double) { emit playSfx(m_id); }
void SfxPlayerProxy::Stop(bool urgent) { emit stopSfx(m_id, urgent); }
void SfxPlayerProxy::Stop() { emit stopSfx(m_id, false); }
void SfxPlayerProxy::SetOutputDevice(const wchar_t* deviceId) { emit setOutputDevice(m_id, deviceId); }
void SfxPlayerProxy::SetVolume(float value) { emit setVolume(m_id, value); }
void SfxPlayerProxy::SetReverb(float value) { emit setReverb(m_id, value); }
void SfxPlayerProxy::SetPan(float value) { emit setPan(m_id, value); }
void SfxPlayerProxy::SetSfxPath(const std::string& path) { emit setSfxPath(m_id, path); }
void SfxPlayerProxy::ReplaceSfxData(const sfx::SfxDto& other) { emit replaceSfxData(m_id, other); }
void SfxPlayerProxy::FadeTo(float value, uint32_t milliseconds) { emit fadeRequested(m_id, value, milliseconds); }

float SfxPlayerProxy::Volume() {
  return Ask_<float>([this](auto promise) { emit volume(m_id, std::move(promise)); });
}

float SfxPlayerProxy::GetDuration() {
  return Ask_<float>([this](auto promise) { emit getDuration(m_id, std::move(promise)); });
}

bool SfxPlayerProxy::Done() {
  return Ask_<bool>([this](auto promise) { emit done(m_id, std::move(promise)); });
}

// No overall limit applies, but each Done() has its own deadline, so a silent controller ends the
// wait with an exception.
void SfxPlayerProxy::WaitUntilDone() {
  emit waitUntilDone(m_id);
  while (!Done()) {
    std::this_thread::sleep_for(kDonePoll);
  }
}

bool SfxPlayerProxy::PlaysSameSfx(const sfx::SfxDto& other) {
  return Ask_<bool>([this, &other](auto promise) { emit playsSameSfx(m_id, other, std::move(promise)); });
}

const sfx::SfxDto& SfxPlayerProxy::SfxData() const {
  auto* self = const_cast<SfxPlayerProxy*>(this);
  // Overwrites the same storage, so a reference from an earlier call shows the new contents.
  m_record = Ask_<sfx::SfxDto>([self](auto promise) { emit self->sfxData(self->m_id, std::move(promise)); });
  return *m_record;
}

}  // namespace qarn::audio
