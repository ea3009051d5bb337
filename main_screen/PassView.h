// PassView: the confirmation that lets the player give up their turn. Shown and
// hidden at once (no fade).
#pragma once

#include "platform/Component.h"
#include "platform/Scene.h"

class ClientManager;

class PassView : public lf::Component {
 public:
  // --- bound by the layout ---
  lf::FadeGroup* _canvasGroup = nullptr;
  lf::Button* _passButton = nullptr;
  lf::Button* _cancelButton = nullptr;

  void Init(ClientManager* clientManager);
  void Show(bool flg);

 private:
  void OnPass();
  void OnCancel();

  ClientManager* _clientManager = nullptr;
};
