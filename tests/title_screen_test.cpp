// The Title screen: start-up state, the first-run tutorial rule, light mode,
// the rate label, reloading the screen, the back key and the hand-over of the
// debug flag and the room password to the Main screen; the language button
// and the version label.
#include <gtest/gtest.h>

#include "common/Version.h"
#include "main_screen/FadeManager.h"
#include "common/LocalText.h"
#include "main_screen/MainManager.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "skins/SkinViewManager.h"
#include "tests/support/TitleApp.h"
#include "title/ExtraSettings.h"
#include "title/LogoPanel.h"
#include "title/MovieManager.h"
#include "title/PasswordInputView.h"
#include "main_screen/SceneContainer.h"
#include "title/TitleSceneManager.h"

using Title::TitleSceneManager;

namespace {

// The knob slides by its anchoredPosition, so the position checks read the handle's rect rather
// than the handle image.
lf::UiRect* KnobRect(TitleSceneManager* m) { return m->_lightModeButtonHandle->node().Get<lf::UiRect>(); }
lf::Image* Track(TitleSceneManager* m) { return m->_lightModeButton->node().Get<lf::Image>(); }

// Looks only at the direct children of the root, so a node of the same name deeper in the tree is
// not counted.
int CountNodes(lf::App& app, const std::string& name) {
  int n = 0;
  for (auto& c : app.Root().Children()) n += c->Name() == name;
  return n;
}

}  // namespace

