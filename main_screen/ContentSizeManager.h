// ContentSizeManager: keeps a rectangle the size of its parent rectangle,
// within a maximum per axis (0 or less: no limit). Acts on the frames in which
// its own node has moved, turned or scaled (and on the first frame).
#pragma once

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Scene.h"

class ContentSizeManager : public lf::Component {
 public:
  // --- bound by the layout ---
  lf::UiRect* _rect = nullptr;
  lf::Vec2 _contentMaxSize{0, 0};

 protected:
  void OnStarted() override;
  void OnFrame() override;

 private:
  bool NodeChanged() const;
  void ClearChangeMark();

  lf::Node* _transform = nullptr;
  bool _changed = true;  // a node counts as changed until first seen
  lf::Vec3 _lastPosition, _lastEuler, _lastScale;
};
