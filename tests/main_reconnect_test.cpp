// The reconnect notice over the board: what the room service reports of a
// dropped connection being taken back, in the notice's words, and nothing
// when all is well.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/GameSettings.h"
#include "main_screen/MainLayout.h"
#include "main_screen/ReconnectNotice.h"
#include "platform/App.h"
#include "platform/RoomService.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "tests/support/FakeAds.h"

namespace {

// A room service that never gets anywhere, reporting what the test says of reconnecting.
class StillRooms : public lf::RoomService {
 public:
  // Handed out as it stands by Reconnecting(), so what the test writes here before a step is what
  // the notice reads in that step.
  Reconnect now;
  // Connected from the start, yet never in a lobby or a room and with no players listed: the
  // reconnect report is the only thing that changes between steps.
  bool Connect(const std::string&) override { return true; }
  void Disconnect() override {}
  bool IsConnected() const override { return true; }
  bool InLobby() const override { return false; }
  bool InRoom() const override { return false; }
  void JoinRandomRoom() override {}
  void JoinOrCreateRoom(const std::string&, const lf::RoomOptions&) override {}
  void JoinRoom(const std::string&) override {}
  void LeaveRoom() override {}
  std::optional<lf::RoomInfo> CurrentRoom() const override { return std::nullopt; }
  void SetRoomOpen(bool) override {}
  void SetRoomVisible(bool) override {}
  std::vector<lf::RoomInfo> RoomList() const override { return {}; }
  std::vector<lf::PlayerInfo> PlayerList() const override { return {}; }
  lf::PlayerInfo LocalPlayer() const override { return {1, true, true}; }
  bool IsMasterClient() const override { return true; }
  int CountOfPlayersInRooms() const override { return 0; }
  void Rpc(int, const std::string&, const lf::Args&) override {}
  void RaiseEvent(uint8_t, const lf::Value&) override {}
  void RegisterType(uint8_t, lf::TypeCodec) override {}
  Reconnect Reconnecting() const override { return now; }
  void Poll() override {}
};

// One app runs through all the cases in turn, so each case also checks that the text of the one
// before it is replaced or cleared.
TEST(ReconnectNoticeView, SaysWhoIsReconnectingWithTheSecondsLeftAndGoesAway) {
  lf::AppOptions o;
  o.logToStderr = false;
  lf::App app(o);
  app.SetStore(lf::SettingsStore::OpenMemory(app.log()));
  auto rooms = std::make_unique<StillRooms>();
  // Taken before the move: the app then owns the service, but the object stays where it is, so the
  // reference holds as long as the app keeps that service.
  StillRooms& r = *rooms;
  app.SetRoomService(std::move(rooms));
  app.SetAds(std::make_unique<FakeAds>());
  MainLayout::Register(app);
  app.RegisterScreen("Title", [](lf::App& a) { a.NewNode("TitleStandIn"); });
  app.LoadScreenNow("Main");
  auto* notice = app.FindOfType<ReconnectNotice>();
  ASSERT_NE(notice, nullptr);
  ASSERT_NE(notice->_text, nullptr);
  app.Step();
  EXPECT_EQ(notice->_text->text, "");

  struct Case {
    bool english;
    bool self, opponent;
    int seconds;
    const char* shown;
  };
  // The flags decide whether anything shows, not the seconds: {true, false, 0} still reads
  // "Reconnecting… 0", while {false, false, 0} is empty. Both empty cases follow a shown one, so
  // they prove the notice goes away.
  for (const Case& c : {Case{true, true, false, 29, "Reconnecting… 29"}, Case{true, false, true, 7, "Opponent reconnecting… 7"},
                        Case{true, true, false, 0, "Reconnecting… 0"}, Case{true, false, false, 0, ""},
                        Case{false, true, false, 12, "再接続中… 12"}, Case{false, false, true, 3, "相手が再接続中… 3"},
                        Case{false, false, false, 0, ""}}) {
    // Language and report are both set before the step that refreshes the text; from the fifth
    // case on, Japanese has to appear without reloading the screen.
    Common::GameSettings::SetEnglish(app.store(), c.english);
    r.now = {c.self, c.opponent, c.seconds};
    app.Step();
    EXPECT_EQ(notice->_text->text, c.shown);
  }
  // Looked up after the whole run, so these say that each message was logged, not how often or in
  // which case.
  EXPECT_TRUE(app.log().Contains("the connection dropped; reconnecting"));
  EXPECT_TRUE(app.log().Contains("the reconnect notice is gone"));
}

}  // namespace
