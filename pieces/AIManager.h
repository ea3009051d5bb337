// AIManager: the computer opponent of the inactive single-play mode; it plays
// nothing.
#pragma once

#include "platform/Component.h"

class SinglePlayManager;

class AIManager : public lf::Component {
 public:
  void Init(SinglePlayManager* singlePlayManager) { _singlePlayManager = singlePlayManager; }
  void Play() {}
  SinglePlayManager* GetSinglePlayManager() const { return _singlePlayManager; }

 private:
  SinglePlayManager* _singlePlayManager = nullptr;
};
