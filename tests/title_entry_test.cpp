// Name and room-password entry: what the fields let in, what is stored, and
// how the views and the Title screen's start buttons fade around each other.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "main_screen/ButtonManager.h"
#include "platform/Backends.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "tests/support/TitleApp.h"
#include "title/MovieManager.h"
#include "title/NameArea.h"
#include "title/PasswordInputView.h"
#include "main_screen/SceneContainer.h"
#include "title/TitleSceneManager.h"

namespace {

// Each test gets a fresh TitleApp with nothing loaded, so settings and the browser can be prepared
// before Open(). The accessors go through mgr() and must not be used until the Title screen is
// loaded.
struct Entry : ::testing::Test {
  TitleApp t;
  Title::NameArea* area() { return t.mgr()->_nameArea; }
  Title::PasswordInputView* pw() { return t.mgr()->_passwordView; }
  // The start button's image alpha stands for the whole fade: 1 is fully shown, 0 fully hidden.
  float StartAlpha() { return area()->_startButtonManager->_image->color.a; }
  void Open() {
    t.Load();
    // Settle() runs 90 frames, a second and a half, so the opening fade cannot mix with the fades
    // under test.
    t.Settle();
  }
};

}  // namespace

TEST_F(Entry, NothingStoredShowsPlayer) {
  Open();
  EXPECT_EQ(area()->_nameInput->text, "player");
  EXPECT_FALSE(t.app.store().HasKey("PlayerNameKey"));  // showing it stores nothing
}

TEST_F(Entry, StoredEmptyNameIsShownEmpty) {
  // A key holding an empty string differs from a missing key: only the missing one brings up
  // "player".
  t.app.store().SetString("PlayerNameKey", "");
  Open();
  EXPECT_EQ(area()->_nameInput->text, "");
}

TEST_F(Entry, NameFieldKeepsColonsAndControlsOutAndStoresEachChange) {
  Open();
  lf::TextField* f = area()->_nameInput;
  struct Case { const char* typed; const char* kept; };
  const Case cases[] = {
      {"ab:c", "abc"},
      {"x\ty\nz\x7f", "xyz"},
      {"名前:テスト", "名前テスト"},
      {"0123456789abcdefXYZ", "0123456789abcdef"},  // 16 at most
      {"", ""},
  };
  for (const Case& c : cases) {
    f->SetText(c.typed);
    EXPECT_EQ(f->text, c.kept) << c.typed;
    // The default "?" tells a name stored as empty from one never stored, which matters for the
    // last case.
    EXPECT_EQ(t.app.store().GetString("PlayerNameKey", "?"), c.kept) << c.typed;
  }
}

TEST_F(Entry, TypingThroughTheKeyboardIsFilteredToo) {
  Open();
  t.mgr()->_menuButton->Click();
  t.Step(40);
  lf::TextField* f = area()->_nameInput;
  t.app.input().Focus(f);
  // The field starts out showing "player", so it is emptied before the typed characters arrive.
  f->SetText("");
  t.app.input().TypeText("Ann:e");
  t.Step();
  EXPECT_EQ(f->text, "Anne");
  EXPECT_EQ(t.app.store().GetString("PlayerNameKey", "?"), "Anne");
}

TEST_F(Entry, PasswordFieldIsMaskedAndTakesAtMost32) {
  Open();
  lf::TextField* f = pw()->_textInputField;
  EXPECT_TRUE(f->masked);
  // Forty characters go in and the first 32 stay.
  f->SetText(std::string(40, 'k'));
  EXPECT_EQ(f->text, std::string(32, 'k'));
  EXPECT_FALSE(t.app.store().HasKey("Password"));
}

