// LocalText: a label the game shows in both languages. It holds the English
// and the Japanese text and shows the one "LanguageKey" names (Japanese when
// nothing is stored) from its start on; ApplyAll brings every such label of
// the running screens to a language just chosen.
//
//   LocalText::Attach(label, "SKINS", "スキン");
//   LocalText::ApplyAll(app());   // after the language button
#pragma once

#include <string>

#include "platform/Component.h"

namespace lf {
class App;
class Text;
}  // namespace lf

class LocalText : public lf::Component {
 public:
  lf::Text* _text = nullptr;
  std::string _english;
  std::string _japanese;

  // Adds a LocalText beside the label (on its node) and shows the English text until it starts.
  static LocalText* Attach(lf::Text* text, std::string english, std::string japanese);
  static void ApplyAll(lf::App& app);
  void Apply();

 protected:
  void OnStarted() override { Apply(); }
};
