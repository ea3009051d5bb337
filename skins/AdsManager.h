// AdsManager: rewarded video adverts on the Main screen. At start it sets up
// the advert service (game id from the build, test mode off) unless an earlier
// Main screen already did, and listens to it; ShowRewardedAd shows the "video"
// placement when one is ready and otherwise drops the request. Outcomes are
// only logged: watching gives nothing.
#pragma once

#include <string>

#include "platform/Ads.h"
#include "platform/Component.h"

class AdsManager : public lf::Component, public lf::AdListener {
 public:
  static constexpr const char* kPlacement = "video";

  void ShowRewardedAd();

  // Advert service call-backs.
  void OnAdReady(const std::string& placement) override;
  void OnAdError(const std::string& message) override;
  void OnAdStart(const std::string& placement) override;
  void OnAdFinish(const std::string& placement, lf::AdResult result) override;

  // The game id handed to the service (a build setting).
  static std::string GameId();

 protected:
  void OnStarted() override;
  void OnDestroyed() override;
};
