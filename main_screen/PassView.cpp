/*
 * Shows or hides the pass confirmation and passes the turn when it is accepted; Init must run
 * first, as it connects the buttons and stores the manager OnPass asks.
 */
#include "main_screen/PassView.h"

#include "match/ClientManager.h"

void PassView::Init(ClientManager* clientManager) {
  _clientManager = clientManager;
  if (_passButton) _passButton->AddListener([this] { OnPass(); });
  if (_cancelButton) _cancelButton->AddListener([this] { OnCancel(); });
}

void PassView::Show(bool flg) {
  if (!_canvasGroup) return;
  _canvasGroup->alpha = flg ? 1.0f : 0.0f;
  // Alpha only changes the look; these two flags stop the invisible view from taking input.
  _canvasGroup->interactable = flg;
  _canvasGroup->blocksRaycasts = flg;
}

void PassView::OnPass() {
  // Out of turn the view stays open and nothing happens.
  if (!_clientManager || !_clientManager->CheckNowTurn()) return;
  _clientManager->PassTurn();
  Show(false);
}

void PassView::OnCancel() { Show(false); }
