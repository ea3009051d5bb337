// House adverts: the local AdService. Initialised with the game id (a build
// setting) it reports the "video" placement ready, unless the copy was started
// with --no-ads. Show plays a short bundled clip full-screen on a top canvas,
// offers a skip button after a few seconds and reports Finished, Skipped or
// Failed. The overlay is made of ordinary nodes, kept across screens while it
// shows, and removed when the advert ends.
//
//   app.SetAds(lf::MakeHouseAds(app));
//   if (auto* l = lf::ListenableAds(app.ads())) l->SetListener(this);
#pragma once

#include <memory>
#include <string>

#include "platform/Backends.h"
#include "platform/Ref.h"

namespace lf {

class App;
class Node;

// Call-backs of the advert service, delivered on the frame loop.
class AdListener {
 public:
  virtual ~AdListener() = default;
  virtual void OnAdReady(const std::string& /*placement*/) {}
  virtual void OnAdError(const std::string& /*message*/) {}
  virtual void OnAdStart(const std::string& /*placement*/) {}
  virtual void OnAdFinish(const std::string& /*placement*/, AdResult /*result*/) {}
};

// An advert service that reports to a listener.
class ListenedAdService : public AdService {
 public:
  // One listener; nullptr removes it. The listener must remove itself before it goes.
  virtual void SetListener(AdListener* listener) = 0;
  virtual AdListener* Listener() const = 0;
};

// The listener-capable service behind app.ads(), or nullptr.
ListenedAdService* ListenableAds(AdService& ads);

class HouseAds final : public ListenedAdService {
 public:
  static constexpr float kSkipAfter = 5.0f;         // seconds before the skip button shows
  static constexpr const char* kPlacement = "video";
  static constexpr const char* kClip = "house_ad.mp4";

  explicit HouseAds(App& app);
  ~HouseAds() override;

  void Initialize(const std::string& gameId, bool testMode) override;
  bool IsReady(const std::string& placement) const override;
  void Show(const std::string& placement, std::function<void(AdResult)> done) override;
  bool Showing() const override;
  void SetListener(AdListener* listener) override { listener_ = listener; }
  std::string clipPath;  // the bundled clip (asset folder by default)
  AdListener* Listener() const override { return listener_; }

  const std::string& GameId() const { return gameId_; }
  bool TestMode() const { return testMode_; }

  // Used by the overlay.
  void Finish(AdResult result);
  void ReportReady();
  Node* Overlay() const;

 private:
  void MakeOverlay();
  App& app_;
  AdListener* listener_ = nullptr;
  std::string gameId_;
  bool initialized_ = false;
  bool testMode_ = false;
  bool readyReported_ = false;
  std::function<void(AdResult)> done_;
  Ref<Node> driver_;
  Ref<Node> overlay_;
};

std::unique_ptr<HouseAds> MakeHouseAds(App& app);

}  // namespace lf
