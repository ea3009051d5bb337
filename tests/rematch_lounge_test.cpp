// The rematch lounge: with no setting touched, both copies leave the match
// room and disconnect at its end as always, and REMATCH still reaches the
// opponent, through a hidden room of the two copies' own that nothing public
// names. Old copies (no lounge) and a hostile opponent's keys change nothing
// of the match; leaving the result view leaves nothing on the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include <spdlog/spdlog.h>

#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "main_screen/RematchOffer.h"
#include "main_screen/VictoryView.h"
#include "match/ClientManager.h"
#include "app/Bot.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Log.h"
#include "platform/MemoryRoomService.h"
#include "platform/SettingsStore.h"
#include "server/RoomServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/RematchProbe.h"

namespace {

using Common::Const;
using Offer = RematchOffer;
using namespace rematch;

// The hub's room of that name, if it stands.
std::optional<lf::RoomInfo> HubRoom(TwoCopies& tc, const std::string& name) {
  for (const lf::RoomInfo& r : tc.Hub()->AllRooms())
    if (r.name == name) return r;
  return std::nullopt;
}

// A third copy on the same hub, as someone who knows only what is public.
struct Outsider : lf::RoomListener {
  lf::Log log{"outsider", false};
  std::unique_ptr<lf::RoomService> rooms;
  std::vector<std::string> reports;
  int events = 0;
  explicit Outsider(TwoCopies& tc) : rooms(lf::MakeMemoryRoomService(tc.Hub(), log)) {
    rooms->AddListener(this);
    rooms->AddEventHandler([this](uint8_t, const lf::Value&, int) { ++events; });
  }
  void OnJoinedRoom() override { reports.push_back("joined"); }
  void OnJoinRoomFailed(lf::JoinFailure, const std::string&) override { reports.push_back("join failed"); }
  void OnJoinRandomFailed(int, const std::string&) override { reports.push_back("random failed"); }
  void OnRoomListUpdate(const std::vector<lf::RoomInfo>& list) override {
    for (const lf::RoomInfo& r : list) reports.push_back("listed " + r.name);
  }
};

TEST(RematchLounge, WithNoSettingTouchedTheCopiesLeaveTheMatchRoomAndStillMeetInAHiddenLounge) {
  TwoCopies tc;
  std::string matchRoom;
  PlayToResult(tc, true, &matchRoom);
  ASSERT_EQ(matchRoom.rfind("random_room", 0), 0u) << matchRoom;
  // The match's end as it always was: both out of the room and disconnected, the room gone.
  EXPECT_FALSE(tc.A().rooms().IsConnected());
  EXPECT_FALSE(tc.B().rooms().IsConnected());
  EXPECT_FALSE(HubRoom(tc, matchRoom).has_value());
  // One lounge for the two: hidden, of two, under a name made of two 128-bit secrets.
  const std::string lounge = OfferOf(tc.A())->LoungeRoom();
  EXPECT_EQ(lounge, OfferOf(tc.B())->LoungeRoom());
  EXPECT_TRUE(std::regex_match(lounge, std::regex("[0-9a-f]{64}"))) << lounge;
  const auto info = HubRoom(tc, lounge);
  ASSERT_TRUE(info.has_value());
  EXPECT_FALSE(info->isVisible);
  EXPECT_EQ(info->playerCount, 2);
  EXPECT_EQ(info->maxPlayers, 2);
  EXPECT_TRUE(Shown(OfferOf(tc.A())->_offerGroup));
  EXPECT_TRUE(Shown(OfferOf(tc.B())->_offerGroup));
  // The offer gets there within a second.
  OfferOf(tc.B())->_offerButton->Click();
  EXPECT_TRUE(tc.StepUntil([&] { return OfferOf(tc.A())->State() == Offer::EState::Incoming; }, 60));
}

// Someone who knows the public room, the game's version and even the copies'
// seeds finds no lounge: it is listed nowhere, full, and its name comes from
// the system's entropy, not from the seeded game random nor the room's name.
TEST(RematchLounge, AThirdCopyKnowingOnlyWhatIsPublicCannotReachTheLounge) {
  std::string firstLounge;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    TwoCopies tc;  // the same seeds, the same public room, both runs
    std::string matchRoom;
    PlayToResult(tc, true, &matchRoom);
    const std::string lounge = OfferOf(tc.A())->LoungeRoom();
    EXPECT_EQ(lounge.find(matchRoom.substr(std::string("random_room").size())), std::string::npos);
    if (run == 0) {
      firstLounge = lounge;
    } else {
      EXPECT_NE(lounge, firstLounge) << "the lounge's name follows the seeds";
    }
    Outsider c(tc);
    for (const char* version : {"v1.0.0", Offer::kLoungeVersion}) {
      c.rooms->Connect(version);
      tc.Step(3);
      c.rooms->Poll();
      c.rooms->JoinRandomRoom();
      tc.Step(3);
      c.rooms->Poll();
      if (c.rooms->InRoom()) c.rooms->LeaveRoom();
      c.rooms->JoinRoom(matchRoom);  // the public name
      tc.Step(3);
      c.rooms->Poll();
      c.rooms->Disconnect();
      c.rooms->Poll();
    }
    for (const std::string& r : c.reports) EXPECT_EQ(r.find(lounge), std::string::npos) << r;
    EXPECT_EQ(std::count(c.reports.begin(), c.reports.end(), "joined"), 0);
    // Even holding the name, the lounge of two takes nobody else.
    c.rooms->Connect(Offer::kLoungeVersion);
    tc.Step(3);
    c.rooms->Poll();
    c.rooms->JoinRoom(lounge);
    tc.Step(3);
    c.rooms->Poll();
    EXPECT_FALSE(c.rooms->InRoom());
    EXPECT_EQ(c.events, 0);
    EXPECT_EQ(HubRoom(tc, lounge)->playerCount, 2);
  }
}

