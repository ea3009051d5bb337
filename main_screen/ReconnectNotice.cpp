/*
 * Polls the room service each frame, turns its answer into the notice's line through the stateless
 * Words, and logs only when the notice appears or goes.
 */
#include "main_screen/ReconnectNotice.h"

#include "common/GameSettings.h"
#include "platform/App.h"
#include "platform/RoomService.h"

std::string ReconnectNotice::Words(bool self, bool opponent, int secondsLeft, bool english) {
  // A count below zero is shown as 0, so -3 reads "0".
  const std::string n = std::to_string(secondsLeft < 0 ? 0 : secondsLeft);
  // The player's own lost connection takes precedence when both flags are set.
  if (self) return (english ? "Reconnecting… " : "再接続中… ") + n;
  if (opponent) return (english ? "Opponent reconnecting… " : "相手が再接続中… ") + n;
  return "";
}

void ReconnectNotice::OnFrame() {
  if (!_text) return;
  const lf::RoomService::Reconnect r = app().rooms().Reconnecting();
  _text->text = Words(r.self, r.opponent, r.secondsLeft, Common::GameSettings::English(app().store(), app().log()));
  const bool shown = !_text->text.empty();
  if (shown != _shown) {
    _shown = shown;
    app().log().Info("main", shown ? (r.self ? "the connection dropped; reconnecting" : "the opponent is reconnecting")
                                   : "the reconnect notice is gone");
  }
}
