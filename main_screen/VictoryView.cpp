/*
 * Shows the outcome, waits, and then offers the ways out of the match. SetContent makes the view
 * visible and starts ShowButtons, which after its delay may ask for an advert and then enables the
 * buttons. Init has to store the manager and wire the buttons before a press can do anything. Both
 * exits hand the screen load to the fade as its callback, or load at once when there is no fade.
 */
#include "main_screen/VictoryView.h"

#include "common/Const.h"
#include "common/GameSettings.h"
#include "main_screen/ResultSummary.h"
#include "main_screen/FadeManager.h"
#include "main_screen/MainManager.h"
#include "main_screen/RematchOffer.h"
#include "platform/App.h"
#include "platform/SettingsStore.h"
#include "skins/AdsManager.h"

void VictoryView::Init(MainManager* mainManager) {
  _mainManager = mainManager;
  if (_titleButton) _titleButton->AddListener([this] { OnTitle(); });
  if (_retryButton) _retryButton->AddListener([this] { OnRetry(); });
  if (_rematchOffer) _rematchOffer->Init(mainManager);
}

void VictoryView::SetContent(const std::string& victoryString) {
  if (_victoryText) _victoryText->text = victoryString;
  _resultShownFlg = true;
  if (_canvasGroup) {
    _canvasGroup->alpha = 1;
    _canvasGroup->interactable = true;
    _canvasGroup->blocksRaycasts = true;
  }
  // A second SetContent restarts the delay, so two button routines do not run side by side.
  _buttonRoutine.Stop();
  _buttonRoutine = Run(ShowButtons());
}

void VictoryView::SetSummary(const ResultSummary& summary) {
  if (_summaryText) _summaryText->text = summary.Text(Common::GameSettings::English(app().store(), app().log()));
}

lf::Routine VictoryView::ShowButtons() {
  co_await lf::Seconds{kButtonDelay};
  lf::SettingsStore& store = app().store();
  const bool computer = _mainManager && _mainManager->ComputerMatch();
  if (!computer && store.GetInt(Common::Const::ADS_COUNT_KEY, 0) >= 2) {
    if (::AdsManager* ads = _mainManager ? _mainManager->AdsManager() : nullptr) ads->ShowRewardedAd();
    // The count goes back to 0 even when no ads manager was found to show anything.
    store.SetInt(Common::Const::ADS_COUNT_KEY, 0);
  }
  if (_buttonCanvasGroup) {
    _buttonCanvasGroup->alpha = 1;
    _buttonCanvasGroup->interactable = true;
    _buttonCanvasGroup->blocksRaycasts = true;
  }
  if (_rematchOffer) _rematchOffer->Show();
}

void VictoryView::OnTitle() {
  lf::App* a = &app();
  ::FadeManager* fade = _mainManager ? _mainManager->FadeManager() : nullptr;
  if (!fade) { a->LoadScreen("Title"); return; }
  fade->SetCallBack([a] { a->LoadScreen("Title"); });
  Run(fade->FadeOut());
}

void VictoryView::OnRetry() {
  // The callback keeps the app and manager pointers, not this view.
  lf::App* a = &app();
  MainManager* mm = _mainManager;
  auto retry = [a, mm] {
    if (mm) mm->CreateContainer();
    a->LoadScreen("Main");
  };
  ::FadeManager* fade = mm ? mm->FadeManager() : nullptr;
  if (!fade) { retry(); return; }
  fade->SetCallBack(retry);
  Run(fade->FadeOut());
}
