/*
 * Starts the tile's animation on request; without an animator nothing happens.
 */
#include "title/LogoPanel.h"

#include "platform/Scene.h"

namespace Title {

void LogoPanel::PlayAnimation() {
  if (_animator) _animator->Play("LogoPanel");
}

}  // namespace Title