// A copy of before the lounge sends no key (here: offers switched off): the
// other opens no lounge, offers nothing, and the match ends as it always did.
TEST(RematchLounge, BesideACopyWithoutTheLoungeNothingIsOfferedAndTheMatchEndsAsBefore) {
  TwoCopiesOptions o;
  auto loaded = std::make_shared<int>(0);
  o.beforeLoad = [loaded](lf::App& app) {
    if ((*loaded)++ == 1) app.store().SetInt(Offer::kEnabledKey, 0);  // B, loaded second
  };
  TwoCopies tc(o);
  PlayToResult(tc, false);
  tc.Step(240);
  EXPECT_FALSE(tc.A().rooms().IsConnected());
  EXPECT_FALSE(tc.B().rooms().IsConnected());
  EXPECT_EQ(OfferOf(tc.A())->Lounge(), nullptr);
  EXPECT_TRUE(OfferOf(tc.A())->LoungeRoom().empty());
  EXPECT_FALSE(Shown(OfferOf(tc.A())->_offerGroup));
  EXPECT_TRUE(tc.Hub()->AllRooms().empty());
  EXPECT_EQ(tc.A().store().GetString(Const::PLAYER_RATE_KEY, ""), "1515");
  EXPECT_EQ(tc.B().store().GetString(Const::PLAYER_RATE_KEY, ""), "1485");
}

// What an opponent may send as its key: only the first well-formed key other
// than this copy's own names the lounge; the rest is logged and dropped.
TEST(RematchLounge, MalformedEchoedOrLaterKeysAreIgnored) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));
  const uint8_t key = static_cast<uint8_t>(Offer::EEventType::LoungeKey);
  const std::string later(32, 'a');
  const lf::Value cases[] = {int32_t{5}, std::string("short"), std::string(32, 'G'),
                             std::string("0123456789ABCDEF0123456789ABCDEF"), std::string(64, 'b'), later};
  for (const lf::Value& v : cases) tc.B().rooms().RaiseEvent(key, v);
  tc.Step(5);
  ASSERT_TRUE(probe::WinMatch(tc, tc.A()));
  ASSERT_TRUE(tc.StepUntil([&] { return OfferOf(tc.A())->Offerable() && OfferOf(tc.B())->Offerable(); }, 400));
  EXPECT_EQ(OfferOf(tc.A())->LoungeRoom(), OfferOf(tc.B())->LoungeRoom());
  EXPECT_EQ(OfferOf(tc.A())->LoungeRoom().find(later), std::string::npos);
  EXPECT_EQ(tc.A().rooms().PlayerList().size(), 0u);
}

