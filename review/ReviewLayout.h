// The Review screen in code: the board of 8 x 8 cells seen from the player's
// side (row 0, the player's edge, at the bottom), the match summary, the
// turn's texts, the turn slider, PREV / NEXT and BACK, and the view that says
// why a record was refused. It binds them into ReviewManager and registers
// the "Review" screen, which reviews the record named by app.args["replay"].
#pragma once

namespace lf { class App; }

namespace review {

class ReviewManager;

// Builds the screen under the scene root and returns its root component.
ReviewManager* BuildReviewLayout(lf::App& app);
// app.RegisterScreen("Review", ...).
void RegisterReviewScreen(lf::App& app);

}  // namespace review
