// Which answers to a try at taking a dropped seat back end the trying. A seat
// lives in its node's process: nobody listening at the seat's node's own
// address, a door that has no server up for the seat's node (503), or a node
// that answers it holds no such seat (close 4001), proves it gone, and the
// game hears the connection lost at once; what may be a blip on the way (the
// door itself refusing for a moment) is tried again while the window lasts.
#include <gtest/gtest.h>

#include <string>

#include "platform/net/NetRoomService.h"

namespace lf {
namespace {

struct Case {
  const char* what;
  ResumeTry t;
  bool ends;
  const char* says;  // words the reason carries when it ends
};

TEST(ResumeGivesUp, OnlyAnAnswerThatProvesTheSeatGoneEndsTheTrying) {
  const Case cases[] = {
      {"the seat's node route answered 503 by the door",
       {"WebSocket handshake: declined (HTTP 503)", "End of file", false, 0, 503, true}, true,
       "the seat's node is gone"},
      {"503 from a proxy in front of a lone server (no seat's node named): may be its queue",
       {"WebSocket handshake: declined (HTTP 503)", "End of file", false, 0, 503, false}, false, ""},
      {"502 on the seat's node route: the door lost a node's answer on the way",
       {"WebSocket handshake: declined (HTTP 502)", "End of file", false, 0, 502, true}, false, ""},
      {"504 on the seat's node route: a time-out at the door",
       {"WebSocket handshake: declined (HTTP 504)", "End of file", false, 0, 504, true}, false, ""},
      {"the node came back without the seat (4001)",
       {"closed by the server (4001: resume refused)", "End of file", false, 4001, 0, true}, true,
       "the seat's node holds no seat for this copy any more"},
      {"a lone server restarted without the seat (4001)",
       {"closed by the server (4001: resume refused)", "End of file", false, 4001, 0, false}, true,
       "the room service holds no seat for this copy any more"},
      {"the server going away (1001)", {"closed by the server (1001)", "End of file", false, 1001, 0, true}, true,
       "closed by the server (1001)"},
      {"nobody listens any more (a hosting copy has gone)", {"Connection refused", "End of file", true, 0, 0, false},
       true, "End of file"},
      {"nobody listens at the seat's node's own address (killed; its seats with it)",
       {"Connection refused", "End of file", true, 0, 0, true}, true, "the seat's node is gone: nobody listens"},
      {"nobody listens at the door in front of a seat's node that could not be followed: the door's blip",
       {"Connection refused", "End of file", true, 0, 0, false, true}, false, ""},
      {"503 from the door in front of a seat's node that could not be followed",
       {"WebSocket handshake: declined (HTTP 503)", "End of file", false, 0, 503, false, true}, true,
       "the seat's node is gone"},
      {"a time-out", {"timed out", "End of file", false, 0, 0, true}, false, ""},
      {"a reset on the way", {"Connection reset by peer", "End of file", false, 0, 0, true}, false, ""},
      {"the upgrade cut with no answer", {"WebSocket handshake: end of stream", "End of file", false, 0, 0, true},
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string why = ResumeGivesUp(c.t);
    EXPECT_EQ(!why.empty(), c.ends) << why;
    if (c.ends) EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace lf
