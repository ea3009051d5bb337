#include "main_screen/TapManager.h"

#include "platform/Node.h"
#include "platform/AssetNames.h"
#include "platform/UiBuild.h"

lf::Template TapManager::MakeTemplate() {
  return [](lf::App& app, lf::Node* parent) {
    lf::Node* root = app.NewNode("TapManager(Clone)", parent);
    auto* tm = root->Add<TapManager>();
    tm->_tapParticle = [](lf::App& a, lf::Node* p) {
      lf::Node* n = a.NewNode("TapParticle", p);
      auto* ps = lf::ui::AddBurst(n, lf::assets::kParticle, 8, 0.35f, 1.5f, 0.08f);
      ps->sortingOrder = 1000;
      return n;
    };
    return root;
  };
}

lf::ParticleSystem* TapManager::Take() {
  for (lf::ParticleSystem* p : _tapParticlePool)
    if (!p->IsPlaying()) { p->Play(); return p; }
  lf::Node* n = app().Spawn(_tapParticle, &node());
  lf::ParticleSystem* ps = n ? n->FindInChildren<lf::ParticleSystem>() : nullptr;
  if (!ps) return nullptr;
  _tapParticlePool.push_back(ps);
  ps->Play();  // a new copy starts at once, so a second tap this frame does not take it
  return ps;
}

void TapManager::OnFrame() {
  // A press counts even when its release arrived in the same frame.
  if (!app().input().PointerPressedThisFrame() || !_tapParticle) return;
  const lf::Vec2 w = app().ScreenToWorld(app().input().PressPosition());
  if (lf::ParticleSystem* ps = Take()) ps->node().SetWorldPosition({w.x, w.y, 0});
}
