/*
 * Stands in for a real effect player so that tests can watch what the manager asks of it without
 * producing sound. Only Play and Stop change its state; the setters and fades are ignored, so
 * Volume() and SfxData() keep reporting the record given at construction.
 */
#pragma once
// An effect player that records plays and is "playing" from Play until Stop.

#include <string>

#include "sfx/sfx_dto.h"
#include "sfx/sfx_player_interface.h"

namespace qarn::test {

using audio::sfx::SfxDto;

// Playing from Play until Stop.
class FakePlayer : public audio::SfxPlayerInterface {
 public:
  explicit FakePlayer(SfxDto record) : m_record(std::move(record)) {}
  void Play(double) override {
    // Counts every call, even while already playing, so a test can tell repeated starts from one.
    ++plays;
    m_done = false;
  }
  void Stop(bool) override { Stop(); }
  void Stop() override { m_done = true; }
  void SetOutputDevice(const wchar_t*) override {}
  void SetVolume(float) override {}
  float Volume() override { return m_record.volume(); }
  void SetReverb(float) override {}
  void SetPan(float) override {}
  void SetSfxPath(const std::string&) override {}
  void ReplaceSfxData(const SfxDto&) override {}
  float GetDuration() override { return 1; }
  void FadeTo(float, uint32_t) override {}
  bool Done() override { return m_done; }
  void WaitUntilDone() override {}
  bool PlaysSameSfx(const SfxDto& other) override { return m_record == other; }
  const SfxDto& SfxData() const override { return m_record; }

  int plays = 0;

 private:
  SfxDto m_record;
  bool m_done = true;
};

}  // namespace qarn::test