TEST_F(Entry, OpeningFadesTheStartButtonsOutAndTheViewInOverTwentyFrames) {
  Open();
  // The tutorial is marked as seen after loading here, but still before Show() is called.
  t.app.store().SetInt("TutorialPlayKey", 1);
  area()->Show(true);
  lf::FadeGroup* g = area()->_canvasGroup;
  // At 60 frames a second the 0.1 second button fade takes 6 frames and the view's takes 20, so
  // frame 19 falls after the first and just before the end of the second.
  t.Step(19);
  EXPECT_LT(g->alpha, 1.0f);
  EXPECT_FALSE(g->interactable);
  EXPECT_FLOAT_EQ(StartAlpha(), 0.0f);  // the 0.1 button fade is over first
  // Frame 21 is just past the end, and only now does the view take input.
  t.Step(2);
  EXPECT_EQ(g->alpha, 1.0f);
  EXPECT_TRUE(g->interactable);
  EXPECT_TRUE(g->blocksRaycasts);
  // The cancel button has a fade of its own, so it gets 15 more frames to become fully visible.
  t.Step(15);
  EXPECT_EQ(area()->_passwordCancelButtonManager->_image->color.a, 1.0f);
}

TEST_F(Entry, ClosingForTheSkinViewFadesTheOwnButtonThenTheAreaThenTheStartButtons) {
  Open();
  area()->Show(true);
  t.Step(40);
  t.mgr()->_skinButton->Click();
  lf::FadeGroup* g = area()->_canvasGroup;
  // Ten frames in, the three stages can be told apart: the cancel button is gone, the area is
  // still partly visible and the start buttons have not begun to return.
  t.Step(10);
  EXPECT_FLOAT_EQ(area()->_passwordCancelButtonManager->_image->color.a, 0.0f);
  EXPECT_GT(g->alpha, 0.0f);
  EXPECT_TRUE(g->interactable);  // inert only once fully hidden
  EXPECT_FLOAT_EQ(StartAlpha(), 0.0f);
  // Waiting for the exact end value instead of a frame count lets the next lines check the state
  // right when the area is hidden.
  ASSERT_TRUE(t.StepUntil([&] { return g->alpha == 0.0f; }, 30));
  EXPECT_FALSE(g->interactable);
  EXPECT_FALSE(g->blocksRaycasts);
  EXPECT_TRUE(t.StepUntil([&] { return StartAlpha() == 1.0f; }, 30));
}

TEST_F(Entry, ClosingWhileStillOpeningEndsClosed) {
  Open();
  area()->Show(true);
  // Eight frames are less than half of the 20-frame opening, so the close arrives while that fade
  // is running. The opening must not finish later and leave the view shown or interactable.
  t.Step(8);
  area()->Show(false);
  t.Step(60);
  EXPECT_EQ(area()->_canvasGroup->alpha, 0.0f);
  EXPECT_FALSE(area()->_canvasGroup->interactable);
  EXPECT_EQ(StartAlpha(), 1.0f);
}

TEST_F(Entry, CancelClosesThePasswordViewAndStartsNothing) {
  // With the tutorial seen, this start button leads to the password view; on a first run it is not
  // interactable.
  t.app.store().SetInt("TutorialPlayKey", 1);
  Open();
  t.mgr()->_startButtonDebug->Click();
  t.Step(40);
  pw()->_passwordCancelButton->Click();
  t.Step(60);
  EXPECT_EQ(pw()->_canvasGroup->alpha, 0.0f);
  // The 60 frames after the cancel leave time for a delayed start to show up in mainLoads.
  EXPECT_EQ(t.mainLoads, 0);
  EXPECT_TRUE(t.mgr()->_startButton->interactable);
}

TEST_F(Entry, OkWithAnEmptyFieldHandsOverAnEmptyPassword) {
  t.app.store().SetInt("TutorialPlayKey", 1);
  Open();
  t.mgr()->_startButtonDebug->Click();
  t.Step(40);
  pw()->_executeButton->Click();
  auto all = t.app.FindAllOfType<Title::SceneContainer>();
  // Two containers exist after OK, and the checks read the last one found. It has to be kept
  // across screens to carry the password into Main.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all.back()->Password(), "");
  EXPECT_FALSE(all.back()->DebugFlg());
  EXPECT_TRUE(all.back()->node().keepAcrossScreens);
  EXPECT_TRUE(t.StepUntil([&] { return t.mainLoads == 1; }, 30));
}

