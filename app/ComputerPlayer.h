// ComputerPlayer: the screens and the Bot of the computer's copy
// (match/ComputerOpponent), which the match cannot make itself: the screens
// and the bot live above it. Installed once per process, before the Title
// screen can start a match against the computer.
//
//   InstallComputerPlayer();   // RegisterScreens does it; so does tests/support/TitleApp
#pragma once

void InstallComputerPlayer();
