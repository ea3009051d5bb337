// Const: the game's shared constants. Settings keys, board size and cell
// geometry, turn rules and the side tints. Constants only; nothing here changes
// at run time.
//
//   store.GetString(Common::Const::PLAYER_RATE_KEY, "1500");
//   if (side == Common::Const::MASTER) ...
#pragma once

#include "platform/Math.h"
#include "rules/Constants.h"

namespace Common {

struct Const {
  // --- settings-store keys ---
  static constexpr const char* PLAYER_NAME_KEY = "PlayerNameKey";
  static constexpr const char* PLAYER_RATE_KEY = "PlayerRateKey";
  static constexpr const char* VOLUME_KEY = "BGMVolumeKey";
  static constexpr const char* LIGHT_MODE_KEY = "LightModeKey";
  static constexpr const char* TUTORIAL_PLAY_KEY = "TutorialPlayKey";
  static constexpr const char* PANEL_GET_LIST = "PanelGetList";
  static constexpr const char* NOW_PANEL_ID = "NowPanelID";
  static constexpr const char* PANEL_GACHA_POINT = "PanelGachaPoint";
  // Keys without a Const name of their own in the game (kept here so they are spelled once).
  static constexpr const char* TUTORIAL_1_KEY = "tutorial_1";
  static constexpr const char* ADS_COUNT_KEY = "ads_count";

  // --- skins, board, turns ---
  static constexpr int PANEL_SKIN_MAX = 35;
  static constexpr int NUM_WIDTH = Rules::kCols;
  static constexpr int NUM_HEIGHT = Rules::kRows;
  static constexpr float BLOCK_SIZE = 0.64f;
  static constexpr float BLOCK_SIZE_HALF = 0.32f;
  static constexpr int GAME_END_TURN = Rules::kEndTurn;
  static constexpr float START_POS_X = -2.24f;
  static constexpr float START_POS_Y = -2.24f;
  static constexpr float TURN_TIME = Rules::kTurnSeconds;

  // Channels as stored (81, not 81/255): the renderer multiplies by them and they glow.
  static constexpr lf::Color MASTER_COLOR{81, 0, 171, 1};
  static constexpr lf::Color GUEST_COLOR{90, 171, 0, 1};
  static constexpr lf::Color OTHER_COLOR{80, 80, 80, 1};

  // The two sides; also the owner mark of panels and blocks (0 = none).
  // Unscoped so that a side compares and stores as the int it travels as.
  enum PLAYER_TYPE : int { MASTER = Rules::kMaster, GUEST = Rules::kGuest };

  // A side value that came from outside (the other copy, a grid cell).
  static constexpr bool IsSide(int v) { return Rules::IsSide(v); }
  static constexpr PLAYER_TYPE Other(int side) { return side == MASTER ? GUEST : MASTER; }
};

}  // namespace Common
