// The Main screen's views over the board: the waiting text, the intro, the
// result, the reconnect notice, the popup and the screen's fade.
#include "main_screen/MainLayout.h"

#include <string>
#include <vector>

#include "common/Const.h"
#include "main_screen/ButtonManager.h"
#include "main_screen/DestroyEffect.h"
#include "main_screen/DestroyParticleManager.h"
#include "main_screen/FadeManager.h"
#include "main_screen/KeyboardPlay.h"
#include "common/LocalText.h"
#include "main_screen/MainManager.h"
#include "main_screen/SceneContainer.h"
#include "main_screen/RematchOffer.h"
#include "main_screen/MoveMarks.h"
#include "main_screen/PassView.h"
#include "main_screen/PlayerTurnImageManager.h"
#include "main_screen/PopupView.h"
#include "main_screen/PushedEffect.h"
#include "main_screen/ReconnectNotice.h"
#include "main_screen/SoundManager.h"
#include "main_screen/StartViewManager.h"
#include "main_screen/TimeLimitClock.h"
#include "main_screen/VictoryView.h"
#include "match/Area.h"
#include "match/ClientManager.h"
#include "match/RoomView.h"
#include "net/MatchMakeUI.h"
#include "net/NetworkManager.h"
#include "pieces/PieceTemplates.h"
#include "pieces/SidePattern.h"
#include "pieces/TerritoryLine.h"
#include "pieces/Territory.h"
#include "platform/App.h"
#include "platform/KeptRecords.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "platform/AssetNames.h"
#include "platform/UiBuild.h"
#include "skins/AdsManager.h"
#include "skins/PanelResourceManager.h"
#include "main_screen/MainLayoutParts.h"

