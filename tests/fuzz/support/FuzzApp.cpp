#include "tests/fuzz/support/FuzzApp.h"

#include <cstdlib>

#include "platform/SettingsStore.h"

namespace lf {

std::unique_ptr<App> MakeFuzzApp(uint64_t seed) {
  AppOptions o;
  o.name = "fuzz";
  o.headless = true;
  o.seed = seed;
  o.fixedClock = true;
  // LF_FUZZ_LOG=1 shows the game's log while replaying one input.
  o.logToStderr = std::getenv("LF_FUZZ_LOG") != nullptr;
  auto app = std::make_unique<App>(o);
  app->args["headless"] = "1";
  app->args["no-ads"] = "1";
  app->SetStore(SettingsStore::OpenMemory(app->log()));
  return app;
}

}  // namespace lf
