/*
 * Runs the modal popup: Init wires the buttons, the Set...View methods swap texts and handlers,
 * and Open and the close button fade it in and out. Init has to come first, because the views
 * replace the handler it adds and rely on the manager it stores. Two paths lead to the Title
 * screen. The button as wired by Init leaves the room and may cost rating, while the exit and
 * network error views only fade out.
 */
#include "main_screen/PopupView.h"

#include "common/GameSettings.h"
#include "common/Rating.h"
#include "main_screen/ResultSummary.h"
#include "main_screen/FadeManager.h"
#include "main_screen/MainManager.h"
#include "match/ClientManager.h"
#include "platform/App.h"
#include "platform/Fade.h"
#include "platform/Node.h"
#include "platform/RoomService.h"
#include "platform/SettingsStore.h"

// Meant to run once per popup, since every call adds the button handlers again.
void PopupView::Init(MainManager* mainManager) {
  _openFlg = false;
  _mainManager = mainManager;
  // The layout's message in the player's language.
  if (_popupText) _popupText->text = Common::Localized(app().store(), app().log(), _popupText->text);
  if (_closeButton) _closeButton->AddListener([this] { OnCloseButton(); });
  if (_titleButton) _titleButton->AddListener([this] { OnLeaveButton(); });
}

void PopupView::Open() {
  _openFlg = true;
  // Opening and closing never run together: each would undo the other's step.
  _closeRoutine.Stop();
  _openRoutine.Stop();
  _openRoutine = Run(OpenRoutine());
}

lf::Routine PopupView::OpenRoutine() {
  if (!_canvasGroup) co_return;
  // Input is taken before the fade, so the popup already blocks what lies under it while still
  // transparent. From 0 the fade needs two steps of 0.5.
  _canvasGroup->interactable = true;
  _canvasGroup->blocksRaycasts = true;
  co_await lf::Fade::Up(_canvasGroup->alpha, 1, kFadeStep).StepFirst();
}

lf::Routine PopupView::CloseRoutine() {
  // The flag drops as the close begins, but the popup keeps blocking input until the fade is over.
  _openFlg = false;
  if (!_canvasGroup) co_return;
  co_await lf::Fade::Down(_canvasGroup->alpha, 0, kFadeStep).StepFirst();
  _canvasGroup->interactable = false;
  _canvasGroup->blocksRaycasts = false;
}

void PopupView::OnCloseButton() {
  _openRoutine.Stop();
  _closeRoutine.Stop();
  _closeRoutine = Run(CloseRoutine());
}

void PopupView::OnLeaveButton() {
  ClientManager* cm = _mainManager ? _mainManager->ClientManager() : nullptr;
  const bool computer = _mainManager && _mainManager->ComputerMatch();
  // Leaving costs rating only once the match is initialised and only against another player;
  // leaving while still waiting, or against the computer, is free.
  if (cm && cm->InitFlg() && !computer) Common::Rating::Change(app().store(), app().log(), -Common::Rating::kStep);
  lf::RoomService& rooms = app().rooms();
  // LeaveRoom is called only from inside a room, whereas the disconnect happens in either case.
  if (rooms.InRoom()) rooms.LeaveRoom();
  rooms.Disconnect();
  FadeOutToTitle();
}

void PopupView::FadeOutToTitle() {
  ::FadeManager* fade = _mainManager ? _mainManager->FadeManager() : nullptr;
  if (!fade) {
    app().LoadScreen("Title");
    return;
  }
  // The callback captures the app rather than this popup, so it does not depend on the popup when
  // the fade ends. It is set before FadeOut starts.
  lf::App* a = &app();
  fade->SetCallBack([a] { a->LoadScreen("Title"); });
  Run(fade->FadeOut());
}

// Only the labels change: "Yes" still runs OnLeaveButton with its possible penalty, and "No"
// closes the popup.
void PopupView::SetTitleMenuView() {
  if (_titleButtonText) _titleButtonText->text = "Yes";
  if (_closeButtonText) _closeButtonText->text = "No";
}

// Call it once per match, as each call against another player credits the win again.
void PopupView::SetExitView() {
  if (_titleButtonText) _titleButtonText->text = "Title";
  if (_closeButton) _closeButton->node().Activate(false);
  if (_popupText) _popupText->text = Common::Localized(app().store(), app().log(), kExitMessage);
  // The staying player is credited at once, whether or not they press the button;
  // the rating and the point land together or not at all.
  lf::SettingsStore& store = app().store();
  ResultSummary summary;
  // Read before the batch and again after it, so the summary line shows the stored ratings.
  // Against the computer nothing is written, so both values match and the points are 0.
  summary.rateBefore = Common::Rating::Read(store, app().log());
  const bool computer = _mainManager && _mainManager->ComputerMatch();
  if (!computer)
    store.Batch([&] {
      Common::Rating::Change(store, app().log(), Common::Rating::kStep);
      store.SetInt(Common::Const::PANEL_GACHA_POINT, store.GetInt(Common::Const::PANEL_GACHA_POINT, 0) + 1);
    });
  summary.rateAfter = Common::Rating::Read(store, app().log());
  summary.gachaPoints = computer ? 0 : 1;
  summary.reason = ResultSummary::EEndReason::OpponentLeft;
  if (_summaryText) _summaryText->text = summary.RateLine(Common::GameSettings::English(store, app().log()));
  if (_titleButton) {
    // Init's handler has to go, or pressing Title could charge the leaving penalty to the player
    // just credited with the win.
    _titleButton->RemoveAllListeners();
    _titleButton->AddListener([this] { FadeOutToTitle(); });
  }
}

void PopupView::SetNetworkErrorView() {
  if (_titleButtonText) _titleButtonText->text = "Title";
  // With the close button hidden, Title is the one button this view offers, and its new handler
  // neither charges rating nor touches the room.
  if (_closeButton) _closeButton->node().Activate(false);
  if (_popupText) _popupText->text = Common::Localized(app().store(), app().log(), kNetworkErrorMessage);
  if (_titleButton) {
    _titleButton->RemoveAllListeners();
    _titleButton->AddListener([this] { FadeOutToTitle(); });
  }
}
