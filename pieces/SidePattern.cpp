#include "pieces/SidePattern.h"

#include <string>

#include "common/GameSettings.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/AssetNames.h"

lf::Node* SidePattern::Add(lf::App& app, lf::SpriteRenderer* follow) {
  lf::Node* n = app.NewNode("SidePattern", &follow->node());
  auto* sr = n->Add<lf::SpriteRenderer>();
  sr->sortingOrder = follow->sortingOrder;  // drawn after it: a child comes later at the same order
  sr->nineSlice = follow->nineSlice;
  sr->enabled = false;
  auto* p = n->Add<SidePattern>();
  p->_follow = follow;
  p->_pattern = sr;
  return n;
}

void SidePattern::OnStarted() { _on = Common::GameSettings::ColorBlind(app().store(), app().log()); }

void SidePattern::OnFrame() {
  if (!_on || !_follow || !_pattern) return;
  const lf::Color c = _follow->color;
  // Which side's colour the sprite carries: purple is the master's, green the guest's.
  const bool master = c.b > c.g + 0.1f, guest = c.g > c.b + 0.1f;
  _pattern->enabled = _follow->enabled && !_follow->sprite.empty() && (master || guest);
  if (!_pattern->enabled) return;
  _pattern->sprite = std::string(master ? lf::assets::kPatternStripes : lf::assets::kPatternDots);
  _pattern->size = _follow->size;
  _pattern->color = {1, 1, 1, _follow->color.a};
}