// With no LightModeKey or PlayerRateKey stored by the test, the screen has to fall back to its
// defaults. The flag reads the other way round from the label: _lightModeFlg true means the
// post-process effects are on, which the label shows as light mode "OFF" with the knob on the left
// at -22.9.
TEST(TitleScreen, FirstRunStartsWithEffectsOnAndThePlainRating) {
  TitleApp t;
  t.Load();
  t.Settle();
  TitleSceneManager* m = t.mgr();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->_lightModeFlg);
  EXPECT_TRUE(m->_postProcessLayer->on);
  EXPECT_TRUE(m->_postProcessVolume->on);
  EXPECT_EQ(m->_lightModeText->text, "OFF");
  EXPECT_EQ(m->_lightModeText->align, lf::TextAlign::MiddleRight);
  EXPECT_FLOAT_EQ(KnobRect(m)->anchoredPosition.x, -22.9f);
  EXPECT_EQ(m->_lightModeButtonHandle->color, (lf::Color{1, 1, 1, 1}));
  EXPECT_EQ(Track(m)->color, (lf::Color{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(m->_rateText->text, "1500");
  // Until the tutorial has been played, the replay button is hidden and the debug start button
  // refuses presses. The test that stores TutorialPlayKey = 1 checks the opposite of both.
  EXPECT_FALSE(m->_tutorialButton->node().ActiveSelf());
  EXPECT_FALSE(m->_startButtonDebug->interactable);
}

TEST(TitleScreen, FirstRunStartPlaysTheTutorialAndOnlyItsEndStartsTheGame) {
  // The clip is cut to 2 so that a whole showing fits in few steps: the 60 steps below reach its
  // middle, and the wait of up to 120 more leaves room for the rest.
  TitleApp t({.clipLength = 2});
  t.Load();
  t.Settle();
  TitleSceneManager* m = t.mgr();
  t.Tap(m->_startButton);
  lf::VideoPlayer* video = m->_movieManager->_videoPlayer;
  ASSERT_TRUE(t.StepUntil([&] { return video->IsPlaying(); }, 60));
  // Halfway through the clip nothing is stored and the screen stays.
  t.Step(60);
  EXPECT_EQ(t.app.store().GetInt("TutorialPlayKey", 0), 0);
  // GetInt with a default of 0 gives the same answer for an absent key and a stored 0, so HasKey
  // is needed to prove that nothing was written.
  EXPECT_FALSE(t.app.store().HasKey("TutorialPlayKey"));
  EXPECT_TRUE(m->_startButton->interactable);
  ASSERT_TRUE(t.StepUntil([&] { return !video->IsPlaying(); }, 120));
  // One more frame gives the movie's end action time to run after the player has stopped; the
  // stored key and the disabled buttons come from that action.
  t.Step();
  EXPECT_EQ(t.app.store().GetInt("TutorialPlayKey", 0), 1);
  EXPECT_FALSE(m->_startButton->interactable);
  EXPECT_FALSE(m->_startButtonDebug->interactable);
  EXPECT_EQ(t.mainLoads, 0);  // the fade to Main runs first
  EXPECT_TRUE(t.StepUntil([&] { return t.mainLoads == 1; }, 40));
}

TEST(TitleScreen, AfterTheTutorialTheStartButtonStartsDirectly) {
  TitleApp t;
  // The stored 1 marks the tutorial as played, which is the only difference in set-up from the
  // first-run test.
  t.app.store().SetInt("TutorialPlayKey", 1);
  t.Load();
  t.Settle();
  TitleSceneManager* m = t.mgr();
  EXPECT_TRUE(m->_tutorialButton->node().ActiveSelf());
  EXPECT_TRUE(m->_startButtonDebug->interactable);
  t.Tap(m->_startButton);
  EXPECT_FALSE(m->_startButton->interactable);
  EXPECT_FALSE(m->_startButtonDebug->interactable);
  // The same press that opened the movie on a first run must leave the player idle here.
  EXPECT_FALSE(m->_movieManager->_videoPlayer->IsPlaying());
  // A full fade is 20 frames of 0.05.
  EXPECT_TRUE(t.StepUntil([&] { return t.mainLoads == 1; }, 25));
}

TEST(TitleScreen, LightModeStoresAtThePressAndChangesTheLookAtTheEnd) {
  TitleApp t;
  // A stored 0 means effects off, so the screen comes up with light mode "ON": flag false, knob on
  // the right at 22.9 and the magenta colours.
  t.app.store().SetInt("LightModeKey", 0);
  t.Load();
  t.Settle();
  TitleSceneManager* m = t.mgr();
  EXPECT_FALSE(m->_lightModeFlg);
  EXPECT_FALSE(m->_postProcessLayer->on);
  EXPECT_EQ(m->_lightModeText->text, "ON");
  EXPECT_EQ(m->_lightModeText->align, lf::TextAlign::MiddleLeft);
  EXPECT_FLOAT_EQ(KnobRect(m)->anchoredPosition.x, 22.9f);
  EXPECT_EQ(m->_lightModeButtonHandle->color, (lf::Color{1, 0, 1, 1}));
  EXPECT_EQ(Track(m)->color, (lf::Color{0.8f, 0, 0.8f, 0.8f}));

  m->_lightModeButton->Click();
  // Effects and store at once; the look waits for the knob.
  EXPECT_TRUE(m->_postProcessLayer->on);
  EXPECT_TRUE(m->_postProcessVolume->on);
  EXPECT_EQ(t.app.store().GetInt("LightModeKey", -1), 1);
  EXPECT_EQ(m->_lightModeText->text, "ON");
  // Six frames are enough for the knob to leave 22.9 but not to reach -22.9, so both strict
  // comparisons below hold only while it is moving.
  t.Step(6);
  const float midX = KnobRect(m)->anchoredPosition.x;
  EXPECT_LT(midX, 22.9f);
  EXPECT_GT(midX, -22.9f);
  // A second press while the knob moves changes nothing and stores nothing.
  m->_lightModeButton->Click();
  // Had the second press been taken, the flag would be back to false and the store back to 0.
  EXPECT_TRUE(m->_lightModeFlg);
  EXPECT_EQ(t.app.store().GetInt("LightModeKey", -1), 1);
  // With the 6 frames above this makes 26 since the press, by which time the routine has ended and
  // the label, alignment and colours have switched.
  t.Step(20);
  EXPECT_FALSE(m->_lightModeRoutine.Running());
  EXPECT_EQ(m->_lightModeText->text, "OFF");
  EXPECT_EQ(m->_lightModeText->align, lf::TextAlign::MiddleRight);
  EXPECT_FLOAT_EQ(KnobRect(m)->anchoredPosition.x, -22.9f);
  EXPECT_FLOAT_EQ(m->_lightModeButtonHandle->node().localEuler.z, 180.0f);
  EXPECT_EQ(Track(m)->color, (lf::Color{0.5f, 0.5f, 0.5f, 1}));

  // And back: stored 0, knob turned back to 0 degrees.
  m->_lightModeButton->Click();
  t.Step(25);
  EXPECT_EQ(t.app.store().GetInt("LightModeKey", -1), 0);
  EXPECT_FALSE(m->_postProcessVolume->on);
  EXPECT_FLOAT_EQ(m->_lightModeButtonHandle->node().localEuler.z, 0.0f);
  EXPECT_EQ(m->_lightModeText->text, "ON");
}

TEST(TitleScreen, RateLabelShowsTheStoredTextVerbatim) {
  TitleApp t;
  // The leading space, the leading zero and the trailing letter would each be lost if the text
  // went through a number on its way to the label.
  t.app.store().SetString("PlayerRateKey", " 01485x");
  t.Load();
  EXPECT_EQ(t.mgr()->_rateText->text, " 01485x");
}

TEST(TitleScreen, LogoTilesPlayOnceTheLogoHasPlayedThrough) {
  TitleApp t;
  t.Load();
  TitleSceneManager* m = t.mgr();
  ASSERT_FALSE(m->_logoPanelList.empty());
  lf::Animator* tile = m->_logoPanelList.front()->_animator;
  // Through the 20-frame fade the logo has not started.
  t.Step(15);
  // An empty state name means the animator has not been told to play anything. At frame 15 the
  // 20-frame fade is still running.
  EXPECT_TRUE(m->_logoAnimator->StateName().empty());
  ASSERT_TRUE(t.StepUntil([&] { return m->_logoAnimator->IsState("TitleAnimation"); }, 20));
  EXPECT_TRUE(tile->StateName().empty());
  ASSERT_TRUE(t.StepUntil([&] { return tile->IsState("LogoPanel"); }, 120));
  // A normalized time of 1 is one full pass of the logo animation, so the tiles cannot have
  // started before it ended.
  EXPECT_GE(m->_logoAnimator->NormalizedTime(), 1.0f);
  // No step is taken after the first tile was seen playing, so this also proves that the tiles
  // start in the same frame.
  for (auto* p : m->_logoPanelList) EXPECT_TRUE(p->_animator->IsState("LogoPanel"));
}

// Both objects outlive a screen change, so a Title that made new ones on each load would collect
// duplicates. The nodes are counted by name under the root and the containers also by type, which
// would catch one under another name.
TEST(TitleScreen, ReloadingReusesTheContainerAndTheTapObject) {
  TitleApp t;
  t.Load();
  t.Step(5);
  t.Load();
  t.Step(5);
  EXPECT_EQ(CountNodes(t.app, "SceneContainer"), 1);
  EXPECT_EQ(CountNodes(t.app, "TapManager(Clone)"), 1);
  EXPECT_EQ(t.app.FindAllOfType<Title::SceneContainer>().size(), 1u);
}

TEST(TitleScreen, BackKeyQuitsAtOnceEvenWithAViewOpen) {
  TitleApp t;
  t.Load();
  t.Settle();
  t.mgr()->_menuButton->Click();
  // The menu has been opened and given a few frames, so a back key that merely closed the open
  // view would fail the check below.
  t.Step(5);
  t.app.input().PressBack();
  t.Step();
  EXPECT_TRUE(t.app.Quitting());
}

TEST(TitleScreen, PrivacyPolicyOpensTheBundledPageByDefault) {
  // rfind with position 0 can match only at the very start of the string, so this is a starts-with
  // test.
  EXPECT_EQ(TitleSceneManager::PrivacyPolicyUrl().rfind("file://", 0), 0u);
  // Only the tail of the path is fixed; the folder in front of it depends on where the game is
  // installed.
  EXPECT_NE(TitleSceneManager::PrivacyPolicyUrl().find("/share/linefront/privacy-policy.html"), std::string::npos);
}

// --- hand-over into the Main screen --------------------------------------------

TEST(TitleHandOver, PasswordReachesMainAndIsNeverLogged) {
  // realMain brings up the real Main screen, so there is a MainManager whose password and debug
  // flag can be read.
  TitleApp t({.realMain = true});
  t.app.store().SetInt("TutorialPlayKey", 1);
  t.Load();
  t.Settle();
  TitleSceneManager* m = t.mgr();
  m->_startButtonDebug->Click();
  // The view fades in at 0.05 a frame, so 20 frames take it from 0 to 1; 40 leaves a margin.
  t.Step(40);
  Title::PasswordInputView* pv = m->_passwordView;
  EXPECT_TRUE(pv->_textInputField->masked);
  pv->_textInputField->SetText("tea party 7");
  pv->_executeButton->Click();
  pv->_executeButton->Click();  // a second press does not start twice
  // One container belongs to the Title itself and one was spawned by ExecutePassword. A third
  // would mean that the second press had been taken.
  EXPECT_EQ(t.app.FindAllOfType<Title::SceneContainer>().size(), 2u);
  ASSERT_TRUE(t.StepUntil([&] { return t.app.CurrentScreen() == "Main"; }, 40));
  t.Step(2);
  MainManager* mm = t.app.FindOfType<MainManager>();
  ASSERT_NE(mm, nullptr);
  EXPECT_EQ(mm->RoomPassword(), "tea party 7");
  EXPECT_FALSE(mm->_debugFlg);
  // Searching for part of the password also catches a line that holds it cut short.
  for (const auto& line : t.app.log().Lines()) EXPECT_EQ(line.find("tea party"), std::string::npos) << line;
}

TEST(TitleHandOver, StartButtonIsARandomMatchAfterARoomMatch) {
  TitleApp t({.realMain = true});
  t.app.store().SetInt("TutorialPlayKey", 1);
  // Left over from a room match and a debug retry.
  lf::Node* n = t.app.NewNode("SceneContainer");
  auto* old = n->Add<Title::SceneContainer>();
  // The container is kept before the Title loads, so the Title finds it in place with the old
  // password and debug flag still set.
  t.app.KeepAcrossScreens(n);
  old->SetPassword("room");
  old->SetDebugFlg(true);
  t.app.LoadScreenNow("Title");
  t.Settle();
  t.mgr()->_startButton->Click();
  ASSERT_TRUE(t.StepUntil([&] { return t.app.CurrentScreen() == "Main"; }, 40));
  t.Step(2);
  MainManager* mm = t.app.FindOfType<MainManager>();
  ASSERT_NE(mm, nullptr);
  // The plain start button has to clear both left-over values; either one surviving would turn the
  // random match into a room match or a debug match.
  EXPECT_EQ(mm->RoomPassword(), "");
  EXPECT_FALSE(mm->_debugFlg);
}

TEST(TitleHandOver, RetryContainerIsTheOneTheNextTitleWritesTo) {
  TitleApp t;
  t.app.store().SetInt("TutorialPlayKey", 1);
  t.Load();
  t.Step(5);
  // A retry from a debug match leaves a newer container behind.
  lf::Node* n = t.app.Spawn(t.mgr()->SceneContainer(), nullptr);
  t.app.KeepAcrossScreens(n);
  auto* retry = n->Get<Title::SceneContainer>();
  retry->SetDebugFlg(true);
  t.Load();
  t.Settle();
  // Two containers exist at this point, the one from the first load and the spawned one. The Title
  // must adopt the newer, or its writes would miss the container holding the debug flag.
  EXPECT_EQ(t.mgr()->Container(), retry);
  t.mgr()->_startButton->Click();
  // No frame passes after the click, so the flag is cleared at the press itself and not at the end
  // of the fade.
  EXPECT_FALSE(retry->DebugFlg());
}

TEST(TitleHandOver, CommandLineDebugStartGoesThroughTheContainer) {
  TitleApp t({.realMain = true, .args = {{"debug-start", "1"}, {"password", "cli room"}}});
  // Nothing is tapped and no TutorialPlayKey is stored: the arguments alone start the match and
  // skip the tutorial.
  t.Load();
  ASSERT_TRUE(t.StepUntil([&] { return t.app.CurrentScreen() == "Main"; }, 40));
  t.Step(2);
  MainManager* mm = t.app.FindOfType<MainManager>();
  ASSERT_NE(mm, nullptr);
  EXPECT_TRUE(mm->_debugFlg);
  EXPECT_EQ(mm->RoomPassword(), "cli room");
  // Back on the Title screen the arguments do not start a second match by themselves.
  t.app.LoadScreenNow("Title");
  // The first start took at most 40 frames, so 60 would be enough for a second one to show.
  t.Step(60);
  EXPECT_EQ(t.app.CurrentScreen(), "Title");
}

namespace {

// Gives null when the node is missing, so callers assert the pointer before they read the text.
lf::Text* LabelNamed(lf::App& app, const std::string& name) {
  lf::Node* n = app.FindNode(name);
  return n ? n->Get<lf::Text>() : nullptr;
}

}  // namespace

// The language button names what it does, and the Title's own texts follow it
// at once; the texts of the game's rules (the light-mode label) stay as they are.
TEST(TitleLanguage, TheButtonSaysLanguageAndTheTitleChangesWithIt) {
  TitleApp t;
  t.app.store().SetInt("TutorialPlayKey", 1);
  t.Load();
  t.Settle();
  auto* extra = t.app.FindOfType<Title::ExtraSettings>();
  ASSERT_NE(extra, nullptr);
  lf::Text* rate = LabelNamed(t.app, "RateCaption");
  lf::Text* light = LabelNamed(t.app, "LightModeCaption");
  ASSERT_TRUE(rate && light);
  SkinViewManager* skins = t.mgr()->_skinViewManager;
  struct Look { const char* button; const char* rate; const char* light; const char* points; const char* patterns; };
  const Look ja{"LANGUAGE: 日本語", "レート", "ライトモード", "ポイント: 0", "模様: オフ"};
  const Look en{"LANGUAGE: English", "RATE", "LIGHT MODE", "Points: 0", "PATTERNS: OFF"};
  // Each pass checks the look first and presses afterwards. The presses go Japanese to English,
  // back to Japanese and to English again, so the loop ends in English, which the label check at
  // the end of this test relies on.
  for (const Look* want : {&ja, &en, &ja}) {
    EXPECT_EQ(extra->_languageText->text, want->button);
    EXPECT_EQ(rate->text, want->rate);
    EXPECT_EQ(light->text, want->light);
    EXPECT_EQ(skins->_gachaPointText->text, want->points);
    EXPECT_EQ(extra->_colorBlindText->text, want->patterns);
    EXPECT_EQ(t.mgr()->_lightModeText->text, "OFF");
    t.Tap(extra->_languageButton);
    t.Step();
  }
  EXPECT_EQ(t.app.store().GetString("LanguageKey", ""), "en");  // three presses from Japanese
  // Every text the Title added is there in both languages, and they differ.
  auto all = t.app.FindAllOfType<LocalText>();
  // Without a lower bound the loop below would pass on an empty list.
  EXPECT_GT(all.size(), 20u);
  for (LocalText* l : all) {
    EXPECT_FALSE(l->_english.empty());
    EXPECT_FALSE(l->_japanese.empty());
    EXPECT_NE(l->_english, l->_japanese) << l->_english;
    EXPECT_EQ(l->_text->text, l->_english);
  }
}

TEST(TitleScreen, TheVersionLabelIsTheBuildsVersion) {
  TitleApp t;
  t.Load();
  t.Settle();
  lf::Text* version = LabelNamed(t.app, "Version");
  ASSERT_NE(version, nullptr);
  // Comparing with the build's constant keeps the test valid when the version number changes.
  EXPECT_EQ(version->text, std::string("v") + lf::kVersion);
}
