#include "title/TitleLayout.h"

#include "platform/Node.h"
#include "title/SceneContainer.h"
#include "title/TitleSceneManager.h"

namespace Title {

const char* TutorialClipName() { return "tutorial.mp4"; }

lf::Template SceneContainerTemplate() {
  return [](lf::App& app, lf::Node* parent) {
    lf::Node* n = app.NewNode("SceneContainer", parent);
    n->Add<SceneContainer>();
    return n;
  };
}

TitleSceneManager* BuildTitleLayout(lf::App& app) {
  lf::Node* root = app.NewNode("TitleSceneManager");
  auto* mgr = root->Add<TitleSceneManager>();
  mgr->_sceneContainer = SceneContainerTemplate();
  return mgr;
}

void RegisterTitleScreen(lf::App& app) {
  app.RegisterScreen("Title", [](lf::App& a) { BuildTitleLayout(a); });
}

}  // namespace Title
