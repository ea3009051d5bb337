// Networking of the linefront program: the room service chosen by the command
// line or the environment, the match record and the bot. main() calls these
// after the settings store and before the first screen.
#pragma once

namespace lf { class App; }

// The room service from app.args["server"], else LINEFRONT_SERVER, else the
// local default (hosted here when nobody answers); the recorder of
// app.args["record"]; the bot of app.args["bot"] with app.args["matches"].
void SetupNetworking(lf::App& app);

// How many times real time a headless copy runs its fixed step (app.args
// "speed", 1 to 16); 0 when the copy runs on the real clock. A headless copy
// talks to a server, so it is never left unpaced.
float PaceFactor(const lf::App& app);
