#include "app/ComputerPlayer.h"

#include "app/Bot.h"
#include "main_screen/MainLayout.h"
#include "main_screen/RematchOffer.h"
#include "match/ComputerOpponent.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/SettingsStore.h"
#include "title/TitleLayout.h"

namespace {

void PlayComputerCopy(lf::App& copy, int level) {
  copy.store().SetInt(RematchOffer::kEnabledKey, 0);  // no lounge: nobody to offer a rematch to
  MainLayout::Register(copy);
  Title::RegisterTitleScreen(copy);
  lf::Node* botNode = copy.NewNode("Bot");
  copy.KeepAcrossScreens(botNode);
  Bot* bot = botNode->Add<Bot>();
  bot->level = static_cast<Bot::Level>(level);
  bot->matches = 1 << 20;  // plays on until the player is done with it
  bot->thinkMinSeconds = ComputerOpponent::kThinkMinSeconds;
  bot->thinkMaxSeconds = ComputerOpponent::kThinkMaxSeconds;
}

}  // namespace

void InstallComputerPlayer() { ComputerOpponent::SetPlayer(&PlayComputerCopy); }