namespace {

// The browser a web page has: invite links of its own address, a clipboard, an invite it was opened with.
class PageBrowser final : public lf::Browser {
 public:
  using lf::Browser::Browser;
  std::string InviteLink(const std::string& password) const override {
    return "http://rooms.example:7750/#room=" + password;
  }
  bool CopyToClipboard(const std::string& text) override {
    clipboard.push_back(text);
    return true;
  }
  // The invite is handed out once: the exchange leaves an empty string, so a later call finds no
  // invite.
  std::string TakeInvite() override { return std::exchange(invite, std::string()); }
  std::vector<std::string> clipboard;
  std::string invite;
};

}  // namespace

// Without a page browser the button is still built but stays inactive, and calling the copy
// directly reports false as well.
TEST_F(Entry, TheDesktopHasNoInviteButton) {
  t.app.store().SetInt("TutorialPlayKey", 1);
  Open();
  t.mgr()->_startButtonDebug->Click();
  t.Step(40);
  ASSERT_TRUE(pw()->_copyInviteButton);
  EXPECT_FALSE(pw()->_copyInviteButton->node().ActiveInHierarchy());
  EXPECT_FALSE(pw()->CopyInviteLink());
}

TEST_F(Entry, APageCopiesTheInviteLinkOfTheTypedPasswordAndNeverLogsIt) {
  auto owned = std::make_unique<PageBrowser>(t.app.log());
  // The app takes ownership below, so the plain pointer is kept for reading the clipboard
  // afterwards.
  PageBrowser* browser = owned.get();
  t.app.SetBrowser(std::move(owned));
  t.app.store().SetInt("TutorialPlayKey", 1);
  Open();
  t.mgr()->_startButtonDebug->Click();
  t.Step(40);
  ASSERT_TRUE(pw()->_copyInviteButton->node().ActiveInHierarchy());
  pw()->_copyInviteButton->Click();  // nothing typed: nothing to copy
  EXPECT_TRUE(browser->clipboard.empty());
  pw()->_textInputField->SetText("tea party 7");
  pw()->_copyInviteButton->Click();
  ASSERT_EQ(browser->clipboard.size(), 1u);
  EXPECT_EQ(browser->clipboard[0], "http://rooms.example:7750/#room=tea party 7");
  // Every log line is searched for the start of the password, after both the refused and the
  // successful copy.
  for (const std::string& line : t.app.log().Lines()) EXPECT_EQ(line.find("tea party"), std::string::npos) << line;
}

TEST_F(Entry, APageOpenedFromAnInviteShowsThePasswordViewFilledAndOkJoinsThatRoom) {
  auto owned = std::make_unique<PageBrowser>(t.app.log());
  owned->invite = std::string(40, 'k') + "\x01";  // longer than the field takes, with a control character
  // The browser is set before Open(), because the invite is taken up while the Title screen
  // starts.
  t.app.SetBrowser(std::move(owned));
  t.app.store().SetInt("TutorialPlayKey", 1);
  Open();
  // No button was clicked: the invite alone has opened the view by the time Open() returns.
  EXPECT_EQ(pw()->_canvasGroup->alpha, 1.0f);
  EXPECT_EQ(pw()->_textInputField->text, std::string(Title::PasswordInputView::kPasswordMaxLength, 'k'));
  pw()->_executeButton->Click();
  auto all = t.app.FindAllOfType<Title::SceneContainer>();
  ASSERT_EQ(all.size(), 2u);
  // The container must carry the shortened text from the field, 32 characters, and not the raw
  // invite.
  EXPECT_EQ(all.back()->Password(), std::string(Title::PasswordInputView::kPasswordMaxLength, 'k'));
  EXPECT_TRUE(t.StepUntil([&] { return t.mainLoads == 1; }, 30));
}

