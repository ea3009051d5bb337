// The screen registry: every screen the game can load, by name.
#pragma once

namespace lf { class App; }

// Registers "Main", "Title" and "Review", and the computer's player.
void RegisterScreens(lf::App& app);
