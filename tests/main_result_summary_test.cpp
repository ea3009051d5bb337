// What the result view and the board tell a player after the fact: the
// summary under the outcome word (rows, rating change, gacha point, why it
// ended), the capture band with its count, the exit popup's rating line, and
// the settings keys of language, colour-blind patterns and volumes, and the
// game's own texts in both languages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "common/BoardGrid.h"
#include "common/Const.h"
#include "common/GameSettings.h"
#include "common/LocalText.h"
#include "main_screen/MainManager.h"
#include "main_screen/MoveMarks.h"
#include "main_screen/PopupView.h"
#include "main_screen/ResultSummary.h"
#include "main_screen/VictoryView.h"
#include "match/ClientManager.h"
#include "net/MatchMakeUI.h"
#include "net/NetworkManager.h"
#include "platform/Log.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "tests/support/MatchProbe.h"

namespace {

using Common::Const;
using Common::GameSettings;

// The summary under the outcome word, as the player would see it; empty until the match has a
// result.
std::string Summary(lf::App& app) { return MainOf(app)->VictoryView()->_summaryText->text; }
// Matching a part instead of the whole text lets the tests pin the facts without fixing the layout
// around them.
bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(ResultSummary, TheResultViewSaysRowsRatingPointAndWhy) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));
  EXPECT_EQ(Summary(tc.A()), "");
  ASSERT_TRUE(probe::WinMatch(tc, tc.A()));  // A clears its four rows at once and takes all eight
  // Both texts are read without another step, so WinMatch must not return before B has its result
  // as well.
  const std::string a = Summary(tc.A()), b = Summary(tc.B());
  // Japanese is the default.
  EXPECT_TRUE(Has(a, "あなた 8")) << a;
  // A win is worth 15 and a loss costs 15, so the same start of 1500 ends at 1515 here and at 1485
  // on B.
  EXPECT_TRUE(Has(a, "1500 \u2192 1515")) << a;
  EXPECT_TRUE(Has(a, "+1")) << a;
  EXPECT_TRUE(Has(b, "1500 \u2192 1485")) << b;
  EXPECT_TRUE(Has(b, "+0")) << b;
  EXPECT_TRUE(Has(a, "8列")) << a;
  EXPECT_EQ(MainOf(tc.A())->VictoryView()->_victoryText->text, "Win");  // the word itself as before
}

TEST(ResultSummary, EachReasonInBothLanguages) {
  using R = ResultSummary::EEndReason;
  struct Case { R reason; const char* en; const char* ja; };
  const Case cases[] = {
      {R::EightRows, "all eight rows", "8列"},
      {R::TurnsUsedUp, "All turns were played", "ターンを使い切りました"},
      {R::TimeOut, "ran out of time", "時間切れ"},
      {R::OpponentLeft, "opponent left", "退出しました"},
  };
  for (const Case& c : cases) {
    // In order: own rows, the opponent's rows, rating before, rating after, gacha points gained,
    // and the reason. Text works from these values alone, so no match or store is needed.
    ResultSummary s{8, 0, 1485, 1500, 1, c.reason};
    const std::string en = s.Text(true), ja = s.Text(false);
    EXPECT_TRUE(Has(en, c.en)) << en;
    EXPECT_TRUE(Has(ja, c.ja)) << ja;
    EXPECT_TRUE(Has(en, "Rows held: you 8, opponent 0")) << en;
    EXPECT_TRUE(Has(en, "Rating 1485 \u2192 1500   Gacha point +1")) << en;
  }
}

