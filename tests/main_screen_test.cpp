// The Main screen as the layout builds it, in one copy with nobody to meet:
// start-up and hand-over, the back key, the popup's views and their rating
// changes, the result view, and the effects made from the layout's templates.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/Const.h"
#include "main_screen/DestroyEffect.h"
#include "main_screen/DestroyParticleManager.h"
#include "main_screen/FadeManager.h"
#include "main_screen/MainLayout.h"
#include "main_screen/MainManager.h"
#include "main_screen/PopupView.h"
#include "main_screen/PushedEffect.h"
#include "main_screen/SoundManager.h"
#include "main_screen/VictoryView.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/RoomService.h"
#include "platform/SettingsStore.h"
#include "tests/support/FakeAds.h"
#include "main_screen/SceneContainer.h"

namespace {

using Common::Const;

// Fixture for one App with an in-memory store and room service and a fake advert service, so a
// test sees nothing left by another. The order matters: write the settings and make the hand-over
// objects first, then call Load, which builds the Main screen and runs its start hooks. From there
// a test drives time itself with Step and StepFrames, at 60 frames to the second.
struct OneCopy : ::testing::Test {
  std::unique_ptr<lf::App> app;
  // Borrowed: SetUp passes ownership to the App, so the pointer is good while app lives.
  FakeAds* ads = nullptr;
  // Set by Load and tied to the screen then built. After another screen load it must be looked up
  // again, as the retry test does.
  MainManager* mm = nullptr;

