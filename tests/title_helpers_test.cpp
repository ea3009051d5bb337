// Title helpers: the volume slider, button sounds and the sprite cache; and the
// equipped skin reaching the Main screen.
#include <gtest/gtest.h>

#include "main_screen/MainManager.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "skins/PanelResourceManager.h"
#include "skins/PanelSkinContent.h"
#include "skins/SkinViewManager.h"
#include "tests/support/TitleApp.h"
#include "title/ButtonSoundManager.h"
#include "title/ResourceManager.h"
#include "title/SoundSettingsManager.h"
#include "title/TitleSceneManager.h"

// The default of 0.5 is applied without being stored; the key appears only when the slider moves.
// Reading back with -1, outside the slider's range, would reveal a missing key.
TEST(TitleHelpers, VolumeDefaultsToHalfAndTheSliderStoresEachMove) {
  TitleApp t;
  t.Load();
  Title::SoundSettingsManager* s = t.mgr()->_soundSettingsManager;
  EXPECT_FLOAT_EQ(s->_audioSource->volume, 0.5f);
  EXPECT_FLOAT_EQ(s->_volumeSlider->value, 0.5f);
  EXPECT_FALSE(t.app.store().HasKey("BGMVolumeKey"));
  s->_volumeSlider->SetValue(0.2f);
  EXPECT_FLOAT_EQ(s->_audioSource->volume, 0.2f);
  EXPECT_FLOAT_EQ(t.app.store().GetFloat("BGMVolumeKey", -1), 0.2f);
  // The next start of the screen uses it.
  t.Load();
  // Goes through mgr() again because s belongs to the screen of the first load.
  EXPECT_FLOAT_EQ(t.mgr()->_soundSettingsManager->_audioSource->volume, 0.2f);
  EXPECT_FLOAT_EQ(t.mgr()->_soundSettingsManager->_volumeSlider->value, 0.2f);
}

// The stored 7.5 plays at 1.0, yet loading must not write the clamped value back.
TEST(TitleHelpers, AStoredVolumeOutsideTheRangeIsClampedForPlayOnly) {
  TitleApp t;
  t.app.store().SetFloat("BGMVolumeKey", 7.5f);
  t.Load();
  EXPECT_FLOAT_EQ(t.mgr()->_soundSettingsManager->_audioSource->volume, 1.0f);
  EXPECT_FLOAT_EQ(t.app.store().GetFloat("BGMVolumeKey", 0), 7.5f);
}

TEST(TitleHelpers, ButtonSoundsOverlapAndAnUnknownIdPlaysNothing) {
  TitleApp t;
  t.Load();
  Title::ButtonSoundManager* b = t.mgr()->_buttonSoundManager;
  // No frame passes between the two calls, so the second sound starts without waiting for the
  // first. Ids 4 and -1 then leave both the count and the last clip alone.
  b->PlaySE(2);
  b->PlaySE(3);
  EXPECT_EQ(b->_audioSource->oneShotsPlayed, 2);
  EXPECT_EQ(b->_audioSource->lastOneShot, "se_gacha_get");
  b->PlaySE(4);
  b->PlaySE(-1);
  EXPECT_EQ(b->_audioSource->oneShotsPlayed, 2);
}

// Replaces the loader with a counting one. Four requests for two paths must cause two loads, which
// means that a failed lookup is remembered just like a found sprite.
TEST(TitleHelpers, SpriteCacheLoadsEachPathOnce) {
  TitleApp t;
  t.Load();
  Title::ResourceManager& rm = Title::ResourceManager::Of(t.app);
  // Of() has to return the same object for one app, both here and after the screen is loaded
  // again.
  EXPECT_EQ(&rm, &Title::ResourceManager::Of(t.app));
  int loads = 0;
  rm.loader = [&](const std::string& p) -> std::optional<std::string> {
    ++loads;
    return p == "missing" ? std::nullopt : std::optional<std::string>(p);
  };
  EXPECT_EQ(rm.LoadSprite("logo_tile"), std::optional<std::string>("logo_tile"));
  EXPECT_EQ(rm.LoadSprite("logo_tile"), std::optional<std::string>("logo_tile"));
  EXPECT_EQ(rm.LoadSprite("missing"), std::nullopt);
  EXPECT_EQ(rm.LoadSprite("missing"), std::nullopt);
  EXPECT_EQ(loads, 2);
  // Survives the screen.
  t.Load();
  EXPECT_EQ(&rm, &Title::ResourceManager::Of(t.app));
}

TEST(TitleHelpers, SpriteCacheRefusesPathsThatLeaveTheAssetFolder) {
  TitleApp t;
  t.Load();
  Title::ResourceManager& rm = Title::ResourceManager::Of(t.app);
  // A path that climbs out and an absolute one both answer with nullopt, just as a missing sprite
  // does.
  EXPECT_EQ(rm.LoadSprite("../../etc/passwd"), std::nullopt);
  EXPECT_EQ(rm.LoadSprite("/etc/passwd"), std::nullopt);
}

// Follows a skin from the click in the Title screen's list to the sprite that Main uses, with the
// real Main screen registered.
TEST(TitleHelpers, TheEquippedSkinDrawsTheNextMainScreen) {
  TitleApp t({.realMain = true});
  t.app.store().SetInt("TutorialPlayKey", 1);
  // Entries 0 and 3 are set in this list, and entry 3 is the one equipped below. The tutorial key
  // above lets START go to Main without the movie.
  t.app.store().SetString("PanelGetList", "1,0,0,1");
  t.Load();
  t.Settle();
  SkinViewManager* svm = t.mgr()->_skinViewManager;
  t.mgr()->_skinButton->Click();
  // Gives the skin view time to open before its button is used.
  t.Step(35);
  svm->_skinContentList[3]->_button->Click();
  t.mgr()->_startButton->Click();
  ASSERT_TRUE(t.StepUntil([&] { return t.app.CurrentScreen() == "Main"; }, 40));
  // Main gets two frames to set itself up before its panel resources are looked up.
  t.Step(2);
  auto* prm = t.app.FindOfType<PanelResourceManager>();
  ASSERT_NE(prm, nullptr);
  EXPECT_EQ(prm->PanelID(), 3);
  EXPECT_EQ(prm->GetPlayerSprite(), "panel_skin_3");
}
