/*
 * Hands player calls on to one owned proxy, made in the constructor and reached through Proxy_,
 * which checks that it is still there.
 */
#include "sfx/sfx_player.h"

#include "sfx/sfx_exceptions.h"
#include "sfx/sfx_player_proxy.h"

namespace qarn::audio {

SfxPlayer::SfxPlayer(const sfx::SfxDto& record) : m_proxy(std::make_unique<SfxPlayerProxy>(record)) {}
// Moving takes the proxy along and leaves the source without one, so a later player call on the
// source throws SfxException.
SfxPlayer::SfxPlayer(SfxPlayer&& other) noexcept = default;
SfxPlayer& SfxPlayer::operator=(SfxPlayer&& other) noexcept = default;
SfxPlayer::~SfxPlayer() = default;

// Being const protects the pointer but not the proxy it points to, which lets SfxData share this
// check with the calls that change the player.
SfxPlayerInterface& SfxPlayer::Proxy_() const {
  if (!m_proxy) {
    throw SfxException("No SFX Implementation Available");
  }
  return *m_proxy;
}

// Play(12.5) reaches the proxy as Play(0.0).
void SfxPlayer::Play(double) { Proxy_().Play(0.0); }
void SfxPlayer::Stop(bool urgent) { Proxy_().Stop(urgent); }
void SfxPlayer::Stop() { Proxy_().Stop(); }
void SfxPlayer::SetOutputDevice(const wchar_t* deviceId) { Proxy_().SetOutputDevice(deviceId); }
void SfxPlayer::SetVolume(float volume) { Proxy_().SetVolume(volume); }
float SfxPlayer::Volume() { return Proxy_().Volume(); }
void SfxPlayer::SetReverb(float reverb) { Proxy_().SetReverb(reverb); }
void SfxPlayer::SetPan(float pan) { Proxy_().SetPan(pan); }
void SfxPlayer::SetSfxPath(const std::string& path) { Proxy_().SetSfxPath(path); }
void SfxPlayer::ReplaceSfxData(const sfx::SfxDto& other) { Proxy_().ReplaceSfxData(other); }
float SfxPlayer::GetDuration() { return Proxy_().GetDuration(); }
void SfxPlayer::FadeTo(float volume, uint32_t milliseconds) { Proxy_().FadeTo(volume, milliseconds); }
bool SfxPlayer::Done() { return Proxy_().Done(); }
void SfxPlayer::WaitUntilDone() { Proxy_().WaitUntilDone(); }
bool SfxPlayer::PlaysSameSfx(const sfx::SfxDto& other) { return Proxy_().PlaysSameSfx(other); }
const sfx::SfxDto& SfxPlayer::SfxData() const { return Proxy_().SfxData(); }

namespace sfx {
// The result may be deleted through the interface pointer, since the interface's destructor is
// virtual.
SfxPlayerInterface* GetSfxPlayer(const SfxDto& record) { return new SfxPlayer(record); }
}  // namespace sfx

}  // namespace qarn::audio
