#include "app/Screens.h"

#include "app/ComputerPlayer.h"
#include "app/LabelReport.h"
#include "main_screen/MainLayout.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "review/ReviewLayout.h"
#include "main_screen/SceneContainer.h"
#include "title/TitleLayout.h"

namespace {
// --password and --debug-start hand their values over as the Title screen
// would: through a SceneContainer that outlives the screen change.
void HandOverFromCommandLine(lf::App& app) {
  const bool password = app.args.count("password") > 0;
  const bool debug = app.args.count("debug-start") > 0;
  if (!password && !debug) return;
  lf::Node* n = app.NewNode("SceneContainer");
  auto* sc = n->Add<Title::SceneContainer>();
  app.KeepAcrossScreens(n);
  if (password) sc->SetPassword(app.args["password"]);
  sc->SetDebugFlg(debug);
}
}  // namespace

void RegisterScreens(lf::App& app) {
  MainLayout::Register(app);
  Title::RegisterTitleScreen(app);
  review::RegisterReviewScreen(app);
  HandOverFromCommandLine(app);
  InstallLabelReport(app);
  InstallComputerPlayer();
}
