// The screen registry: every screen the game can load, by name.
#pragma once

namespace lf { class App; }

// Registers "Main" (and "Title" once that screen exists).
void RegisterScreens(lf::App& app);
