// MainLayout: the Main screen in code. Builds every node, view, label,
// template, animation clip and sprite of the screen and binds them into the
// fields of MainManager and the views. It is the one place that knows
// positions, sizes and looks; it runs the same headless (nothing is drawn).
#pragma once

namespace lf { class App; }
class MainManager;

struct MainLayout {
  // Builds the screen under the scene root; returns its MainManager.
  static MainManager* Build(lf::App& app);
  // app.RegisterScreen("Main", ...).
  static void Register(lf::App& app);
};
