// The Title layout's building blocks and its builder, shared by the files that
// build the screen's parts (TitleLayout.cpp: logo, buttons, settings, menus,
// movie and fade; TitleLayout_Skins.cpp: the skin collection and its gacha).
// Only those files include it. A part is built by one Builder step:
//   Builder b{app}; b.root = ...; b.Services(); b.main = MakeCanvas(app, b.root, "TitleCanvas", 0); b.Logo();
#pragma once

#include <string>
#include <string_view>

#include "main_screen/ButtonManager.h"
#include "platform/Scene.h"
#include "platform/UiBuild.h"
#include "platform/AssetNames.h"

class SkinViewManager;

namespace Title {

class ButtonSoundManager;
class TitleSceneManager;

namespace layout {

using namespace lf::ui;  // App, Node, Vec2, Color and the shared steps: Rect, Fill, AddImage, AddText, Caption, ...
namespace assets = lf::assets;

// Plain buttons: white captions need a plate dark enough to read on
// (a light lavender plate left them at 1.5 : 1).
constexpr Color kPlainButton{0.32f, 0.24f, 0.62f, 1};

lf::Text* Label(App& app, Node* parent, const char* name, const std::string& text, float size, Vec2 pos, Vec2 box,
                lf::TextAlign align = lf::TextAlign::MiddleCenter, Color c = {1, 1, 1, 1});

// A label the game shows in both languages: the English it was made with, or this Japanese.
lf::Text* Both(lf::Text* t, const char* japanese);
lf::Text* CaptionOf(lf::Button* b);

// A plain button: image, button and a "Text" child on one node.
lf::Button* MakeButton(App& app, Node* parent, const char* name, const std::string& text, Vec2 pos, Vec2 size,
                       std::string_view sprite = assets::kButton, Color c = kPlainButton, float fontSize = 44);

// A button that a ButtonManager fades. The button sits on a node without a
// rectangle and its image on a child that takes the pointer, so the fader can
// stop it taking input by switching the image's hit area off.
struct FadingButton {
  lf::Button* button = nullptr;
  lf::Image* image = nullptr;
  ButtonManager* fader = nullptr;
};

FadingButton MakeFadingButton(App& app, Node* parent, const char* name, const std::string& text, Vec2 pos, Vec2 size,
                              bool shown, float fontSize = 48);

// A view that starts hidden: fading group, full-screen backdrop that blocks
// what lies behind while the view is shown, and a framed panel.
struct View {
  Node* root = nullptr;
  lf::FadeGroup* group = nullptr;
  Node* panel = nullptr;
};

View MakeView(App& app, Node* parent, const char* name, Vec2 panelSize, Color backdrop = {0, 0, 0, 0.6f});

lf::TextField* MakeField(App& app, Node* parent, const char* name, Vec2 pos, Vec2 size);

// Plays button sound id on every accepted tap of b, apart from its click listeners.
void AddClickSound(lf::Button* b, ButtonSoundManager* s, int id = 0);

lf::Slider* MakeSlider(App& app, Node* parent, const char* name, Vec2 pos, float width);
lf::Node* MakeCanvas(App& app, Node* parent, const char* name, int order);

// The unavailable gacha's caption keeps its own look (white at half opacity),
// which reads below 3 : 1 on any ground. That label is not drawn; a twin is,
// with its text and, while the caption is dimmed, a grey that reads on the plate.
class CaptionTwin : public lf::Component {
 public:
  lf::Text* source = nullptr;
  lf::Text* twin = nullptr;
  Color dim;

 protected:
  void OnFrame() override {
    if (!source || !twin) return;
    twin->text = source->text;
    twin->color = source->color.a < 1 ? dim : source->color;
  }
};

// Stands in for a button while it is hidden (HOW TO before the first
// tutorial): a greyed plate with its caption in the same place, so the row
// keeps no hole and tells what will be there.
class StandIn : public lf::Component {
 public:
  Node* button = nullptr;
  Node* standIn = nullptr;

 protected:
  void OnFrame() override {
    if (button && standIn && standIn->ActiveSelf() == button->ActiveSelf()) standIn->Activate(!button->ActiveSelf());
  }
};

struct Builder {
  App& app;
  Node* root = nullptr;
  TitleSceneManager* mgr = nullptr;
  ButtonSoundManager* sounds = nullptr;
  Node* main = nullptr;  // the title canvas
  ButtonManager* startFader = nullptr;
  ButtonManager* roomFader = nullptr;

  void Services();
  void Logo();
  void Buttons();
  void Settings();
  void NameMenu(Node* canvas);
  void PasswordMenu(Node* canvas);
  void Skins(Node* canvas);  // and its steps:
  void GachaButton(SkinViewManager* svm, Node* panel);
  void GachaOverlay(SkinViewManager* svm, Node* view);
  void NoPointsPopup(SkinViewManager* svm, Node* view);
  void Movie(Node* canvas);
  void Fade(Node* canvas);
};

}  // namespace layout
}  // namespace Title