  void SetUp() override {
    lf::AppOptions o;
    o.logToStderr = false;
    app = std::make_unique<lf::App>(o);
    app->SetStore(lf::SettingsStore::OpenMemory(app->log()));
    app->SetRoomService(lf::MakeMemoryRoomService(lf::MakeMemoryRoomHub(), app->log()));
    auto fake = std::make_unique<FakeAds>();
    // Taken before the move below, which leaves fake empty.
    ads = fake.get();
    app->SetAds(std::move(fake));
    MainLayout::Register(*app);
    // A stand-in Title screen, so that the ways out have somewhere to go.
    app->RegisterScreen("Title", [](lf::App& a) { a.NewNode("TitleStandIn"); });
  }
  lf::SettingsStore& store() { return app->store(); }
  // Makes a hand-over object as the screen before Main would leave it. KeepAcrossScreens lets it
  // outlive the load of Main, where the manager picks it up, so call this before Load. Calling it
  // twice leaves two objects alive.
  Title::SceneContainer* Container(const std::string& password, bool debug) {
    lf::Node* n = app->NewNode("SceneContainer");
    auto* sc = n->Add<Title::SceneContainer>();
    app->KeepAcrossScreens(n);
    sc->SetPassword(password);
    sc->SetDebugFlg(debug);
    return sc;
  }
  // May be called again in one test: the screen is rebuilt and mm moves to the new manager, while
  // the store keeps its values. ASSERT_NE needs a void function and returns from Load alone, not
  // from the test that called it.
  void Load() {
    app->LoadScreenNow("Main");
    mm = app->FindOfType<MainManager>();
    ASSERT_NE(mm, nullptr);
    app->Step();  // start hooks
  }
  // Gives "1500" when no rating was ever stored, so that result alone does not show that something
  // was written.
  std::string Rate() { return store().GetString(Const::PLAYER_RATE_KEY, "1500"); }
  PopupView* popup() { return mm->PopupView(); }
};

// --- start-up ------------------------------------------------------------------------------

TEST_F(OneCopy, LightModeSwitchesBothPostProcessingParts) {
  // The null case has to come first: the loop does not clear the store, so "nothing stored" can be
  // seen just once. A missing value counts as 1, and 2 counts as off, so the test is for exactly 1
  // and not for non-zero.
  struct Case { const char* stored; bool on; } cases[] = {{nullptr, true}, {"1", true}, {"0", false}, {"2", false}};
  for (const Case& c : cases) {
    if (c.stored) store().SetInt(Const::LIGHT_MODE_KEY, std::stoi(c.stored));
    Load();
    EXPECT_EQ(mm->_postProcessLayer->on, c.on) << (c.stored ? c.stored : "none");
    EXPECT_EQ(mm->_postProcessVolume->on, c.on) << (c.stored ? c.stored : "none");
  }
}

TEST_F(OneCopy, TheNewestHandOverObjectWins) {
  Container("secret", false);
  // The two objects differ in both fields, so a mix of old and new would show: taking the first
  // would give "secret" and no debug flag.
  Container("", true);  // e.g. made by a retry after the password match
  Load();
  EXPECT_TRUE(mm->_debugFlg);
  EXPECT_EQ(mm->RoomPassword(), "");
}

TEST_F(OneCopy, PasswordAndDebugFlagComeFromTheHandOver) {
  Container("secret", false);
  Load();
  EXPECT_FALSE(mm->_debugFlg);
  EXPECT_EQ(mm->RoomPassword(), "secret");
}

TEST_F(OneCopy, ScreenFadesInFromBlack) {
  Load();
  lf::Image* cover = mm->FadeManager()->_fadeImage;
  EXPECT_TRUE(cover->enabled);
  app->StepFrames(25);
  EXPECT_FALSE(cover->enabled);
  EXPECT_EQ(cover->color.a, 0.0f);
}

TEST_F(OneCopy, DebugStartCreatesTheMatchOnThe121stFrameAndRequestsAnAdvert) {
  Container("", true);
  // Load is not used here because its extra Step would use up one of the counted frames. The start
  // hooks run in the first of the 120 frames below, and the single Step after them is the 121st.
  app->LoadScreenNow("Main");
  mm = app->FindOfType<MainManager>();
  app->StepFrames(120);
  EXPECT_FALSE(mm->GameCreated());
  EXPECT_TRUE(mm->_matchMakeUI.get() != nullptr);
  EXPECT_TRUE(ads->shown.empty());
  ASSERT_TRUE(app->rooms().InRoom());  // waiting alone in its own room
  app->Step();
  EXPECT_TRUE(mm->GameCreated());
  EXPECT_EQ(ads->shown.size(), 1u);
  ASSERT_TRUE(app->rooms().CurrentRoom().has_value());
  EXPECT_FALSE(app->rooms().CurrentRoom()->isOpen);
  EXPECT_FALSE(app->rooms().CurrentRoom()->isVisible);
  EXPECT_EQ(mm->SoundManager()->_audioSource->lastOneShot, "se_1");
  app->Step();
  EXPECT_EQ(mm->_matchMakeUI.get(), nullptr);  // the waiting text went with the match's start
}

// --- back key and popup ----------------------------------------------------------------------

TEST_F(OneCopy, BackKeyOpensTheLaidOutPopupInTwoFrames) {
  Load();
  const std::string message = popup()->_popupText->text;
  app->input().PressBack();
  app->Step();
  // The fade moves alpha by 0.5 a frame, so it reads 0.5 after one frame and 1.0 after two.
  // Raycasts are blocked from the first of them, while the popup is still half transparent.
  EXPECT_EQ(popup()->_canvasGroup->alpha, 0.5f);
  EXPECT_TRUE(popup()->_canvasGroup->blocksRaycasts);
  app->Step();
  EXPECT_EQ(popup()->_canvasGroup->alpha, 1.0f);
  EXPECT_EQ(popup()->_popupText->text, message);
  EXPECT_TRUE(popup()->_closeButton->node().ActiveSelf());
  // Opening an open popup leaves it open.
  app->input().PressBack();
  // Enough frames for a wrong toggle to show: at 0.5 a frame a closing popup would be at 0 after
  // two.
  app->StepFrames(3);
  EXPECT_EQ(popup()->_canvasGroup->alpha, 1.0f);
}

TEST_F(OneCopy, LeavingDuringMatchmakingCostsNothing) {
  // Differs from the 1500 default, so a rating that was reset shows up as well as one that was
  // charged.
  store().SetString(Const::PLAYER_RATE_KEY, "1490");
  Load();
  ASSERT_TRUE(app->StepUntil([&] { return app->rooms().InRoom(); }, 120));
  app->input().PressBack();
  app->StepFrames(2);
  // The room and the connection are dropped inside the click, before any frame runs; the change to
  // Title takes some frames more and is waited for.
  popup()->_titleButton->Click();
  EXPECT_FALSE(app->rooms().InRoom());
  EXPECT_FALSE(app->rooms().IsConnected());
  ASSERT_TRUE(app->StepUntil([&] { return app->CurrentScreen() == "Title"; }, 30));
  EXPECT_EQ(Rate(), "1490");
}

TEST_F(OneCopy, MenuThenNoClosesInTwoFramesAndStopsTakingClicks) {
  Load();
  const std::string message = popup()->_popupText->text;
  mm->_menuButton->Click();
  EXPECT_EQ(popup()->_titleButtonText->text, "Yes");
  EXPECT_EQ(popup()->_closeButtonText->text, "No");
  EXPECT_EQ(popup()->_popupText->text, message);
  app->StepFrames(2);
  ASSERT_EQ(popup()->_canvasGroup->alpha, 1.0f);
  popup()->_closeButton->Click();
  EXPECT_FALSE(popup()->OpenFlg());
  // The click itself does the first half of the fade, with no Step in between: 1.0 to 0.5 here,
  // then 0.0 after the next frame. The group stays interactable during the fade and must be off
  // one frame after alpha reaches 0.
  EXPECT_EQ(popup()->_canvasGroup->alpha, 0.5f);
  EXPECT_TRUE(popup()->_canvasGroup->interactable);
  app->Step();
  EXPECT_EQ(popup()->_canvasGroup->alpha, 0.0f);
  app->Step();
  EXPECT_FALSE(popup()->_canvasGroup->interactable);
  EXPECT_FALSE(popup()->_canvasGroup->blocksRaycasts);
}

TEST_F(OneCopy, ReopeningWhileClosingEndsOpen) {
  Load();
  popup()->Open();
  app->StepFrames(2);
  popup()->_closeButton->Click();
  // Opens in the same frame as the close, with alpha at 0.5 and the fade-out unfinished. The four
  // frames below give a fade-out that was not cancelled time to hide the popup again.
  popup()->Open();
  app->StepFrames(4);
  EXPECT_EQ(popup()->_canvasGroup->alpha, 1.0f);
  EXPECT_TRUE(popup()->_canvasGroup->interactable);
}

TEST_F(OneCopy, ExitViewCreditsTheWinAtOnceAndItsButtonChargesNothing) {
  store().SetString(Const::PLAYER_RATE_KEY, "1500");
  Load();
  // Setting the view is what books the win: 1500 becomes 1515 and the gacha points go from 0 to 1
  // with no frame run and no button pressed. Calling it is therefore not a mere change of text.
  popup()->SetExitView();
  EXPECT_EQ(Rate(), "1515");
  EXPECT_EQ(store().GetInt(Const::PANEL_GACHA_POINT, 0), 1);
  EXPECT_EQ(popup()->_popupText->text, "相手がルームを\n退出しました。\nあなたの勝利になります。");
  EXPECT_EQ(popup()->_titleButtonText->text, "Title");
  EXPECT_FALSE(popup()->_closeButton->node().ActiveSelf());
  // The menu afterwards only renames the button; it keeps the exit handler.
  popup()->SetTitleMenuView();
  popup()->Open();
  app->StepFrames(2);
  EXPECT_EQ(popup()->_titleButtonText->text, "Yes");
  popup()->_titleButton->Click();
  ASSERT_TRUE(app->StepUntil([&] { return app->CurrentScreen() == "Title"; }, 30));
  // Same values as before the click, so leaving neither books the win again nor takes it back.
  EXPECT_EQ(Rate(), "1515");
  EXPECT_EQ(store().GetInt(Const::PANEL_GACHA_POINT, 0), 1);
}

TEST_F(OneCopy, NetworkErrorViewOnlyLeadsToTitle) {
  Load();
  popup()->SetNetworkErrorView();
  EXPECT_EQ(popup()->_popupText->text, "ネットワーク接続に\n失敗しました。\n通信環境を確認してください。");
  EXPECT_EQ(popup()->_titleButtonText->text, "Title");
  EXPECT_FALSE(popup()->_closeButton->node().ActiveSelf());
  // The view replaces the button's handler instead of adding one. With two listeners a single
  // click would run both.
  EXPECT_EQ(popup()->_titleButton->ListenerCount(), 1u);
  popup()->Open();
  app->StepFrames(2);
  popup()->_titleButton->Click();
  ASSERT_TRUE(app->StepUntil([&] { return app->CurrentScreen() == "Title"; }, 30));
  EXPECT_EQ(Rate(), "1500");
}

TEST_F(OneCopy, ARatingThatIsNotANumberIsReadAs1500) {
  // The last two characters are letters, not zeros. A parser that stops at the first bad character
  // would read 15 and store 30; falling back to 1500 gives 1515.
  store().SetString(Const::PLAYER_RATE_KEY, "15OO");
  // An unrelated key, to show that the fallback leaves the rest of the store alone.
  store().SetString(Const::PLAYER_NAME_KEY, "keep");
  Load();
  popup()->SetExitView();
  EXPECT_EQ(Rate(), "1515");
  EXPECT_EQ(store().GetString(Const::PLAYER_NAME_KEY, ""), "keep");
}

// --- result view --------------------------------------------------------------------------------

TEST_F(OneCopy, ResultButtonsComeAfterOneAndAHalfSeconds) {
  Load();
  VictoryView* vv = mm->VictoryView();
  vv->SetContent("Lose");
  EXPECT_EQ(vv->_victoryText->text, "Lose");
  EXPECT_EQ(vv->_canvasGroup->alpha, 1.0f);
  EXPECT_TRUE(vv->_canvasGroup->blocksRaycasts);
  // One frame short of the 90 that make 1.5 seconds.
  app->StepFrames(89);
  vv->_titleButton->Click();  // still hidden: the press does nothing
  // Does two jobs: it passes the 90th frame, where the buttons appear, and gives a press that was
  // wrongly accepted time to change the screen.
  app->StepFrames(30);
  EXPECT_EQ(app->CurrentScreen(), "Main");
  EXPECT_EQ(vv->_buttonCanvasGroup->alpha, 1.0f);
  EXPECT_TRUE(vv->_buttonCanvasGroup->interactable);
}

TEST_F(OneCopy, ResultViewRequestsAnAdvertEverySecondMatch) {
  // The view reads the stored count and does not raise it: 0 and 1 stay as they are. From 2
  // upwards it requests an advert and sets the count back to 0, so 5 behaves like 2.
  struct Case { int count; bool advert; int after; } cases[] = {{0, false, 0}, {1, false, 1}, {2, true, 0}, {5, true, 0}};
  for (const Case& c : cases) {
    store().SetInt(Const::ADS_COUNT_KEY, c.count);
    // The fake outlives each reload, so requests from the case before must be dropped.
    ads->shown.clear();
    Load();
    mm->VictoryView()->SetContent("Win");
    app->StepFrames(89);
    EXPECT_TRUE(ads->shown.empty());
    app->Step();
    EXPECT_EQ(!ads->shown.empty(), c.advert) << c.count;
    EXPECT_EQ(store().GetInt(Const::ADS_COUNT_KEY, -1), c.after) << c.count;
  }
}

TEST_F(OneCopy, RetryMakesAFreshHandOverWithoutThePassword) {
  Container("secret", true);
  Load();
  ASSERT_EQ(mm->RoomPassword(), "secret");
  mm->VictoryView()->SetContent("Draw");
  // One frame past the 90 after which the buttons take clicks.
  app->StepFrames(91);
  mm->VictoryView()->_retryButton->Click();
  // A Ref reads null once its object is destroyed, which a raw pointer cannot tell. The wait below
  // needs both halves: the old manager gone and a new one found.
  lf::Ref<MainManager> first = mm->Self<MainManager>();
  ASSERT_TRUE(app->StepUntil([&] { return !first.get() && app->FindOfType<MainManager>(); }, 40));
  auto containers = app->FindAllOfType<Title::SceneContainer>();
  // The old hand-over object is still there beside the new one, newest last. This is why the
  // manager has to prefer the newest: the first still holds "secret".
  ASSERT_EQ(containers.size(), 2u);
  EXPECT_EQ(containers.back()->Password(), "");
  EXPECT_TRUE(containers.back()->DebugFlg());
  mm = app->FindOfType<MainManager>();
  // Runs the new manager's start hooks, which Load would otherwise do; the hand-over is checked
  // after them.
  app->Step();
  EXPECT_EQ(mm->RoomPassword(), "");
  EXPECT_TRUE(mm->_debugFlg);
}

// --- effects and sound from the layout's templates ----------------------------------------------

TEST_F(OneCopy, ALineOfDestroyEffectsSweepsAndEachEndsWithOneBurstAndOneSound) {
  Load();
  lf::AudioSource* audio = mm->SoundManager()->_audioSource;
  const int soundsBefore = audio->oneShotsPlayed;
  std::vector<lf::Ref<lf::Node>> effects;
  // -1 marks an effect that has not been seen starting.
  std::vector<int> started(8, -1);
  for (int c = 0; c < 8; ++c) {
    // Eight columns 0.64 apart and centred on 0: x runs from -2.24 for c = 0 to 2.24 for c = 7.
    lf::Node* n = app->Spawn(mm->DestroyEffectTemplate(), mm->PanelParentTransform(), {0.64f * c - 2.24f, 0, 0});
    auto* fx = n->Get<DestroyEffect>();
    // The third argument is the delay in seconds. Steps of 0.1 are 6 frames at 60 a second, the
    // gap checked between neighbours below. Sides alternate, so both colours are covered.
    fx->Init(c % 2 ? Const::GUEST : Const::MASTER, mm->SoundManager(), 0.1f * static_cast<float>(c),
             mm->ParticleManager(), "panel_skin_0");
    EXPECT_EQ(fx->_sprite->color.r, c % 2 ? 90.0f : 81.0f);
    effects.push_back(n->Self());
  }
  // Frame 0 is looked at before any step, so an effect with no delay can be caught at its start.
  // The Ref is tested before each read because finished effects are destroyed while the loop still
  // runs.
  for (int frame = 0; frame < 120; ++frame) {
    if (frame > 0) app->Step();
    for (int c = 0; c < 8; ++c)
      if (started[c] < 0 && effects[c].get() && effects[c]->Get<DestroyEffect>()->_animator->IsState("DestroyEffect"))
        started[c] = frame;
  }
  for (int c = 1; c < 8; ++c) EXPECT_EQ(started[c] - started[c - 1], 6) << c;
  for (auto& e : effects) EXPECT_EQ(e.get(), nullptr);
  EXPECT_EQ(audio->oneShotsPlayed - soundsBefore, 8);
  EXPECT_EQ(audio->lastOneShot, "se_5");
  // Bursts that overlapped were spread over the pool; none was made twice for one effect.
  const auto& pool = mm->ParticleManager()->Pool();
  // A range, since the pool's size depends on how many bursts overlap: 1 if each could reuse the
  // same system, 8 if all played together.
  EXPECT_GE(pool.size(), 1u);
  EXPECT_LE(pool.size(), 8u);
}

TEST_F(OneCopy, ParticlePoolReusesStoppedSystemsAndGrowsOnlyWhenAllAreBusy) {
  Load();
  DestroyParticleManager* pm = mm->ParticleManager();
  // Create starts the system it returns, so the next call finds it busy and has to add another.
  lf::ParticleSystem* first = pm->Create(Const::MASTER, {1, 1, 0});
  lf::ParticleSystem* second = pm->Create(Const::GUEST, {2, 2, 0});  // the first is still playing
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->startColor, Const::MASTER_COLOR);
  EXPECT_EQ(second->startColor, Const::GUEST_COLOR);
  EXPECT_EQ(second->node().WorldPosition(), lf::Vec3(2, 2, 0));
  ASSERT_TRUE(app->StepUntil([&] { return !first->IsPlaying() && !second->IsPlaying(); }, 600));
  lf::ParticleSystem* again = pm->Create(7, {3, 3, 0});  // not a side: the colour stays
  // With both systems stopped the earlier one is taken, and the pool stays at two. It still has
  // the master colour from its first use, because 7 matches neither side.
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->startColor, Const::MASTER_COLOR);
  EXPECT_EQ(pm->Pool().size(), 2u);
}

