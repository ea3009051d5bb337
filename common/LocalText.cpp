/*
 * Keeps a label's two texts beside it and copies the one for the stored language into the label,
 * at start and again on ApplyAll.
 */
#include "common/LocalText.h"

#include "common/GameSettings.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"

LocalText* LocalText::Attach(lf::Text* text, std::string english, std::string japanese) {
  if (!text) return nullptr;
  auto* local = text->node().Add<LocalText>();
  local->_text = text;
  local->_english = std::move(english);
  local->_japanese = std::move(japanese);
  // A provisional text; Apply, called from OnStarted, replaces it once the store can be consulted.
  text->text = local->_english;
  return local;
}

void LocalText::ApplyAll(lf::App& app) {
  for (LocalText* t : app.FindAllOfType<LocalText>()) t->Apply();
}

void LocalText::Apply() {
  if (_text) _text->text = Common::InLanguage(app().store(), app().log(), _english, _japanese);
}