// A copy says on screen what it did, in the player's language, and the notice
// goes after a while; the password itself is never in it.
TEST_F(Entry, CopyingTheInviteLinkSaysSoOnScreen) {
  t.app.SetBrowser(std::make_unique<PageBrowser>(t.app.log()));
  t.app.store().SetInt("TutorialPlayKey", 1);
  Open();
  t.mgr()->_startButtonDebug->Click();
  t.Step(40);
  lf::Text* notice = pw()->_inviteNoticeText;
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->node().ActiveInHierarchy());
  pw()->_copyInviteButton->Click();  // nothing typed yet
  EXPECT_TRUE(notice->node().ActiveInHierarchy());
  EXPECT_EQ(notice->text, "先にパスワードを入力してください");
  pw()->_textInputField->SetText("tea party 7");
  pw()->_copyInviteButton->Click();
  EXPECT_EQ(notice->text, "招待リンクをコピーしました");
  // The language changes while the view is open, so the next copy has to read the setting afresh
  // to show English.
  t.app.store().SetString("LanguageKey", "en");
  pw()->_copyInviteButton->Click();
  EXPECT_EQ(notice->text, "Invite link copied");
  EXPECT_EQ(notice->text.find("tea"), std::string::npos);
  // The three clicks share one frame, so the notice time counts from there. The checks fall 10
  // frames before its end, when the notice must still show, and 10 frames after it.
  t.Step(static_cast<int>(Title::PasswordInputView::kInviteNoticeTime * 60) - 10);
  EXPECT_TRUE(notice->node().ActiveInHierarchy());
  t.Step(20);
  EXPECT_FALSE(notice->node().ActiveInHierarchy());
}

// A room match needs the tutorial watched once, and an invite link does not get
// round that: on a first run the tutorial plays, and only its end opens the
// invited room's view, with the Title then as a later run has it.
TEST_F(Entry, AnInviteOnAFirstRunOpensThePasswordViewOnceTheTutorialHasPlayed) {
  auto owned = std::make_unique<PageBrowser>(t.app.log());
  owned->invite = "tea party 7";
  t.app.SetBrowser(std::move(owned));
  // TutorialPlayKey is left unset, which is what makes this a first run.
  Open();
  Title::TitleSceneManager* m = t.mgr();
  lf::VideoPlayer* video = m->_movieManager->_videoPlayer;
  ASSERT_TRUE(t.StepUntil([&] { return video->IsPlaying(); }, 60));
  EXPECT_EQ(pw()->_canvasGroup->alpha, 0.0f);
  EXPECT_FALSE(m->_startButtonDebug->interactable);
  // While the clip plays the tutorial does not count as seen yet; the key is found set to 1 only
  // after the end.
  EXPECT_FALSE(t.app.store().HasKey("TutorialPlayKey"));
  // The default clip lasts two seconds, about 120 frames, so 400 leaves ample room.
  ASSERT_TRUE(t.StepUntil([&] { return !video->IsPlaying(); }, 400));
  ASSERT_TRUE(t.StepUntil([&] { return pw()->_canvasGroup->alpha == 1.0f; }, 60));
  EXPECT_EQ(t.app.store().GetInt("TutorialPlayKey", 0), 1);
  EXPECT_EQ(pw()->_textInputField->text, "tea party 7");
  EXPECT_TRUE(m->_tutorialButton->node().ActiveSelf());
  EXPECT_EQ(t.mainLoads, 0);  // the player still chooses: OK joins the room
  pw()->_executeButton->Click();
  auto all = t.app.FindAllOfType<Title::SceneContainer>();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all.back()->Password(), "tea party 7");
  EXPECT_TRUE(t.StepUntil([&] { return t.mainLoads == 1; }, 40));
}
