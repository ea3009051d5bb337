// MovieManager: the tutorial movie view. Init(endCallback) fades the view in,
// plays the clip from the start and runs endCallback once when it has played
// to its end. The seek bar follows playback; a move by the player seeks, and
// the bar then stays put for a second (or until the drag ends).
#pragma once

#include <functional>
#include <string>

#include "platform/Component.h"
#include "platform/Routine.h"

namespace lf {
class FadeGroup;
class Slider;
class VideoPlayer;
}  // namespace lf

namespace Title {

class MovieManager : public lf::Component {
 public:
  static constexpr float kFadeTime = 0.5f;
  static constexpr float kDragHoldTime = 1.0f;

  lf::VideoPlayer* _videoPlayer = nullptr;
  lf::Slider* _seekBar = nullptr;
  lf::FadeGroup* _canvasGroup = nullptr;
  bool _dragFlg = false;
  float _videoLength = 0;
  float _resetTime = 0;
  std::function<void()> _movieEndCallback;
  bool _initFlg = false;
  bool _seekFlg = false;

  void Init(std::function<void()> endCallback);
  void Close();
  void SelectSeekBar();
  void DragEndSeekBar();
  void DragBeginSeekBar();
  // The Skip button: the same as moving the seek bar to its end, so the
  // showing ends through its end action (a first run then starts the game).
  void Skip();

 protected:
  void OnStarted() override;
  void OnFrame() override;

 private:
  lf::Routine ShowRoutine();
  lf::Routine EndCheckRoutine();
  lf::Routine HideRoutine();
  void OnVideoError(const std::string& message);

  lf::RoutineHandle _showRoutine;
  lf::RoutineHandle _endCheckRoutine;
  lf::RoutineHandle _hideRoutine;
  int _errorRestarts = 0;   // restarts of the current showing after an error
  bool _playFailed = false;  // the clip cannot be played: the showing ends
  bool _inErrorHandler = false;
  bool _showing = false;  // between the start of playback and its end
};

}  // namespace Title
