/*
 * Plays a bundled clip as a full-screen advert built from scene nodes. Initialize creates a driver
 * node that polls ReportReady each frame, and Show builds the overlay. The overlay ends itself on
 * clip end, error or skip, and passes the result to Finish, which removes it, answers the caller
 * and then the listener. The overlay reference doubles as the "showing" state, so readiness
 * depends on it.
 */
#include "platform/Ads.h"

#include <algorithm>
#include <cctype>

#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"

namespace lf {

namespace {

constexpr const char* kTextureKey = "house_ad";

// Reports the ready state on the frame after set-up, when the listener is in place.
class HouseAdDriver : public Component {
 public:
  HouseAds* ads = nullptr;

 protected:
  // Polling lets readiness be announced again after Finish clears the flag; on other frames
  // ReportReady returns early.
  void OnFrame() override {
    if (ads) ads->ReportReady();
  }
};

// The full-screen advert: the clip, a countdown, then a skip button.
class HouseAdOverlay : public Component {
 public:
  HouseAds* ads = nullptr;
  VideoPlayer* video = nullptr;
  Button* skip = nullptr;
  Text* countdown = nullptr;
  float elapsed = 0;
  bool done = false;

  // The first result wins. The clip's end, an error and the skip button may each call this, but
  // Finish must run once per advert.
  void End(AdResult r) {
    if (done) return;
    done = true;
    if (ads) ads->Finish(r);
  }