TEST(ResultSummary, ACaptureBandsTheTakenRowsWithTheCountOnBothCopies) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));
  GameSettings::SetEnglish(tc.A().store(), true);  // B keeps the default, Japanese
  ClientManager* a = ClientOf(tc.A());
  BoardGrid cross = Common::MakeGrid();
  for (int i = 0; i < 8; ++i) cross[3][i] = cross[i][3] = 1;
  cross[3][3] = 0;
  probe::SeedBlocks(tc, Const::MASTER, cross);
  a->UpdateBlockList([] { BoardGrid g = Common::MakeGrid(); g[3][3] = Const::MASTER; return g; }());
  MoveMarks* ma = MainOf(tc.A())->MoveMarks();
  MoveMarks* mb = MainOf(tc.B())->MoveMarks();
  ASSERT_TRUE(tc.StepUntil([&] { return ma->CaptureShown() && mb->CaptureShown(); }, 120));
  EXPECT_EQ(ma->_captureText->text, "+2 ROWS  (2 LINES)");
  EXPECT_EQ(mb->_captureText->text, "-2列  (2ライン)");
  EXPECT_TRUE(ma->_captureText->node().ActiveSelf());
  // Still up after the turn has moved on, gone a while later.
  ASSERT_TRUE(probe::StepUntilSettled(tc));
  EXPECT_EQ(a->TerritoryLineNum(), 6);
  tc.Step(static_cast<int>(MoveMarks::kCaptureTime * 60));
  EXPECT_FALSE(ma->CaptureShown());
  EXPECT_FALSE(ma->_captureText->node().ActiveSelf());
}

TEST(ResultSummary, TheExitViewNamesTheRatingChangeAndThePoint) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));
  PopupView* popup = MainOf(tc.A())->PopupView();
  // Setting this view also pays out the win; it doesn't merely show it. Calling it changes the
  // stored rating, as the last check confirms.
  popup->SetExitView();
  EXPECT_EQ(popup->_popupText->text, PopupView::kExitMessage);
  EXPECT_TRUE(Has(popup->_summaryText->text, "1500 \u2192 1515")) << popup->_summaryText->text;
  // The empty fallback matters here: it would show up if the rating had been displayed without
  // being written.
  EXPECT_EQ(tc.A().store().GetString(Const::PLAYER_RATE_KEY, ""), "1515");
}

TEST(GameSettingsKeys, AbsentStoredAndBadValues) {
  lf::Log log("settings-test", false);
  auto store = lf::SettingsStore::OpenMemory(log);
  // Absent: the game as it always was.
  EXPECT_FALSE(GameSettings::English(*store, log));
  EXPECT_FALSE(GameSettings::ColorBlind(*store, log));
  EXPECT_EQ(GameSettings::MusicVolume(*store, log), 1.0f);
  EXPECT_EQ(GameSettings::EffectVolume(*store, log), 1.0f);
  // A missing key is a normal state and not an error, so reading the defaults must leave no log
  // line.
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(Common::Localized(*store, log, PopupView::kExitMessage), PopupView::kExitMessage);
  // Stored.
  GameSettings::SetEnglish(*store, true);
  GameSettings::SetColorBlind(*store, true);
  GameSettings::SetMusicVolume(*store, 0.25f);
  GameSettings::SetEffectVolume(*store, 2.0f);  // clamped on the way in
  EXPECT_TRUE(GameSettings::English(*store, log));
  EXPECT_TRUE(GameSettings::ColorBlind(*store, log));
  EXPECT_EQ(GameSettings::MusicVolume(*store, log), 0.25f);
  EXPECT_EQ(GameSettings::EffectVolume(*store, log), 1.0f);
  EXPECT_EQ(Common::Localized(*store, log, PopupView::kExitMessage), "Your opponent\nleft the room.\nThe win is yours.");
  EXPECT_TRUE(log.Lines().empty());
  // Bad values written by something else: defaults, logged, and the store left alone.
  struct Bad { const char* key; std::function<void()> write; std::function<bool()> isDefault; };
  // The values go straight into the store, because a setter may clamp them first, as
  // SetEffectVolume did with 2.0. The earlier part left both flags on and the music at 0.25, so
  // for those three keys a default now can't be a leftover of the stored value.
  const Bad bad[] = {
      {GameSettings::LANGUAGE_KEY, [&] { store->SetString(GameSettings::LANGUAGE_KEY, "fr"); },
       [&] { return !GameSettings::English(*store, log); }},
      {GameSettings::COLOR_BLIND_KEY, [&] { store->SetInt(GameSettings::COLOR_BLIND_KEY, 7); },
       [&] { return !GameSettings::ColorBlind(*store, log); }},
      {GameSettings::MUSIC_VOLUME_KEY, [&] { store->SetFloat(GameSettings::MUSIC_VOLUME_KEY, -3.0f); },
       [&] { return GameSettings::MusicVolume(*store, log) == 1.0f; }},
      {GameSettings::EFFECT_VOLUME_KEY, [&] { store->SetFloat(GameSettings::EFFECT_VOLUME_KEY, NAN); },
       [&] { return GameSettings::EffectVolume(*store, log) == 1.0f; }},
  };
  for (const Bad& b : bad) {
    // Cleared for each case, so that the last line checked below must come from this case's read
    // and not from an earlier one.
    log.ClearLines();
    b.write();
    EXPECT_TRUE(b.isDefault()) << b.key;
    ASSERT_FALSE(log.Lines().empty()) << b.key << " was not logged";
    EXPECT_TRUE(Has(log.Lines().back(), b.key)) << log.Lines().back();
    // Reading a bad value must not delete it. This checks that the key is still there, not what it
    // holds.
    EXPECT_TRUE(store->HasKey(b.key));
  }
  // Every Japanese text the player can see has an English one.
  for (const char* ja : {PopupView::kExitMessage, PopupView::kNetworkErrorMessage,
                         "タイトルに戻りますか？\n対戦中は負けになります。"})
    EXPECT_NE(Common::ToEnglish(ja), ja);
}

}  // namespace