TEST(RematchLounge, LeavingTheResultViewLeavesTheLoungeAndTheOfferIsWithdrawn) {
  TwoCopies tc;
  PlayToResult(tc);
  const std::string lounge = OfferOf(tc.A())->LoungeRoom();
  OfferOf(tc.A())->_offerButton->Click();
  ASSERT_TRUE(tc.StepUntil([&] { return OfferOf(tc.B())->State() == Offer::EState::Incoming; }, 60));
  MainOf(tc.B())->VictoryView()->_retryButton->Click();
  ASSERT_TRUE(tc.StepUntil([&] { return OfferOf(tc.A())->State() == Offer::EState::Withdrawn; }, 300));
  EXPECT_EQ(OfferOf(tc.A())->End(), Offer::EEnd::OpponentLeft);
  EXPECT_EQ(HubRoom(tc, lounge)->playerCount, 1);
  MainOf(tc.A())->VictoryView()->_titleButton->Click();
  ASSERT_TRUE(tc.StepUntil([&] { return !HubRoom(tc, lounge).has_value(); }, 300));
  // Its connection is let go a moment later.
  EXPECT_TRUE(tc.StepUntil([&] { return tc.A().FindAllOfType<RematchLounge>().empty(); }, 300));
}

// Absent means on; 0 switches it off; a bot's copy rematches only where its profile holds 1.
TEST(RematchLounge, WhoOffersAndTakesRematches) {
  const struct {
    bool bot;
    int key;  // -1: absent
    bool on;
  } cases[] = {{false, -1, true}, {false, 0, false}, {false, 1, true}, {false, 7, true},
               {true, -1, false}, {true, 0, false},  {true, 1, true}};
  for (const auto& c : cases) {
    lf::AppOptions o;
    o.logToStderr = false;
    lf::App app(o);
    app.SetStore(lf::SettingsStore::OpenMemory(app.log()));
    if (c.key >= 0) app.store().SetInt(Offer::kEnabledKey, c.key);
    if (c.bot) app.NewNode("Bot")->Add<Bot>();
    EXPECT_EQ(Offer::Enabled(app), c.on) << "bot " << c.bot << ", key " << c.key;
  }
}

// --- over a room server -------------------------------------------------------------------

struct OneServer {
  std::shared_ptr<lf::test::LogCapture> log = std::make_shared<lf::test::LogCapture>();
  std::unique_ptr<lf::rooms::RoomServer> server;
  explicit OneServer(double guessBurst) {
    lf::rooms::ServerOptions so;
    so.listen = "127.0.0.1:0";
    so.guessBurst = guessBurst;
    so.guessPerSecond = 0.001;  // nothing comes back within the test
    so.logger = std::make_shared<spdlog::logger>("rooms-test", log);
    server = std::make_unique<lf::rooms::RoomServer>(so);
    std::string err;
    EXPECT_TRUE(server->Start(err)) << err;
  }
  std::string Url() const { return "ws://127.0.0.1:" + std::to_string(server->Port()); }
  int64_t Gauge(const std::string& name) const {
    std::smatch m;
    const std::string text = server->MetricsText();
    if (!std::regex_search(text, m, std::regex("\n" + name + " ([0-9]+)"))) return -1;
    return std::stoll(m[1]);
  }
};

// Two copies of one address: the match takes one guess (its maker's create of
// a random room not there yet) and each lounge exactly one, so a budget of
// three guesses is enough. When both leave
// their result views, nothing is left on the server: no room, no held seat,
// no connection.
TEST(RematchLoungeOverTheNetwork, OneGuessPerCopyAndNothingLeftWhenBothLeave) {
  OneServer s(3);
  TwoCopiesOptions o;
  o.server = s.Url();
  TwoCopies tc(o);
  DrawByPasses(tc);
  ASSERT_TRUE(tc.StepUntilFor([&] { return OfferOf(tc.A())->Offerable() && OfferOf(tc.B())->Offerable(); }, 20));
  EXPECT_FALSE(tc.A().rooms().IsConnected());
  EXPECT_FALSE(tc.B().rooms().IsConnected());
  EXPECT_EQ(s.server->Stats().rooms, 1u);  // the lounge alone
  MainOf(tc.A())->VictoryView()->_titleButton->Click();
  MainOf(tc.B())->VictoryView()->_titleButton->Click();
  ASSERT_TRUE(tc.StepUntilFor([&] {
    return s.server->Stats().rooms == 0 && s.server->Stats().connections == 0 && tc.A().CurrentScreen() == "Title" &&
           tc.B().CurrentScreen() == "Title";
  }, 20));
  EXPECT_EQ(s.Gauge("linefront_rooms_seats_held"), 0);
}

}  // namespace
