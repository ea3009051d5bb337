// LabelReport: a test aid for the window runs. With LINEFRONT_LABEL_REPORT=PATH
// in the environment, the game writes the labels a player can read right now
// to PATH about twice a second: one line per shown label with its rectangle
// in design pixels (x y w h, y up), its colour as drawn (r g b, opacity
// included), whether it is dimmed on purpose (a button that takes no taps, a
// faint label), and its text. Labels under a drawn plate of a later view, or
// faded out, are left out. tests/e2e's contrast checker compares each line
// with the pixels of a grab of the window.
#pragma once

namespace lf { class App; }

// Installs the reporter when the environment asks for it.
void InstallLabelReport(lf::App& app);
