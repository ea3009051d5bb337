// How long the game's room-service client takes to read a hostile server's
// flood: 60,000 player-entered messages in one 600 KB frame, into a room of
// two, from a scripted server on loopback. With /1 a listener reads the
// player list on every report, as the game's matchmaking does.
//
//   build/bench/bench/client_flood_bench --benchmark_min_time=0.01   # one run of the slow case
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/Log.h"
#include "platform/RoomService.h"
#include "platform/net/NetRoomService.h"
#include "server/Protocol.h"
#include "tests/fuzz/support/FakeRoomsServer.h"

namespace {

namespace ops = lf::rooms::op;
constexpr int kFlood = 60000;

// Counts the callbacks that the set-up waits for. With readList on, each entry also fetches the
// whole player list, so the cost of that call is multiplied by the length of the flood.
struct Reader : lf::RoomListener {
  lf::RoomService* rooms = nullptr;
  bool readList = false;
  int lobby = 0, joined = 0;
  size_t players = 0;
  void OnJoinedLobby() override { ++lobby; }
  void OnJoinedRoom() override { ++joined; }
  void OnPlayerEntered(const lf::PlayerInfo&) override {
    if (readList) players = rooms->PlayerList().size();
  }
};

void BM_PlayerEnteredFlood(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    lf::FakeRoomsServer server;
    lf::Log log("bench", false);
    lf::NetOptions o;
    o.server = "ws://127.0.0.1:" + std::to_string(server.Port());
    // Without this the client could host a server of its own when refused, and the run would not
    // measure the scripted one.
    o.hostWhenRefused = false;
    auto rooms = lf::MakeNetRoomService(o, log);
    Reader reader;
    reader.rooms = rooms.get();
    reader.readList = state.range(0) != 0;
    rooms->AddListener(&reader);
    int markers = 0;
    rooms->AddEventHandler([&](uint8_t, const lf::Value&, int) { ++markers; });
    // Client and scripted server share this thread, so each wait has to poll both or neither moves
    // on. The predicate is asked once more at the end, so a success on the last round still
    // counts.
    auto until = [&](auto pred) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(30);
      while (!pred() && std::chrono::steady_clock::now() < deadline) {
        server.Poll();
        rooms->Poll();
      }
      return pred();
    };
    rooms->Connect("v1.0.0");
    if (!until([&] { return !server.Received().empty(); })) {
      state.SkipWithError("no hello");
      return;
    }
    lf::rooms::Writer w;
    w.Array(1).Int(ops::kLobbyJoined);
    server.Send(w.Bytes());
    w.Clear();
    until([&] { return reader.lobby > 0; });
    rooms->JoinOrCreateRoom("r", lf::RoomOptions{});
    // The array header must match what follows: six values on this line, the inner array counting
    // as one, and six on the next make 12.
    w.Array(12).Int(ops::kRoomJoined).Int(7).Str("r").Int(1).Int(1).Array(1).Int(1);
    w.Bool(true).Bool(true).Int(2).Int(1).Str(std::string(48, 'a')).Int(30000);
    server.Send(w.Bytes());
    w.Clear();
    until([&] { return reader.joined > 0; });
    std::string flood;
    for (int i = 0; i < kFlood; ++i) {
      // The first number runs from 1 to 60000 and the second from 2 to 60001, so no entry repeats
      // the 1 used when the room was joined.
      w.Array(3).Int(ops::kPlayerEntered).Int(i + 1).Int(i + 2);
      flood += w.Bytes();
      w.Clear();
    }
    // The event goes last and carries the next number, 60001. Its handler raises markers, which
    // shows that the entries ahead of it have been read.
    w.Array(5).Int(ops::kEventIn).Int(kFlood + 1).Int(2).Int(1).Nil();
    flood += w.Bytes();
    // Timing covers sending and reading only. Connecting, joining and building the flood are done
    // by now.
    state.ResumeTiming();
    server.Send(std::move(flood));
    if (!until([&] { return markers > 0; })) state.SkipWithError("the flood was never read");
    state.PauseTiming();
    state.counters["players"] = static_cast<double>(rooms->PlayerList().size());
    state.counters["log_lines"] = static_cast<double>(log.Lines().size());
    // The client holds a pointer to reader and a handler that refers to markers. Both are declared
    // after it and would be destroyed first, so it is detached and released here while they still
    // exist.
    rooms->RemoveListener(&reader);
    rooms.reset();
    state.ResumeTiming();
  }
}
// The argument sets readList: 0 measures plain reading, 1 adds the list fetch on each entry.
BENCHMARK(BM_PlayerEnteredFlood)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
