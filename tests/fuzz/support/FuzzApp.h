// A quiet headless copy of the game for one fuzz input: fixed clock, no log on
// stderr, a settings store in memory. Each input gets a fresh one, so inputs
// never leak state into each other and every crash replays from its file.
#pragma once

#include <memory>

#include "platform/App.h"

namespace lf {

std::unique_ptr<App> MakeFuzzApp(uint64_t seed = 1);

}  // namespace lf
