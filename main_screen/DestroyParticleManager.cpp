#include "main_screen/DestroyParticleManager.h"

#include "common/Const.h"
#include "platform/Node.h"

lf::ParticleSystem* DestroyParticleManager::Create(int playerType, lf::Vec3 position) {
  lf::ParticleSystem* ps = nullptr;
  for (lf::ParticleSystem* p : _particlePool)
    if (!p->IsPlaying()) { ps = p; break; }
  if (ps) {
    ps->Play();
  } else {
    lf::Node* shell = app().Spawn(_particleTemplate, &node());
    lf::Node* child = shell ? shell->Child(0) : nullptr;
    lf::ParticleSystem* made = child ? child->Get<lf::ParticleSystem>() : nullptr;
    if (!made) {
      app().log().Error("effects", "destroy particle template has no particle system on its first child");
      if (shell) app().Destroy(shell);
      return nullptr;
    }
    child->SetParent(&node(), true);
    app().Destroy(shell);  // only the emptied wrapper
    _particlePool.push_back(made);
    // Started here rather than on its first frame, so a second burst in the
    // same frame cannot take it while it is still waiting to start.
    made->Play();
    ps = made;
  }
  ps->node().SetWorldPosition(position);
  if (playerType == Common::Const::MASTER) ps->startColor = Common::Const::MASTER_COLOR;
  else if (playerType == Common::Const::GUEST) ps->startColor = Common::Const::GUEST_COLOR;
  return ps;
}
