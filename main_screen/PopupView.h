// PopupView: the Main screen's one modal popup. It shows the message of the
// view set last (layout, title menu, exit, network error) with a Title button
// and, in some views, a close button. Opening and closing fade by 0.5 a frame.
//
//   popup->SetExitView();   // switches texts and handlers; does not open
//   popup->Open();
#pragma once

#include "platform/Component.h"
#include "platform/Routine.h"
#include "platform/Scene.h"

class MainManager;

class PopupView : public lf::Component {
 public:
  static constexpr float kFadeStep = 0.5f;
  static constexpr const char* kExitMessage = "相手がルームを\n退出しました。\nあなたの勝利になります。";
  static constexpr const char* kNetworkErrorMessage = "ネットワーク接続に\n失敗しました。\n通信環境を確認してください。";

  // --- bound by the layout ---
  lf::FadeGroup* _canvasGroup = nullptr;
  lf::Button* _reStartButton = nullptr;  // bound, no behaviour
  lf::Button* _closeButton = nullptr;
  lf::Button* _titleButton = nullptr;
  lf::Text* _popupText = nullptr;
  lf::Text* _closeButtonText = nullptr;
  lf::Text* _titleButtonText = nullptr;
  lf::Text* _summaryText = nullptr;  // rating and point of a win by the opponent leaving; empty otherwise

  void Init(MainManager* mainManager);
  void Open();
  void SetTitleMenuView();
  void SetExitView();
  void SetNetworkErrorView();

  bool OpenFlg() const { return _openFlg; }

 private:
  lf::Routine OpenRoutine();
  lf::Routine CloseRoutine();
  void OnCloseButton();
  void OnLeaveButton();     // the layout's Title button: may charge the penalty
  void FadeOutToTitle();    // exit and network error views

  MainManager* _mainManager = nullptr;
  bool _openFlg = false;
  lf::RoutineHandle _openRoutine;
  lf::RoutineHandle _closeRoutine;
};
