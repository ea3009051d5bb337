// FakeAds: an advert service that always has the "video" placement ready and
// counts what it was asked to show. Install with app.SetAds(...) before the
// screen loads; keep the raw pointer to read the counts.
#pragma once

#include <string>
#include <vector>

#include "platform/Backends.h"

struct FakeAds final : lf::AdService {
  bool ready = true;
  std::vector<std::string> shown;
  int initialised = 0;
  void Initialize(const std::string&, bool) override { ++initialised; }
  bool IsReady(const std::string&) const override { return ready; }
  void Show(const std::string& placement, std::function<void(lf::AdResult)> done) override {
    shown.push_back(placement);
    if (done) done(lf::AdResult::Finished);
  }
};
