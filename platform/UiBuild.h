// UiBuild: the few steps every screen layout takes to put UI on a node, so
// layouts say where things go and not how a rectangle is made. A new node's
// name comes before its parent, always. A layout says `using namespace lf::ui;`
// and names these steps, and App, Node, Vec2 and Color, plainly.
//
//   Node* panel = lf::ui::Rect(app, "Panel", canvas, {0, 120}, {900, 600});
//   lf::ui::AddImage(lf::ui::Fill(app, "Back", panel), assets::kWhite, {0, 0, 0, 0.5f});
//   lf::ui::Caption(app, buttonNode, "Start", 44);
//   anim->clips["Pop"] = lf::ui::Clip(0.3f, {lf::ui::Track({{0, 0}, {0.3f, 1}}, [n](float s) { ... })});
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/App.h"
#include "platform/Scene.h"

namespace lf::ui {

// What a layout names on every line; `using namespace lf::ui;` brings them along.
using lf::App;
using lf::Color;
using lf::Node;
using lf::Vec2;

// A rectangle on n from anchorMin to anchorMax of its parent's.
inline UiRect* AddRect(Node* n, Vec2 anchorMin, Vec2 anchorMax, Vec2 pos, Vec2 size) {
  auto* r = n->Add<UiRect>();
  r->anchorMin = anchorMin;
  r->anchorMax = anchorMax;
  r->anchoredPosition = pos;
  r->sizeDelta = size;
  return r;
}

// A node with a rectangle of `size` at `pos` from its anchor (the parent's middle by default).
inline Node* Rect(App& app, std::string name, Node* parent, Vec2 pos, Vec2 size, Vec2 anchor = {0.5f, 0.5f}) {
  Node* n = app.NewNode(std::move(name), parent);
  AddRect(n, anchor, anchor, pos, size);
  return n;
}

// A node whose rectangle fills its parent's.
inline Node* Fill(App& app, std::string name, Node* parent) {
  Node* n = app.NewNode(std::move(name), parent);
  AddRect(n, {0, 0}, {1, 1}, {0, 0}, {0, 0});
  return n;
}

inline Image* AddImage(Node* n, std::string_view sprite, Color c, bool nineSlice = false) {
  auto* img = n->Add<Image>();
  img->sprite = std::string(sprite);
  img->color = c;
  img->nineSlice = nineSlice;
  return img;
}

inline Text* AddText(Node* n, std::string text, float size, Color c = {1, 1, 1, 1}, bool bold = false) {
  auto* t = n->Add<Text>();
  t->text = std::move(text);
  t->fontSize = size;
  t->color = c;
  t->bold = bold;
  return t;
}

// A bold caption filling its button, on a child named "Text" (where the game looks for it).
inline Text* Caption(App& app, Node* button, std::string text, float size) {
  return AddText(Fill(app, "Text", button), std::move(text), size, {1, 1, 1, 1}, true);
}

// A fading group at `alpha`, taking input or not.
inline FadeGroup* AddGroup(Node* n, float alpha, bool on) {
  auto* g = n->Add<FadeGroup>();
  g->alpha = alpha;
  g->interactable = on;
  g->blocksRaycasts = on;
  return g;
}

// Keeps a slider's fill and knob where its value says.
class SliderLook : public Component {
 public:
  Slider* slider = nullptr;
  Image* fill = nullptr;
  UiRect* knob = nullptr;
  float width = 0;

 protected:
  void OnFrame() override {
    if (!slider) return;
    if (fill) fill->fillAmount = slider->value;
    if (knob) knob->anchoredPosition = {(slider->value - 0.5f) * width, 0};
  }
};

// A horizontal slider `width` wide: a gauge, its fill, and a knob first drawn at knobX.
inline Slider* AddSlider(App& app, std::string name, Node* parent, Vec2 pos, float width, float knobX, Color gauge,
                         Color fillColor, std::string_view gaugeSprite, std::string_view knobSprite) {
  Node* n = Rect(app, std::move(name), parent, pos, {width, 44});
  AddImage(n, gaugeSprite, gauge, true);
  auto* s = n->Add<Slider>();
  auto* fill = AddImage(Fill(app, "Fill", n), gaugeSprite, fillColor, true);
  Node* knob = Rect(app, "Knob", n, {knobX, 0}, {64, 64});
  AddImage(knob, knobSprite, {1, 1, 1, 1});
  auto* look = n->Add<SliderLook>();
  look->slider = s;
  look->fill = fill;
  look->knob = knob->Get<UiRect>();
  look->width = width;
  return s;
}

// A one-off burst of `count` particles thrown out at once (a tap, a destroyed block).
inline ParticleSystem* AddBurst(Node* n, std::string_view sprite, int count, float lifetime, float speed, float size) {
  auto* ps = n->Add<ParticleSystem>();
  ps->sprite = std::string(sprite);
  ps->burst = count;
  ps->emissionRate = 0;
  ps->duration = 0.1f;
  ps->lifetime = lifetime;
  ps->startSpeed = speed;
  ps->startSize = size;
  return ps;
}

// --- animation clips ---------------------------------------------------------

inline AnimTrack Track(std::vector<Keyframe> keys, std::function<void(float)> apply) {
  AnimTrack t;
  t.keys = std::move(keys);
  t.apply = std::move(apply);
  return t;
}

inline AnimClip Clip(float length, std::vector<AnimTrack> tracks) {
  AnimClip c;
  c.length = length;
  c.tracks = std::move(tracks);
  return c;
}

}  // namespace lf::ui
