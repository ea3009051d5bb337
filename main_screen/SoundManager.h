// SoundManager: the Main screen's numbered sound effects, played as one-shots
// that overlap (0 placed, 1 match found, 2 win, 3 lose, 4 line banner, 5 block
// destroyed, 6 ... 13 block tap by column).
#pragma once

#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Scene.h"

class SoundManager : public lf::Component {
 public:
  // --- bound by the layout ---
  lf::AudioSource* _audioSource = nullptr;
  std::vector<std::string> _seList;  // clip names by sound id

  // Volume from "BGMVolumeKey" (default 0.5).
  void Init();
  // Ids outside the clip list are ignored.
  void PlayOnShot(int seID);
  // A short buzz for a drop the board did not take; apart from the numbered
  // effects, so their ids and count stay as they are.
  void PlayReject();
  std::string _rejectClip;  // bound by the layout; empty plays nothing
};
