// RefereeWatch: the room server's referee beside a two-copy run. It sees every
// remote call in the order one copy runs them, packs each as it travels and
// has the server's Referee judge it: an honest match must pass whole.
//
//   RefereeWatch watch(tc);          // after the match is built
//   ... play ...
//   EXPECT_EQ(watch.Rejected(), 0) << watch.FirstRejection();
#pragma once

#include <string>

#include "platform/RoomService.h"
#include "server/Referee.h"
#include "tests/support/TwoCopies.h"

class RefereeWatch {
 public:
  explicit RefereeWatch(TwoCopies& tc);
  ~RefereeWatch();
  RefereeWatch(const RefereeWatch&) = delete;
  RefereeWatch& operator=(const RefereeWatch&) = delete;

  int Judged() const { return judged_; }
  int Rejected() const { return rejected_; }
  const std::string& FirstRejection() const { return first_; }
  const lf::rooms::Referee& Referee() const { return referee_; }

 private:
  TwoCopies& tc_;
  lf::rooms::Referee referee_;
  int judged_ = 0, rejected_ = 0;
  std::string first_;
};

// A call packed as the room server reads it after the room id: viewId, method, [args].
std::string PackCall(int viewId, const std::string& method, const lf::Args& args);
