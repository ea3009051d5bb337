// SDL_mixer sound on SDL's dummy audio device (it mixes without a sound
// card), the silent fall-backs, and the headless install.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/App.h"
#include "platform/DataDir.h"
#include "platform/AssetNames.h"
#include "platform/media/MediaBackends.h"
#include "platform/media/MixerAudio.h"
#include "tests/support/MediaDisplay.h"

LF_MEDIA_LEAK_SUPPRESSIONS()

namespace {

const std::string kAssets = lf::AssetDir();

// SDL picks its audio driver from the environment, so a test must call UseDriver before it opens
// audio. TearDown clears the variable to keep the choice from reaching the next test, and each
// test gets its own log, so counts start at zero.
class MediaAudio : public ::testing::Test {
 protected:
  void UseDriver(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }
  void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }
  lf::Log log{"audio-test", false};
};

TEST_F(MediaAudio, OneShotsOverlapAndMusicLoops) {
  UseDriver("dummy");
  auto audio = lf::MixerAudio::Open(log, kAssets);
  ASSERT_NE(audio, nullptr) << "the dummy driver always opens";
  EXPECT_GE(audio->Channels(), 32);
  audio->PlayOneShot(lf::assets::SoundEffect(5), 1.0f);
  // The same clip again must take a second channel rather than restart the first; the count of 3
  // below needs all three still sounding.
  audio->PlayOneShot(lf::assets::SoundEffect(5), 0.5f);
  audio->PlayOneShot(lf::assets::SoundEffect(8), 0.2f);
  EXPECT_EQ(audio->PlayingChannels(), 3) << "each one-shot gets a channel of its own";
  audio->PlayMusic(std::string(lf::assets::kBgmTitle), 0.5f, true);
  EXPECT_TRUE(audio->MusicPlaying());
  audio->SetMusicVolume(0.1f);
  audio->StopMusic();
  EXPECT_FALSE(audio->MusicPlaying());
}

TEST_F(MediaAudio, ChannelsGrowWhenAllAreBusy) {
  UseDriver("dummy");
  auto audio = lf::MixerAudio::Open(log, kAssets);
  ASSERT_NE(audio, nullptr);
  const int start = audio->Channels();
  // The title tune is long enough to keep every channel busy while the loop runs. With 32 channels
  // at the start, 37 plays must all sound, so the last five force growth.
  for (int i = 0; i < start + 5; ++i) audio->PlayOneShot(std::string(lf::assets::kBgmTitle), 0.1f);
  EXPECT_GT(audio->Channels(), start);
  EXPECT_EQ(audio->PlayingChannels(), start + 5);
}

TEST_F(MediaAudio, MissingClipsAndUnsafeNamesPlayNothingAndLogOnce) {
  UseDriver("dummy");
  auto audio = lf::MixerAudio::Open(log, kAssets);
  ASSERT_NE(audio, nullptr);
  // Three rounds, so a count of 1 below proves that repeats of a name add no further line.
  for (int i = 0; i < 3; ++i) {
    audio->PlayOneShot("no_such_clip", 1);
    // A name that climbs out of the asset folder must be reported just like a missing clip.
    audio->PlayOneShot("../assets/se_0", 1);
    audio->PlayMusic("no_such_music", 1, true);
  }
  EXPECT_EQ(audio->PlayingChannels(), 0);
  EXPECT_FALSE(audio->MusicPlaying());
  EXPECT_EQ(log.Count("missing sound \"no_such_clip\""), 1);
  EXPECT_EQ(log.Count("missing sound \"../assets/se_0\""), 1);
  EXPECT_EQ(log.Count("missing music \"no_such_music\""), 1);
}

TEST_F(MediaAudio, NoDeviceMeansSilenceWithOneLine) {
  // SDL knows no driver of this name, so opening fails and the caller gets null instead of an
  // object.
  UseDriver("no_such_driver");
  EXPECT_EQ(lf::MixerAudio::Open(log, kAssets), nullptr);
  EXPECT_EQ(log.Count("sound is off"), 1);
}

TEST_F(MediaAudio, HeadlessInstallsSilenceLengthOnlyVideoAndNoRenderer) {
  lf::AppOptions o;
  o.logToStderr = false;
  lf::App app(o);
  lf::MediaOptions m;
  m.headless = true;
  ASSERT_TRUE(lf::InstallMediaBackends(app, m));
  EXPECT_EQ(app.renderer(), nullptr);
  ASSERT_NE(app.video(), nullptr);
  EXPECT_FALSE(app.video()->DecodesFrames());
  EXPECT_EQ(app.log().Count("sound is off"), 1);
  // Callers use audio() without a null check, so silence has to be an object that accepts the
  // call.
  app.audio().PlayOneShot("se_0", 1);  // silence, no crash
}

}  // namespace
