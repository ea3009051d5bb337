#include "skins/AdsManager.h"

#include "platform/App.h"

#ifndef LINEFRONT_GAME_ID
#define LINEFRONT_GAME_ID "0"
#endif

std::string AdsManager::GameId() { return LINEFRONT_GAME_ID; }

void AdsManager::OnStarted() {
  auto& ads = app().ads();
  // Listen to the service in any case: a listener left by an earlier Main
  // screen is gone with that screen.
  if (auto* l = lf::ListenableAds(ads)) l->SetListener(this);
  if (ads.IsReady(kPlacement)) return;  // set up by an earlier Main screen of this run
  ads.Initialize(GameId(), false);
}

void AdsManager::OnDestroyed() {
  if (auto* l = lf::ListenableAds(app().ads()); l && l->Listener() == this) l->SetListener(nullptr);
}

void AdsManager::ShowRewardedAd() {
  auto& ads = app().ads();
  if (!ads.IsReady(kPlacement)) return;
  // The outcome comes back through the listener; a service without one reports here.
  const bool listened = lf::ListenableAds(ads) != nullptr;
  lf::Ref<AdsManager> self = Self<AdsManager>();
  ads.Show(kPlacement, [self, listened](lf::AdResult r) {
    if (listened) return;
    if (AdsManager* m = self.get()) m->OnAdFinish(kPlacement, r);
  });
}

void AdsManager::OnAdReady(const std::string&) { app().log().Info("ads", "準備完了"); }

void AdsManager::OnAdError(const std::string& message) {
  app().log().Info("ads", "広告でエラーが発生");
  app().log().Warnf("ads", "advert service: {}", message);
}

void AdsManager::OnAdStart(const std::string&) { app().log().Info("ads", "広告開始"); }

void AdsManager::OnAdFinish(const std::string&, lf::AdResult result) {
  auto& log = app().log();
  log.Info("ads", "表示終了");
  switch (result) {
    case lf::AdResult::Failed: log.Warn("ads", "広告の表示失敗"); break;
    case lf::AdResult::Skipped: log.Info("ads", "広告スキップ"); break;
    case lf::AdResult::Finished: log.Info("ads", "広告の表示成功"); break;
  }
}
