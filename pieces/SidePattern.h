// SidePattern: the colour-blind aid. With the pattern setting on, a sprite
// laid over a side's block, hand square or territory marks the side by
// pattern as well as by hue: stripes for the master side, dots for the guest
// side, none on a grey (inactive) piece. It follows the sprite it covers
// (size, and whose colour it carries), so nothing else needs to know of it.
#pragma once

#include "platform/Component.h"

namespace lf {
class App;
class Node;
class SpriteRenderer;
}  // namespace lf

class SidePattern : public lf::Component {
 public:
  lf::SpriteRenderer* _follow = nullptr;   // the side's sprite
  lf::SpriteRenderer* _pattern = nullptr;  // drawn just over it

  static lf::Node* Add(lf::App& app, lf::SpriteRenderer* follow);

 protected:
  void OnStarted() override;
  void OnFrame() override;

 private:
  bool _on = false;
};