namespace main_layout {

void Builder::WaitingText() {
  Node* ui = Rect(app, "MatchMakeUI", canvas, {0, 0}, {900, 140});
  auto* mmui = ui->Add<MatchMakeUI>();
  const std::string word = "MATCHING";
  const float step = 84;
  const float x0 = -step * static_cast<float>(word.size() - 1) * 0.5f;
  for (size_t i = 0; i < word.size(); ++i) {
    Node* slot = Rect(app, "Letter" + std::to_string(i), ui, {x0 + step * static_cast<float>(i), 0}, {84, 140});
    // The shadow first, so the letter draws over it.
    lf::Text* shadow = Label(app, slot, "Shadow", std::string(1, word[i]), 88, {6, -6}, {84, 120});
    shadow->color = {0.35f, 0.1f, 0.7f, 0};
    shadow->bold = true;
    lf::Text* letter = Label(app, slot, "Text", std::string(1, word[i]), 88, {0, 5}, {84, 120});
    letter->color.a = 0;
    letter->bold = true;
    mmui->_matchingText.push_back(letter);
    mmui->_matchingTextShadow.push_back(shadow);
  }
  // Why the wait is longer, when it is (a busy password room); empty otherwise.
  mmui->_statusText = Label(app, ui, "StatusText", "", 40, {0, -150}, {900, 110});
  // Which room the wait is for (a password shows as its first character and dots).
  mm->_roomText = Label(app, ui, "RoomText", "", 34, {0, -250}, {900, 60});
  mm->_roomText->color = {0.85f, 0.85f, 0.95f, 1};
  mm->_matchMakeUI = mmui->Self<MatchMakeUI>();
  // The tutorial hint is made under this node when the match needs it.
  mm->_canvasParent = Fill(app, "TutorialParent", canvas);
}

void Builder::StartView() {
  Node* view = Fill(app, "StartView", canvas);
  auto* sv = view->Add<StartViewManager>();
  // Shown from the start and hidden for good when the intro ends.
  auto* group = AddGroup(view, 1, true);
  sv->_canvasGroup = group;
  // It holds the board out of reach until the match really begins, but dims it
  // only while the intro plays: before that (matchmaking, a copy still waiting
  // for the other's card, the solo test mode where no card ever comes) the
  // screen stays clear. The menu button lies over it.
  Node* back = Fill(app, "Backdrop", view);
  lf::Image* backImage = AddImage(back, assets::kWhite, {kBackdrop.r, kBackdrop.g, kBackdrop.b, 0});
  back->Get<lf::UiRect>()->raycastTarget = true;

  // Off-screen until the intro slides them in.
  Node* you = Rect(app, "You", view, {-1100, -300}, {900, 300});
  lf::Image* youPlate = AddImage(you, assets::kPopupFrame, {0.22f, 0.34f, 0.78f, 0.92f}, true);
  sv->_youNameText = Label(app, you, "YouNameText", "", 64, {0, 50}, {860, 100});
  sv->_youRateText = Label(app, you, "YouRateText", "", 48, {0, -60}, {860, 80});
  // Which card is the player's own.
  Node* youTag = Rect(app, "YouTag", you, {-340, 110}, {170, 64});
  AddImage(youTag, assets::kButton, {0.05f, 0.05f, 0.12f, 0.95f}, true);
  LocalText::Attach(AddText(youTag, "YOU", 40, kTextColour, true), "YOU", "あなた");
  Node* enemy = Rect(app, "Enemy", view, {1100, 300}, {900, 300});
  lf::Image* enemyPlate = AddImage(enemy, assets::kPopupFrame, {0.70f, 0.22f, 0.30f, 0.92f}, true);
  sv->_enemyNameText = Label(app, enemy, "EnemyNameText", "", 64, {0, 50}, {860, 100});
  sv->_enemyRateText = Label(app, enemy, "EnemyRateText", "", 48, {0, -60}, {860, 80});
  lf::Text* vs = Label(app, view, "VS", "VS", 160, {0, 0}, {400, 220});
  vs->bold = true;
  vs->color.a = 0;
  Node* vsNode = &vs->node();

  // The names slide in from either side, "VS" lands, a pause, and the view fades.
  auto* anim = view->Add<lf::Animator>();
  lf::UiRect* yr = you->Get<lf::UiRect>();
  lf::UiRect* er = enemy->Get<lf::UiRect>();
  // Each name plate takes its player's side colour, which the match knows by the time the intro plays.
  auto sideColours = [m = mm, youPlate, enemyPlate](float) {
    const ClientManager* cm = m->ClientManager();
    if (!cm) return;
    const bool master = cm->PlayerTypeint() == Common::Const::MASTER;
    youPlate->color = master ? kMasterPlate : kGuestPlate;
    enemyPlate->color = master ? kGuestPlate : kMasterPlate;
  };
  anim->clips[StartViewManager::kIntroState] =
      Clip(2.5f, {Track({{0, 0}, {0.2f, kBackdrop.a}, {2.5f, kBackdrop.a}}, [backImage](float v) { backImage->color.a = v; }),
                  Track({{0, 1}}, sideColours),
                  Track({{0, -1100}, {0.45f, 0}, {2.5f, 0}}, PosX(yr)),
                  Track({{0, 1100}, {0.45f, 0}, {2.5f, 0}}, PosX(er)),
                  Track({{0, 0}, {0.5f, 0}, {0.65f, 1}, {2.5f, 1}}, TextAlpha(vs)),
                  Track({{0, 2.5f}, {0.5f, 2.5f}, {0.7f, 0.9f}, {0.8f, 1}, {2.5f, 1}}, ScaleOf(vsNode)),
                  Track({{0, 1}, {2.1f, 1}, {2.5f, 0}}, AlphaOf(group))});
  sv->_animator = anim;
  mm->_startViewManager = sv;
}

void Builder::Result() {
  Node* view = Fill(app, "VictoryView", canvas);
  auto* vv = view->Add<VictoryView>();
  vv->_canvasGroup = AddGroup(view, 0, false);
  Node* back = Fill(app, "Backdrop", view);
  AddImage(back, assets::kWhite, kBackdrop);
  back->Get<lf::UiRect>()->raycastTarget = true;
  // The word in white over a coloured shadow that follows the outcome.
  lf::Text* shadow = Label(app, view, "VictoryShadow", "", 200, {9, 191}, {900, 300});
  shadow->bold = true;
  shadow->color.a = 0;
  lf::Text* text = Label(app, view, "VictoryText", "", 200, {0, 200}, {900, 300});
  text->bold = true;
  vv->_victoryText = text;
  Node* tn = &text->node();
  Node* sn = &shadow->node();
  auto* endAnim = tn->Add<lf::Animator>();
  // The word is written just before this plays.
  auto fadeIn = [text, shadow](float v) {
    text->color.a = v;
    const lf::Color c = text->text == "Win" ? kWinColour : text->text == "Lose" ? kLoseColour : kDrawColour;
    shadow->text = text->text;
    shadow->color = {c.r, c.g, c.b, v};
  };
  auto scale = [tn, sn](float v) {
    tn->localScale = {v, v, 1};
    sn->localScale = {v, v, 1};
  };
  endAnim->clips["VictoryText_GameEnd"] =
      Clip(0.8f, {Track({{0, 3}, {0.35f, 0.9f}, {0.5f, 1.05f}, {0.8f, 1}}, scale),
                  Track({{0, 0}, {0.3f, 1}, {0.8f, 1}}, fadeIn)});
  mm->_gameEndAnimator = endAnim;

  // What the match came to, on a dark plate of its own (the board shows through the backdrop).
  Node* summary = Rect(app, "Summary", view, {0, -40}, {980, 210});
  AddImage(summary, assets::kPopupFrame, kPanelColour, true);
  vv->_summaryText = Label(app, summary, "SummaryText", "", 38, {0, 0}, {940, 190});

  Node* buttons = Rect(app, "Buttons", view, {0, -250}, {900, 200});
  vv->_buttonCanvasGroup = AddGroup(buttons, 0, false);
  // The match just played is the profile's newest kept record: the Review screen shows it.
  lf::Text* reviewCaption = nullptr;
  MakeButton(app, buttons, "ReviewButton", "Review", {0, -165}, {360, 110}, &reviewCaption)->AddListener([a = &app] {
    const auto profile = a->args.find("profile");
    const auto kept = profile == a->args.end() ? std::vector<std::string>{}
                                               : lf::ListKeptRecords(lf::KeptRecordsFolder(profile->second));
    if (kept.empty()) return a->log().Warn("main", "no kept record of this match to review");
    a->args["replay"] = kept.front();
    a->LoadScreen("Review");
  });
  LocalText::Attach(reviewCaption, "Review", "振り返り");
  lf::Text* titleCaption = nullptr;
  vv->_titleButton = MakeButton(app, buttons, "TitleButton", "Title", {-210, 0}, {360, 140}, &titleCaption);
  LocalText::Attach(titleCaption, "Title", "タイトル");
  lf::Text* retryCaption = nullptr;
  vv->_retryButton = MakeButton(app, buttons, "RetryButton", "Retry", {210, 0}, {360, 140}, &retryCaption);
  LocalText::Attach(retryCaption, "Retry", "もう一度");

  // REMATCH below the two, and the offer's answer under it; each shown only while it applies.
  auto* rematch = view->Add<RematchOffer>();
  Node* offer = Rect(app, "Rematch", view, {0, -560}, {360, 110});
  rematch->_offerGroup = AddGroup(offer, 0, false);
  lf::Text* rematchCaption = nullptr;
  rematch->_offerButton = MakeButton(app, offer, "RematchButton", "REMATCH", {0, 0}, {360, 110}, &rematchCaption);
  LocalText::Attach(rematchCaption, "REMATCH", "再戦");
  rematch->_statusText = Label(app, view, "RematchStatus", "", 40, {0, -680}, {980, 80});
  Node* answer = Rect(app, "RematchAnswer", view, {0, -800}, {900, 110});
  rematch->_answerGroup = AddGroup(answer, 0, false);
  lf::Text* acceptCaption = nullptr;
  lf::Text* declineCaption = nullptr;
  rematch->_acceptButton = MakeButton(app, answer, "AcceptButton", "Accept", {-210, 0}, {360, 110}, &acceptCaption);
  rematch->_declineButton = MakeButton(app, answer, "DeclineButton", "Decline", {210, 0}, {360, 110}, &declineCaption);
  LocalText::Attach(acceptCaption, "Accept", "受ける");
  LocalText::Attach(declineCaption, "Decline", "断る");
  vv->_rematchOffer = rematch;
  mm->_victoryView = vv;
}

// Over the board and under the popup, so that the exit and error views cover it.
void Builder::Reconnect() {
  Node* n = Rect(app, "ReconnectNotice", canvas, {0, 0}, {900, 100});
  auto* rn = n->Add<ReconnectNotice>();
  rn->_text = AddText(n, "", 44, kTextColour, true);
}

void Builder::Popup() {
  Node* view = Fill(app, "PopupView", canvas);
  auto* pv = view->Add<PopupView>();
  pv->_canvasGroup = AddGroup(view, 0, false);
  Node* back = Fill(app, "Backdrop", view);
  AddImage(back, assets::kWhite, kBackdrop);
  back->Get<lf::UiRect>()->raycastTarget = true;
  Node* frame = Rect(app, "Frame", view, {0, 0}, {900, 620});
  AddImage(frame, assets::kPopupFrame, kPanelColour, true);
  pv->_popupText = Label(app, frame, "PopupText", "タイトルに戻りますか？\n対戦中は負けになります。", 46, {0, 110}, {840, 300});
  pv->_summaryText = Label(app, frame, "SummaryText", "", 30, {0, -75}, {860, 50});
  pv->_titleButton = MakeButton(app, frame, "TitleButton", "Title", {-200, -190}, {340, 130}, &pv->_titleButtonText);
  pv->_closeButton = MakeButton(app, frame, "CloseButton", "Close", {200, -190}, {340, 130}, &pv->_closeButtonText);
  pv->_reStartButton = MakeButton(app, frame, "ReStartButton", "Retry", {0, -190}, {340, 130});
  pv->_reStartButton->node().Activate(false);
  mm->_popupView = pv;
}

void Builder::Fade() {
  // On its own canvas, over everything else; opaque at first so the screen fades in.
  Node* fc = app.NewNode("FadeCanvas", root);
  fc->Add<lf::Canvas>()->sortingOrder = 100;
  AddRect(fc, {0, 0}, {1, 1}, {0, 0}, {0, 0});
  Node* img = Fill(app, "FadeImage", fc);
  auto* fm = img->Add<FadeManager>();
  fm->_fadeImage = AddImage(img, assets::kWhite, {0, 0, 0, 1});
  img->Get<lf::UiRect>()->raycastTarget = true;
  mm->_fadeManager = fm;
}


}  // namespace main_layout
