// The Title layout's building blocks: labels, buttons, fading buttons, views,
// fields, sliders and canvases in the screen's own look.
#include "title/TitleLayoutParts.h"

#include "common/LocalText.h"
#include "title/ButtonSoundManager.h"

namespace Title::layout {

namespace {
constexpr Color kPanelColor{0.16f, 0.13f, 0.26f, 0.97f};
constexpr Color kFieldColor{0.05f, 0.04f, 0.09f, 1};
// What players type, and the caret, in a light colour on the dark field.
constexpr Color kFieldTextColor{0.96f, 0.95f, 1, 1};

// The caption of a faded button takes the image's colour, so the button is a
// bright frame around a dark plate that fades along with it.
// A button that takes no clicks (the room match before the tutorial, both
// start buttons once a start is under way) is drawn grey.
class PlateFollow : public lf::Component {
 public:
  lf::Image* frame = nullptr;
  lf::Image* plate = nullptr;
  lf::Text* caption = nullptr;
  lf::Button* button = nullptr;
  Color on, off;

 protected:
  void OnFrame() override {
    if (!frame || !plate) return;
    const Color tint = button && !button->interactable ? off : on;
    frame->color = {tint.r, tint.g, tint.b, frame->color.a};
    if (caption) caption->color = frame->color;
    plate->color.a = frame->color.a * 0.92f;
  }
};

// Plays a button sound on every accepted tap, apart from the click listeners
// (the first-run rule replaces those of the start button).
class ClickSound : public lf::Component, public lf::PointerHandler {
 public:
  ButtonSoundManager* sounds = nullptr;
  lf::Button* button = nullptr;
  int id = 0;
  void OnTap(const lf::PointerEvent&) override {
    if (sounds && button && button->interactable) sounds->PlaySE(id);
  }
};
}  // namespace

lf::Text* Label(App& app, Node* parent, const char* name, const std::string& text, float size, Vec2 pos, Vec2 box,
                lf::TextAlign align, Color c) {
  lf::Text* t = AddText(Rect(app, name, parent, pos, box), text, size, c);
  t->align = align;
  return t;
}

// A label the game shows in both languages: the English it was made with, or this Japanese.
lf::Text* Both(lf::Text* t, const char* japanese) {
  if (t) LocalText::Attach(t, t->text, japanese);
  return t;
}
lf::Text* CaptionOf(lf::Button* b) {
  lf::Node* n = b ? b->node().Find("Text") : nullptr;
  return n ? n->Get<lf::Text>() : nullptr;
}

// A plain button: image, button and a "Text" child on one node.
lf::Button* MakeButton(App& app, Node* parent, const char* name, const std::string& text, Vec2 pos, Vec2 size,
                       std::string_view sprite, Color c, float fontSize) {
  Node* n = Rect(app, name, parent, pos, size);
  AddImage(n, sprite, c, sprite == assets::kButton);
  auto* b = n->Add<lf::Button>();
  Caption(app, n, text, fontSize);
  return b;
}

FadingButton MakeFadingButton(App& app, Node* parent, const char* name, const std::string& text, Vec2 pos, Vec2 size,
                              bool shown, float fontSize) {
  constexpr Color kFrame{0.78f, 0.62f, 1, 1};
  FadingButton f;
  Node* root = app.NewNode(name, parent);
  f.button = root->Add<lf::Button>();
  Node* body = Rect(app, "Image", root, pos, size);
  body->Get<lf::UiRect>()->raycastTarget = shown;
  f.image = AddImage(body, assets::kButton, shown ? kFrame : Color{kFrame.r, kFrame.g, kFrame.b, 0}, true);
  Node* plateNode = Rect(app, "Plate", body, {0, 0}, {size.x - 14, size.y - 14});
  auto* plate = AddImage(plateNode, assets::kButton, {0.12f, 0.08f, 0.24f, shown ? 0.92f : 0}, true);
  auto* follow = body->Add<PlateFollow>();
  follow->frame = f.image;
  follow->plate = plate;
  follow->button = f.button;
  follow->on = kFrame;
  follow->off = {0.45f, 0.43f, 0.5f, 1};
  lf::Text* caption = Caption(app, body, text, fontSize);
  follow->caption = caption;
  caption->color = f.image->color;
  f.fader = root->Add<ButtonManager>();
  f.fader->_image = f.image;
  f.fader->_text = caption;
  return f;
}

View MakeView(App& app, Node* parent, const char* name, Vec2 panelSize, Color backdrop) {
  View v;
  v.root = Fill(app, name, parent);
  v.root->Get<lf::UiRect>()->raycastTarget = true;
  AddImage(v.root, assets::kWhite, backdrop);
  v.group = AddGroup(v.root, 0, false);
  if (panelSize.x > 0) {
    v.panel = Rect(app, "Panel", v.root, {0, 0}, panelSize);
    AddImage(v.panel, assets::kPopupFrame, kPanelColor, true);
  }
  return v;
}

lf::TextField* MakeField(App& app, Node* parent, const char* name, Vec2 pos, Vec2 size) {
  Node* n = Rect(app, name, parent, pos, size);
  AddImage(n, assets::kButton, kFieldColor, true);
  // The field draws its text and caret in the style of a label on its node.
  auto* style = n->Add<lf::Text>();
  style->fontSize = 44;
  style->color = kFieldTextColor;
  style->align = lf::TextAlign::MiddleLeft;
  return n->Add<lf::TextField>();
}

void AddClickSound(lf::Button* b, ButtonSoundManager* s, int id) {
  if (!b) return;
  auto* cs = b->node().Add<ClickSound>();
  cs->sounds = s;
  cs->button = b;
  cs->id = id;
}

lf::Slider* MakeSlider(App& app, Node* parent, const char* name, Vec2 pos, float width) {
  return AddSlider(app, name, parent, pos, width, 0, {0.35f, 0.32f, 0.45f, 1}, {0.85f, 0.45f, 1, 1}, assets::kGauge,
                   assets::kKnob);
}

lf::Node* MakeCanvas(App& app, Node* parent, const char* name, int order) {
  Node* n = app.NewNode(name, parent);
  n->Add<lf::Canvas>()->sortingOrder = order;
  return n;
}

}  // namespace Title::layout
