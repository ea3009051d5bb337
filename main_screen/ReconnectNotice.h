// ReconnectNotice: a line over the board while a dropped connection is being
// taken back. On the copy that lost it: "Reconnecting… N"; on the other:
// "Opponent reconnecting… N" (in the player's language); N the whole seconds
// left of the window. The
// match itself goes on underneath as if nothing had happened.
#pragma once

#include <string>

#include "platform/Component.h"
#include "platform/Scene.h"

class ReconnectNotice : public lf::Component {
 public:
  // --- bound by the layout ---
  lf::Text* _text = nullptr;

  void OnFrame() override;

  // The notice's words for what the room service reports; empty when all is well.
  static std::string Words(bool self, bool opponent, int secondsLeft, bool english);

 private:
  bool _shown = false;
};
