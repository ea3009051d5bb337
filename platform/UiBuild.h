// UiBuild: the few steps every screen layout takes to put UI on a node, so
// layouts say where things go and not how a rectangle is made.
//
//   Node* panel = lf::ui::Rect(app, "Panel", canvas, {0, 120}, {900, 600});
//   lf::ui::AddImage(lf::ui::Fill(app, "Back", panel), assets::kWhite, {0, 0, 0, 0.5f});
#pragma once

#include <string>
#include <string_view>

#include "platform/App.h"
#include "platform/Scene.h"

namespace lf::ui {

// A node with a rectangle of `size` at `pos` from its anchor (the parent's middle by default).
inline Node* Rect(App& app, const char* name, Node* parent, Vec2 pos, Vec2 size, Vec2 anchor = {0.5f, 0.5f}) {
  Node* n = app.NewNode(name, parent);
  auto* r = n->Add<UiRect>();
  r->anchorMin = r->anchorMax = anchor;
  r->anchoredPosition = pos;
  r->sizeDelta = size;
  return n;
}

// A node whose rectangle fills its parent's.
inline Node* Fill(App& app, const char* name, Node* parent) {
  Node* n = app.NewNode(name, parent);
  auto* r = n->Add<UiRect>();
  r->anchorMin = {0, 0};
  r->anchorMax = {1, 1};
  r->sizeDelta = {0, 0};
  return n;
}

inline Image* AddImage(Node* n, std::string_view sprite, Color c, bool nineSlice = false) {
  auto* img = n->Add<Image>();
  img->sprite = std::string(sprite);
  img->color = c;
  img->nineSlice = nineSlice;
  return img;
}

}  // namespace lf::ui
