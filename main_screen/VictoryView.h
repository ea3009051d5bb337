// VictoryView: the result view. SetContent shows "Win", "Lose" or "Draw" at
// once; 1.5 s later it may request an advert (every second match) and then
// shows its Title and retry buttons.
#pragma once

#include <string>

#include "platform/Component.h"
#include "platform/Routine.h"
#include "platform/Scene.h"

class MainManager;
class RematchOffer;
struct ResultSummary;

class VictoryView : public lf::Component {
 public:
  static constexpr float kButtonDelay = 1.5f;

  // --- bound by the layout ---
  lf::FadeGroup* _canvasGroup = nullptr;
  lf::Text* _victoryText = nullptr;
  lf::Button* _titleButton = nullptr;
  lf::Button* _retryButton = nullptr;
  lf::FadeGroup* _buttonCanvasGroup = nullptr;
  lf::Text* _summaryText = nullptr;  // under the outcome word; empty until the match ends
  ::RematchOffer* _rematchOffer = nullptr;  // REMATCH beside the two buttons (online matches)

  void Init(MainManager* mainManager);
  void SetContent(const std::string& victoryString);
  // Rows, rating change, gacha point and why the match ended, in the player's language.
  void SetSummary(const ResultSummary& summary);
  bool ResultShown() const { return _resultShownFlg; }

 private:
  lf::Routine ShowButtons();
  void OnTitle();
  void OnRetry();

  MainManager* _mainManager = nullptr;
  lf::RoutineHandle _buttonRoutine;
  bool _resultShownFlg = false;
};
