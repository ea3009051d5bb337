// SceneContainer: the hand-over object from the Title screen to the Main
// screen. It lives on a node that survives screen changes and carries the debug
// flag and the room password (empty: random matchmaking), and whether the
// match is against the computer. It is the Main screen's: the Title screen,
// above it, fills it in.
#pragma once

#include <string>

#include "platform/App.h"
#include "platform/Component.h"
#include "platform/Node.h"

namespace Title {

class SceneContainer : public lf::Component {
 public:
  bool DebugFlg() const { return _debugFlg; }
  void SetDebugFlg(bool f) { _debugFlg = f; }
  const std::string& Password() const { return _password; }
  void SetPassword(const std::string& p) { _password = p; }
  // The level of the computer to play in this process (-1: a match over the room service).
  int ComputerLevel() const { return _computerLevel; }
  void SetComputerLevel(int level) { _computerLevel = level; }

  // When several containers are alive (one per room-password start and per
  // retry; none is ever removed) the newest one carries the hand-over. Kept
  // containers sit directly under the scene root in the order they were kept,
  // so the newest is the last one found.
  static SceneContainer* Newest(lf::App& app) {
    auto all = app.FindAllOfType<SceneContainer>();
    return all.empty() ? nullptr : all.back();
  }

 protected:
  void OnCreated() override { _password.clear(); }

 private:
  bool _debugFlg = false;
  std::string _password;
  int _computerLevel = -1;
};

// The template both screens' layouts bind: one SceneContainer on its own node.
inline lf::Template SceneContainerTemplate() {
  return [](lf::App& app, lf::Node* parent) {
    lf::Node* n = app.NewNode("SceneContainer", parent);
    n->Add<SceneContainer>();
    return n;
  };
}

}  // namespace Title