namespace {

TEST(Language, EnglishShowsTheTranslationsAndTheSummaryInEnglish) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));
  // Switched on after the Main screen is built, and in A's store alone. The texts must therefore
  // look up the language when a view is set, not when the screen loads.
  GameSettings::SetEnglish(tc.A().store(), true);
  PopupView* popup = MainOf(tc.A())->PopupView();
  popup->SetNetworkErrorView();
  EXPECT_EQ(popup->_popupText->text, Common::ToEnglish(PopupView::kNetworkErrorMessage));
  // Replaces the network error text in the same popup, and credits the win, which is where the
  // 1515 comes from.
  popup->SetExitView();
  EXPECT_EQ(popup->_popupText->text, "Your opponent\nleft the room.\nThe win is yours.");
  EXPECT_TRUE(Has(popup->_summaryText->text, "Rating 1500 \u2192 1515   Gacha point +1")) << popup->_summaryText->text;
  // The other copy keeps the default: Japanese, the texts as they stand.
  PopupView* other = MainOf(tc.B())->PopupView();
  other->SetNetworkErrorView();
  EXPECT_EQ(other->_popupText->text, PopupView::kNetworkErrorMessage);
  // The exit view on A did not end the match, so B can still win it and A gets a real result to
  // summarise.
  ASSERT_TRUE(probe::WinMatch(tc, tc.B()));
  // Rows are counted from the reader's side, so B's eight appear as the opponent's in A's summary.
  EXPECT_TRUE(Has(Summary(tc.A()), "Rows held: you 0, opponent 8")) << Summary(tc.A());
  EXPECT_EQ(MainOf(tc.A())->VictoryView()->_victoryText->text, "Lose");
}

}  // namespace

