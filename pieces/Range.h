// Range: a one-cell drag input for the board. It ships switched off (state 0):
// nothing enables it, and every pointer handler returns at once while it is.
// Kept so the board can take single-cell drops if a mode ever needs them.
#pragma once

#include "platform/Component.h"
#include "platform/Math.h"

class ClientManager;

class Range : public lf::Component, public lf::PointerHandler {
 public:
  void SetClientManager(ClientManager* clientManager) { m_client_manager = clientManager; }
  void SetState(int state) { m_state = state; }
  int State() const { return m_state; }

  void OnPointerDown(const lf::PointerEvent& e) override;
  void OnDrag(const lf::PointerEvent& e) override;
  void OnPointerUp(const lf::PointerEvent& e) override;

 protected:
  void OnCreated() override { m_state = 0; }

 private:
  lf::Vec3 PointerWorld(const lf::PointerEvent& e) const;
  // Cell under a drag/drop position; false when outside the board.
  static bool CellAt(lf::Vec3 p, int& cx, int& cy);

  lf::Vec3 m_dist_vec{};
  lf::Vec3 m_screen_block_pos{};
  ClientManager* m_client_manager = nullptr;
  int m_state = 0;
};
