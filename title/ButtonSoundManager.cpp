/*
 * Plays a clip from _seList by its id; an id outside the list or an unset source ends in a
 * warning.
 */
#include "title/ButtonSoundManager.h"

#include "platform/App.h"
#include "platform/Scene.h"

namespace Title {

void ButtonSoundManager::PlaySE(int seID) {
  if (!_audioSource || seID < 0 || seID >= static_cast<int>(_seList.size())) {
    app().log().Warnf("title", "no button sound {}", seID);
    return;
  }
  _audioSource->PlayOneShot(_seList[static_cast<size_t>(seID)]);
}

}  // namespace Title