namespace {

std::string LastLine(const std::string& s) { return s.substr(s.rfind('\n') + 1); }

// The guest's fifteenth turn ends the match: each way it can end, the two copies
// give the same reason, whichever clock ran out first.
TEST(ResultSummary, BothCopiesGiveOneReasonForTheLastTurn) {
  using R = ResultSummary::EEndReason;
  enum class Last { PlaceLate, Pass, RunOut };
  struct Case { Last last; R reason; };
  const Case cases[] = {{Last::PlaceLate, R::TurnsUsedUp}, {Last::Pass, R::TimeOut}, {Last::RunOut, R::TimeOut}};
  for (const Case& k : cases) {
    TwoCopies tc;
    ASSERT_TRUE(probe::StartMatch(tc));
    for (int passes = 0; passes < 29; ++passes) {
      ASSERT_TRUE(probe::StepUntilSettled(tc, 2400));
      ClientOf(probe::Mover(tc))->PassTurn();
    }
    ASSERT_TRUE(probe::StepUntilSettled(tc, 2400));
    ClientManager* guest = ClientOf(tc.B());
    ASSERT_EQ(&probe::Mover(tc), &tc.B());
    ASSERT_EQ(guest->TurnCnt(), 15);
    if (k.last == Last::PlaceLate) {
      ASSERT_TRUE(tc.StepUntil([&] { return guest->TurnTimeLimit() < 0.28f; }, 1900));
      guest->UpdateBlockList([] { BoardGrid g = Common::MakeGrid(); g[0][3] = Const::GUEST; return g; }());
    } else if (k.last == Last::Pass) {
      guest->PassTurn();
    }
    ASSERT_TRUE(tc.StepUntil([&] { return !Summary(tc.A()).empty() && !Summary(tc.B()).empty(); }, 2400));
    const std::string want = LastLine(ResultSummary{4, 4, 1500, 1500, 0, k.reason}.Text(false));
    EXPECT_EQ(LastLine(Summary(tc.A())), want) << static_cast<int>(k.last);
    EXPECT_EQ(LastLine(Summary(tc.B())), want) << static_cast<int>(k.last);
  }
}

}  // namespace

namespace {

// While matchmaking runs the player sees which room the wait is for; a
// password shows only its first character, whatever its length.
TEST(Language, TheWaitNamesTheRoomWithThePasswordMasked) {
  struct Case { const char* password; bool english; const char* shown; };
  const Case cases[] = {
      {"", false, "ランダム対戦"},
      {"", true, "Random match"},
      {"tea party 7", true, "Room: t\u2022\u2022\u2022"},
      {"x", false, "ルーム: x\u2022\u2022\u2022"},
      {"茶会の部屋", false, "ルーム: 茶\u2022\u2022\u2022"},  // a character of several bytes stays whole
  };
  for (const Case& c : cases) EXPECT_EQ(MainManager::RoomCaption(c.password, c.english), c.shown);

  TwoCopiesOptions o;
  o.passwordA = "tea party 7";
  o.startB = false;
  TwoCopies tc(o);
  tc.Step();
  lf::Text* room = MainOf(tc.A())->_roomText;
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->text, "ルーム: t\u2022\u2022\u2022");
  EXPECT_TRUE(room->node().ActiveInHierarchy());
  // The busy-room line follows the language too.
  MatchMakeUI* ui = tc.A().FindOfType<MatchMakeUI>();
  ASSERT_NE(ui, nullptr);
  ui->SetStatus(NetworkManager::kRoomBusyText);
  EXPECT_EQ(ui->Status(), NetworkManager::kRoomBusyText);
  GameSettings::SetEnglish(tc.A().store(), true);
  ui->SetStatus(NetworkManager::kRoomBusyText);
  EXPECT_EQ(ui->Status(), "The room of this password is in use.\nTrying again every few seconds…");
  for (const std::string& line : tc.A().log().Lines()) EXPECT_EQ(line.find("tea party"), std::string::npos) << line;
}

// The Main screen's own captions, in Japanese by default and in English when chosen.
TEST(Language, TheMainScreensCaptionsFollowTheLanguage) {
  for (bool english : {false, true}) {
    TwoCopiesOptions o;
    o.startB = false;
    o.beforeLoad = [english](lf::App& app) {
      if (english) GameSettings::SetEnglish(app.store(), true);
    };
    TwoCopies tc(o);
    tc.Step();
    auto texts = tc.A().FindAllOfType<LocalText>();
    ASSERT_GT(texts.size(), 4u);
    for (LocalText* t : texts) {
      EXPECT_NE(t->_english, t->_japanese);
      EXPECT_EQ(t->_text->text, english ? t->_english : t->_japanese);
    }
    EXPECT_EQ(MoveMarks::CaptureWords(true, 1, 1, english), english ? "+1 ROW  (1 LINE)" : "+1列  (1ライン)");
  }
}

}  // namespace