TEST_F(OneCopy, PushedEffectShowsItsTintForExactlyTwentyFrames) {
  Load();
  lf::Node* n = app->Spawn(mm->PushedEffectTemplate(), mm->PanelParentTransform(), {0, 0, 0});
  auto* fx = n->Get<PushedEffect>();
  fx->Init(Const::GUEST, true, 0);
  // fx and n dangle once the node is destroyed; the ASSERT on this Ref ends the test before fx is
  // read in that case.
  lf::Ref<lf::Node> ref = n->Self();
  // The checks come before each Step, so they cover the state after 0 to 19 steps. The 20th step
  // removes the node.
  for (int frame = 0; frame < 20; ++frame) {
    ASSERT_NE(ref.get(), nullptr) << frame;
    EXPECT_FALSE(ref->Destroying()) << frame;
    EXPECT_TRUE(fx->_sprite->enabled) << frame;
    EXPECT_EQ(fx->_sprite->color, Const::GUEST_COLOR) << frame;  // the tint, never faded
    app->Step();
  }
  EXPECT_EQ(ref.get(), nullptr);
}

TEST_F(OneCopy, SoundIdsOutsideTheListPlayNothing) {
  // Stored before Load, so that the sound manager finds it when the screen starts.
  store().SetFloat(Const::VOLUME_KEY, 0.25f);
  Load();
  SoundManager* sm = mm->SoundManager();
  EXPECT_EQ(sm->_audioSource->volume, 0.25f);
  const int before = sm->_audioSource->oneShotsPlayed;
  // The valid ids are 0 to 13, so 14 and -1 are the nearest ones outside on either side. Playing
  // 13 afterwards shows that the silence came from the ids and not from the source.
  sm->PlayOnShot(14);
  sm->PlayOnShot(-1);
  EXPECT_EQ(sm->_audioSource->oneShotsPlayed, before);
  sm->PlayOnShot(13);
  EXPECT_EQ(sm->_audioSource->lastOneShot, "se_13");
}

}  // namespace
