// ButtonSoundManager: plays the Title screen's button and gacha sounds by index,
// overlapping any sound still playing.
#pragma once

#include <string>
#include <vector>

#include "platform/Component.h"

namespace lf {
class AudioSource;
}

namespace Title {

class ButtonSoundManager : public lf::Component {
 public:
  lf::AudioSource* _audioSource = nullptr;
  std::vector<std::string> _seList;  // clip names, by sound id

  void PlaySE(int seID);
};

}  // namespace Title