 protected:
  void OnStarted() override {
    video->onError.push_back([this](const std::string&) { End(AdResult::Failed); });
    video->onEnd.push_back([this] { End(AdResult::Finished); });
    video->Play();
    // A clip that could not be prepared ends the advert here instead of leaving a black screen. If
    // the error callback has already ended it, End ignores this call.
    if (!video->Prepared()) End(AdResult::Failed);
  }
  void OnFrame() override {
    if (done) return;
    elapsed += app().clock().DeltaTime();
    const float left = HouseAds::kSkipAfter - elapsed;
    if (left <= 0) {
      if (skip && !skip->node().ActiveSelf()) skip->node().Activate(true);
      if (countdown) countdown->text.clear();
    } else if (countdown) {
      // Truncating and adding one counts whole seconds down without showing 0: 4.98 left prints 5,
      // 0.3 left prints 1.
      countdown->text = fmt::format("Skip in {}", static_cast<int>(left) + 1);
    }
  }
};

UiRect* Stretch(Node* n) {
  auto* r = n->Add<UiRect>();
  r->anchorMin = {0, 0};
  r->anchorMax = {1, 1};
  r->sizeDelta = {0, 0};
  return r;
}

// Accepts 1 to 32 digits. The lambda takes unsigned char because isdigit is undefined for negative
// values.
bool Numeric(const std::string& s) {
  return !s.empty() && s.size() <= 32 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

ListenedAdService* ListenableAds(AdService& ads) { return dynamic_cast<ListenedAdService*>(&ads); }

// A plain name: the video backend looks it up in the asset folder.
HouseAds::HouseAds(App& app) : app_(app) { clipPath = kClip; }

HouseAds::~HouseAds() {
  // Removed at once, not at the end of the frame: both nodes hold a raw pointer to this object and
  // would call into it after it has gone.
  if (Node* o = overlay_.get()) app_.DestroyNow(o);
  if (Node* d = driver_.get()) app_.DestroyNow(d);
}

void HouseAds::Initialize(const std::string& gameId, bool testMode) {
  if (!Numeric(gameId)) {
    app_.log().Error("ads", "the advert game id must be a number; adverts stay off");
    if (listener_) listener_->OnAdError("invalid game id");
    return;
  }
  gameId_ = gameId;
  testMode_ = testMode;
  initialized_ = true;
  readyReported_ = false;
  app_.log().Infof("ads", "house adverts for game {}{}", gameId_, testMode_ ? " (test mode)" : "");
  // A repeated Initialize keeps the existing driver, and only the ready report is armed again.
  if (!driver_.get()) {
    Node* n = app_.NewNode("HouseAds");
    app_.KeepAcrossScreens(n);
    n->Add<HouseAdDriver>()->ads = this;
    driver_ = n->Self();
  }
}

bool HouseAds::IsReady(const std::string& placement) const {
  // Being false while an advert shows makes Show refuse a second request, which would otherwise
  // overwrite the waiting done_.
  return initialized_ && placement == kPlacement && !app_.args.count("no-ads") && !Showing();
}

bool HouseAds::Showing() const { return overlay_.get() != nullptr; }

Node* HouseAds::Overlay() const { return overlay_.get(); }

void HouseAds::ReportReady() {
  if (readyReported_ || !IsReady(kPlacement)) return;
  // Set before the call, so a listener that re-enters cannot cause a second report.
  readyReported_ = true;
  if (listener_) listener_->OnAdReady(kPlacement);
}

void HouseAds::Show(const std::string& placement, std::function<void(AdResult)> done) {
  if (!IsReady(placement)) {
    if (listener_) listener_->OnAdError("placement \"" + placement + "\" is not ready");
    if (done) done(AdResult::Failed);
    return;
  }
  done_ = std::move(done);
  if (listener_) listener_->OnAdStart(placement);
  MakeOverlay();
}

void HouseAds::MakeOverlay() {
  App& app = app_;
  // Created hooks wait for EndBuild, by which time every node is in place and the controller's
  // pointers are set.
  app.BeginBuild();
  Node* root = app.NewNode("HouseAdOverlay");
  app.KeepAcrossScreens(root);
  root->Add<Canvas>()->sortingOrder = 10000;
  Stretch(root);
  auto* back = root->Add<Image>();
  back->sprite = "white";
  back->color = {0, 0, 0, 1};
  root->Get<UiRect>()->raycastTarget = true;  // nothing beneath takes input while the advert shows

  Node* vid = app.NewNode("Video", root);
  auto* vr = vid->Add<UiRect>();
  vr->sizeDelta = {1080, 1920};
  auto* frame = vid->Add<Image>();
  frame->textureKey = kTextureKey;
  auto* player = vid->Add<VideoPlayer>();
  player->clipPath = clipPath;
  // Must equal the frame image's key, the only link here between the player and the image that
  // shows it.
  player->textureKey = kTextureKey;

  Node* tag = app.NewNode("Tag", root);
  auto* tr = tag->Add<UiRect>();
  tr->anchorMin = tr->anchorMax = {0, 1};
  tr->pivot = {0, 1};
  tr->anchoredPosition = {32, -32};
  tr->sizeDelta = {300, 64};
  auto* tagText = tag->Add<Text>();
  tagText->text = "Advert";
  tagText->fontSize = 34;
  tagText->align = TextAlign::MiddleLeft;

  Node* cd = app.NewNode("Countdown", root);
  auto* cr = cd->Add<UiRect>();
  cr->anchorMin = cr->anchorMax = {1, 1};
  cr->pivot = {1, 1};
  cr->anchoredPosition = {-32, -32};
  cr->sizeDelta = {320, 80};
  auto* cdText = cd->Add<Text>();
  cdText->fontSize = 34;
  cdText->align = TextAlign::MiddleRight;

  Node* sk = app.NewNode("SkipButton", root);
  auto* sr = sk->Add<UiRect>();
  sr->anchorMin = sr->anchorMax = {1, 1};
  sr->pivot = {1, 1};
  // The same corner as the countdown, whose text is cleared when this button appears.
  sr->anchoredPosition = {-32, -32};
  sr->sizeDelta = {260, 96};
  auto* skImg = sk->Add<Image>();
  skImg->sprite = "button";
  skImg->nineSlice = true;
  skImg->color = {0.15f, 0.15f, 0.15f, 0.9f};
  auto* skip = sk->Add<Button>();
  Node* skl = app.NewNode("Text", sk);
  Stretch(skl);
  auto* skText = skl->Add<Text>();
  skText->text = "Skip";
  skText->fontSize = 40;
  sk->Activate(false);

  auto* ctl = root->Add<HouseAdOverlay>();
  ctl->ads = this;
  ctl->video = player;
  ctl->skip = skip;
  ctl->countdown = cdText;
  skip->AddListener([ctl] { ctl->End(AdResult::Skipped); });
  overlay_ = root->Self();
  app.EndBuild();
}

void HouseAds::Finish(AdResult result) {
  // Deferred, because the call usually comes from a component inside this very overlay.
  if (Node* o = overlay_.get()) app_.Destroy(o);
  overlay_.reset();
  readyReported_ = false;  // ready again for the next request
  // Moved out, with overlay_ already reset, so the callback may call Show again and store a new
  // done_ without losing it.
  auto done = std::move(done_);
  done_ = nullptr;
  if (done) done(result);
  if (listener_) listener_->OnAdFinish(kPlacement, result);
}

std::unique_ptr<HouseAds> MakeHouseAds(App& app) { return std::make_unique<HouseAds>(app); }

}  // namespace lf
