// GachaPopup: the small popup shown when the gacha is pressed with no points.
#pragma once

#include "platform/Component.h"
#include "platform/Routine.h"

namespace lf {
class Button;
class FadeGroup;
}  // namespace lf

class GachaPopup : public lf::Component {
 public:
  lf::FadeGroup* _canvasGroup = nullptr;
  lf::Button* _closeButton = nullptr;

  void Show(bool show);

 protected:
  void OnStarted() override;

 private:
  lf::Routine ShowRoutine();
  lf::Routine HideRoutine();
  lf::RoutineHandle _routine;
};
