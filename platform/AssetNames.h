// Names of the generated assets (tools/gen_assets writes them into the asset
// directory as <name>.png and <name>.wav). Layouts use these constants so that
// a renamed asset breaks the build instead of drawing a white quad.
//
//   sr->sprite = std::string(assets::kBlock);
//   sr->sprite = assets::PanelSkin(skinId);
//   audio->PlayOneShot(assets::SoundEffect(5));
//
// Plain constants only: no SDL or GL here, so game code may include it.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace lf::assets {

// --- panel skins: 35 tiles drawn light so a side tint shows through ---------
inline constexpr int kPanelSkinCount = 35;
inline constexpr std::array<std::string_view, kPanelSkinCount> kPanelSkins = {
    "panel_skin_0",  "panel_skin_1",  "panel_skin_2",  "panel_skin_3",  "panel_skin_4",
    "panel_skin_5",  "panel_skin_6",  "panel_skin_7",  "panel_skin_8",  "panel_skin_9",
    "panel_skin_10", "panel_skin_11", "panel_skin_12", "panel_skin_13", "panel_skin_14",
    "panel_skin_15", "panel_skin_16", "panel_skin_17", "panel_skin_18", "panel_skin_19",
    "panel_skin_20", "panel_skin_21", "panel_skin_22", "panel_skin_23", "panel_skin_24",
    "panel_skin_25", "panel_skin_26", "panel_skin_27", "panel_skin_28", "panel_skin_29",
    "panel_skin_30", "panel_skin_31", "panel_skin_32", "panel_skin_33", "panel_skin_34",
};
// Empty for an id outside 0 ... 34 (an empty sprite draws nothing).
inline std::string PanelSkin(int id) {
  return id >= 0 && id < kPanelSkinCount ? std::string(kPanelSkins[static_cast<size_t>(id)]) : std::string();
}

// --- board and piece sprites ---------------------------------------------------
inline constexpr std::string_view kCellPanel = "cell_panel";          // ground tile of a cell
inline constexpr std::string_view kPlacementMask = "placement_mask";  // placement-area highlight
inline constexpr std::string_view kTerritory = "territory";           // nine-slice area of a side
inline constexpr std::string_view kBorderLine = "border_line";        // line between territories
inline constexpr std::string_view kGridPoint = "grid_point";          // grid crossing dot
inline constexpr std::string_view kGridLight = "grid_light";          // soft drifting light
inline constexpr std::string_view kHandSquare = "hand_square";        // one square of a hand piece
inline constexpr std::string_view kBlock = "block";                   // placed block

// --- UI ------------------------------------------------------------------------
inline constexpr std::string_view kButton = "button";                 // nine-slice rounded button
inline constexpr std::string_view kButtonRound = "button_round";      // circular button
inline constexpr std::string_view kPopupFrame = "popup_frame";        // nine-slice popup window
inline constexpr std::string_view kBannerMyTurn = "banner_my_turn";   // 108 x 78 turn banner
inline constexpr std::string_view kBannerEnemyTurn = "banner_enemy_turn";  // 120 x 78 turn banner
inline constexpr std::string_view kClockFace = "clock_face";
inline constexpr std::string_view kClockHand = "clock_hand";          // square; pivot at its centre
inline constexpr std::string_view kParticle = "particle";             // soft round dot
inline constexpr std::string_view kWhite = "white";                   // plain white, for fills
inline constexpr std::string_view kLogoTile = "logo_tile";            // one tile of the title logo
inline constexpr std::string_view kTitleLogo = "title_logo";
inline constexpr std::string_view kGauge = "gauge";                   // slider track, nine-slice
inline constexpr std::string_view kKnob = "knob";                     // slider knob
inline constexpr std::string_view kDestroyEffect = "destroy_effect";  // shattering block
inline constexpr std::string_view kPushedEffect = "pushed_effect";    // block pushed off the board

// Colour-blind patterns laid over a side's blocks, hand squares and territory
// (dark marks on clear): stripes for the master side, dots for the guest side.
inline constexpr std::string_view kPatternStripes = "pattern_stripes";
inline constexpr std::string_view kPatternDots = "pattern_dots";
inline constexpr std::array<std::string_view, 2> kPatternSprites = {kPatternStripes, kPatternDots};

// The program's icon (window, desktop menu, software centres); 256 x 256, not drawn in the scene.
inline constexpr std::string_view kAppIcon = "linefront";

inline constexpr std::array<std::string_view, 23> kNamedSprites = {
    kCellPanel, kPlacementMask, kTerritory, kBorderLine, kGridPoint, kGridLight, kHandSquare, kBlock,
    kButton, kButtonRound, kPopupFrame, kBannerMyTurn, kBannerEnemyTurn, kClockFace, kClockHand,
    kParticle, kWhite, kLogoTile, kTitleLogo, kGauge, kKnob, kDestroyEffect, kPushedEffect,
};

// --- sounds ----------------------------------------------------------------------
// Main-screen effects by id: 0 placed, 1 match found, 2 win, 3 lose, 4 line
// banner, 5 block destroyed, 6 ... 13 block tap by column 0 ... 7.
inline constexpr int kSoundEffectCount = 14;
inline constexpr std::array<std::string_view, kSoundEffectCount> kSoundEffects = {
    "se_0", "se_1", "se_2", "se_3", "se_4", "se_5", "se_6",
    "se_7", "se_8", "se_9", "se_10", "se_11", "se_12", "se_13",
};
inline std::string SoundEffect(int id) {
  return id >= 0 && id < kSoundEffectCount ? std::string(kSoundEffects[static_cast<size_t>(id)]) : std::string();
}
inline constexpr std::string_view kSeButton = "se_button";
inline constexpr std::string_view kSeGacha = "se_gacha";
inline constexpr std::string_view kSeGachaGet = "se_gacha_get";
inline constexpr std::string_view kBgmTitle = "bgm_title";  // loops
inline constexpr std::string_view kSeReject = "se_reject";  // a drop the board did not take (Main)

inline constexpr std::array<std::string_view, 4> kTitleSounds = {kSeButton, kSeGacha, kSeGachaGet, kBgmTitle};
inline constexpr std::array<std::string_view, 1> kExtraSounds = {kSeReject};

// --- video -----------------------------------------------------------------------
// Short generated clips for the video backend's tests (not shown by the game):
// 320 x 240 MPEG-4, 2 s, red for the first second and blue for the second.
inline constexpr std::string_view kTestClip = "test_clip.mp4";
// 1280 x 720 H.264, 4 s: the decoding benchmark's clip.
inline constexpr std::string_view kBenchClip720p = "bench_clip_720p.mp4";

}  // namespace lf::assets
