// LogoPanel: one tile of the title logo; plays its "LogoPanel" animation once
// the logo has played through.
#pragma once

#include "platform/Component.h"

namespace lf {
class Animator;
}

namespace Title {

class LogoPanel : public lf::Component {
 public:
  lf::Animator* _animator = nullptr;
  void PlayAnimation();
};

}  // namespace Title
