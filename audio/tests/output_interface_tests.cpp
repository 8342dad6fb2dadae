/*
 * Checks the volume arithmetic, where the product is main times fade and setting it adjusts main,
 * and the answers an output inherits when it overrides neither volume nor device methods. The
 * first test carries one VolumeFactors value through a chain of With calls, so each expectation
 * depends on the steps before it.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "audio/audio_sample_output_interface.h"
#include "audio/volume_type.h"

namespace qarn_audio {
namespace {

TEST(VolumeFactors, EachTypeAddressesItsFactor) {
  VolumeFactors factors;
  EXPECT_EQ(factors.Get(VolumeType::Product), 1.0);

  factors = factors.With(0.25, VolumeType::Fade);
  factors = factors.With(0.5, VolumeType::Product);  // keeps the fade: main = 0.5 / 0.25
  EXPECT_EQ(factors.Get(VolumeType::Main), 2.0);
  EXPECT_EQ(factors.Get(VolumeType::Fade), 0.25);
  EXPECT_EQ(factors.Get(VolumeType::Product), 0.5);
  EXPECT_EQ(factors.Get(static_cast<VolumeType>(7)), 0.5);  // any other type reads the product

  factors = factors.With(0.8, VolumeType::Main);
  EXPECT_FLOAT_EQ(static_cast<float>(factors.Get(VolumeType::Product)), 0.2f);
  factors = factors.With(0.5, static_cast<VolumeType>(7));  // and sets it
  EXPECT_EQ(factors.Get(VolumeType::Main), 2.0);

  // Faded out completely, a new product cannot show until the fade returns; it must
  // not leave main infinite.
  factors = factors.With(0.0, VolumeType::Fade).With(0.6, VolumeType::Product);
  // Main cannot be found by dividing 0.6 by a fade of 0. The product stays 0 for now, and reading
  // 0.6 once the fade is back at 1 shows that main took the requested value itself.
  EXPECT_EQ(factors.Get(VolumeType::Product), 0.0);
  factors = factors.With(1.0, VolumeType::Fade);
  EXPECT_FLOAT_EQ(static_cast<float>(factors.Get(VolumeType::Product)), 0.6f);
}

// An output that offers only what every output must.
class BareOutput : public AudioSampleOutputInterface {
 public:
  void FillOutputBuffers() override {}
  long long GetElapsedSampleCount() const override { return 0; }
  unsigned int GetSampleRateHz() const override { return 44100; }
  bool GetOutputShouldRun() const override { return false; }
  void Pause() override {}
  void ResetOutput() override {}
  void Start() override {}
  bool Stop(bool) override { return true; }
  // Hands out a reference, so the flag has to be a member that outlives the call.
  kit::Flag& SetAndRetrieveSeekFlag() override { return m_seek; }
  void PrepareForExit() override {}
  bool GetOutputIsRunning() const override { return false; }
  bool IsCompatibleWithContent(const AudioSampleContent&, std::string&) const override { return true; }
  unsigned char GetChannelCount() const override { return 2; }
  unsigned char GetBitsPerChannel() const override { return 16; }
  unsigned char GetBytesPerSample() const override { return 4; }

 private:
  kit::Flag m_seek{"seek"};
};

TEST(AudioSampleOutputInterface, DefaultsOfAnOutputWithoutVolumeOrDevices) {
  BareOutput output;
  // BareOutput overrides none of the methods called through this reference, so the base class
  // answers. SetVolume returns false for a volume it does not take, and GetVolume still reads 1.0
  // after 0.5 was asked for.
  AudioSampleOutputInterface& base = output;
  EXPECT_FALSE(base.SetVolume(0.5));
  EXPECT_FALSE(base.SetVolume(0.5, VolumeType::Fade));
  EXPECT_EQ(base.GetVolume(), 1.0);
  EXPECT_EQ(base.GetVolume(VolumeType::Product), 1.0);
  try {
    base.SetOutputDeviceByUid("some-device");
    ADD_FAILURE() << "moved";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Not Implemented.");
  }
}

}  // namespace
}  // namespace qarn_audio
