// The screen registry: every screen the game can load, by name.
#pragma once

namespace lf { class App; }

// Registers "Main", "Title" and "Review".
void RegisterScreens(lf::App& app);
