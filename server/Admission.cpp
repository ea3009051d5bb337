#include "server/Admission.h"

#include <algorithm>

#include <boost/asio/post.hpp>

#include "server/RoomServer.h"

namespace lf::rooms {

Ticket::~Ticket() { admission_.Release(*this); }

void Ticket::SetInRoom(bool inRoom) {
  std::lock_guard lk(admission_.mu_);
  if (inRoom_ == inRoom || evicted_) return;
  inRoom_ = inRoom;
  if (inRoom) {
    admission_.idle_.erase(idleKey_);
    return;
  }
  // Back among the evictable ones, as a newcomer: its time in a room does not count against it.
  idleKey_ = admission_.nextSeq_++;
  admission_.idle_.emplace(idleKey_, weak_from_this());
}

std::string Admission::KeyOf(const boost::asio::ip::address& a) {
  if (a.is_v6()) {
    const auto v6 = a.to_v6();
    if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
  }
  return a.to_string();
}

Admission::Verdict Admission::Admit(const boost::asio::ip::address& from, boost::asio::any_io_executor ex,
                                    std::shared_ptr<Ticket>& out, bool throughProxy) {
  const std::string key = KeyOf(from);
  std::shared_ptr<Ticket> victim;
  {
    std::lock_guard lk(mu_);
    PerAddress& p = byAddr_[key];
    if (!throughProxy && opts_.maxPerAddress > 0 && Holds(p) >= opts_.maxPerAddress) return Verdict::AddressFull;
    if (sockets_ - evicting_ >= cap_) {
      // The oldest socket not in a room makes way; stale entries are skipped.
      while (!idle_.empty() && !victim) {
        auto it = idle_.begin();
        victim = it->second.lock();
        idle_.erase(it);
        if (victim && (victim->evicted_ || victim->inRoom_)) victim.reset();
      }
      if (!victim) return Verdict::ServerFull;
      victim->evicted_ = true;
      ++evicting_;
      ++evicted_;
    }
    // Past the cap by the evictions still under way, never by more than the reserve allows.
    if (sockets_ >= cap_ + std::max(1, opts_.descriptorReserve / 2)) {
      if (victim) {
        victim->evicted_ = false;
        --evicting_;
        --evicted_;
        idle_.emplace(victim->idleKey_, victim);
      }
      return Verdict::ServerFull;
    }
    ++p.sockets;
    ++sockets_;
    const uint64_t seq = nextSeq_++;
    out = std::shared_ptr<Ticket>(new Ticket(*this, key, seq, std::move(ex), throughProxy));
    idle_.emplace(seq, out);
  }
  if (victim) {
    boost::asio::post(victim->ex_, [victim] {
      if (victim->evict_) victim->evict_();
    });
  }
  return Verdict::Admitted;
}

Admission::Verdict Admission::Readdress(Ticket& t, const boost::asio::ip::address& client) {
  const std::string key = KeyOf(client);
  std::lock_guard lk(mu_);
  if (key == t.addr_) return Verdict::Admitted;
  PerAddress& p = byAddr_[key];
  if (opts_.maxPerAddress > 0 && Holds(p) >= opts_.maxPerAddress) return Verdict::AddressFull;
  ++p.sockets;
  auto old = byAddr_.find(t.addr_);
  if (old != byAddr_.end()) --old->second.sockets;
  t.addr_ = key;
  return Verdict::Admitted;
}

void Admission::Release(Ticket& t) {
  std::lock_guard lk(mu_);
  idle_.erase(t.idleKey_);
  --sockets_;
  if (t.evicted_) --evicting_;
  auto it = byAddr_.find(t.addr_);
  if (it == byAddr_.end()) return;
  --it->second.sockets;
}

void Admission::Bucket::Refill(double perSecond, double burst, std::chrono::steady_clock::time_point now) {
  burst = std::max(1.0, burst);
  if (tokens < 0) {
    tokens = burst;
    refilled = now;
    return;
  }
  const double dt = std::chrono::duration<double>(now - refilled).count();
  refilled = now;
  tokens = std::min(burst, tokens + std::max(0.0, dt) * perSecond);
}

bool Admission::HasGuess(const std::string& addr, std::chrono::steady_clock::time_point now) {
  if (opts_.guessBurst <= 0) return true;
  std::lock_guard lk(mu_);
  Bucket& b = byAddr_[addr].guesses;
  b.Refill(opts_.guessPerSecond, opts_.guessBurst, now);
  return b.tokens >= 1.0;
}

bool Admission::TakeGuess(const std::string& addr, std::chrono::steady_clock::time_point now) {
  if (opts_.guessBurst <= 0) return true;
  std::lock_guard lk(mu_);
  Bucket& b = byAddr_[addr].guesses;
  b.Refill(opts_.guessPerSecond, opts_.guessBurst, now);
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

bool Admission::TakeResume(const std::string& addr, std::chrono::steady_clock::time_point now) {
  if (opts_.resumeBurst <= 0) return true;
  std::lock_guard lk(mu_);
  Bucket& b = byAddr_[addr].resumes;
  b.Refill(opts_.resumePerSecond, opts_.resumeBurst, now);
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

int Admission::HeldOf(const std::string& addr) {
  std::lock_guard lk(mu_);
  auto it = byAddr_.find(addr);
  return it == byAddr_.end() ? 0 : it->second.held;
}

void Admission::AddHeld(const std::string& addr, int delta) {
  std::lock_guard lk(mu_);
  byAddr_[addr].held += delta;
}

int Admission::RoomsOf(const std::string& addr) {
  std::lock_guard lk(mu_);
  auto it = byAddr_.find(addr);
  return it == byAddr_.end() ? 0 : it->second.rooms;
}

void Admission::AddRoom(const std::string& addr, int delta) {
  std::lock_guard lk(mu_);
  byAddr_[addr].rooms += delta;
}

int64_t Admission::Sockets() const {
  std::lock_guard lk(mu_);
  return sockets_;
}

uint64_t Admission::Evicted() const {
  std::lock_guard lk(mu_);
  return evicted_;
}

void Admission::Prune(std::chrono::steady_clock::time_point now) {
  std::lock_guard lk(mu_);
  for (auto it = byAddr_.begin(); it != byAddr_.end();) {
    PerAddress& p = it->second;
    p.guesses.Refill(opts_.guessPerSecond, opts_.guessBurst, now);
    p.resumes.Refill(opts_.resumePerSecond, opts_.resumeBurst, now);
    const bool full = p.guesses.Full(std::max(1.0, opts_.guessBurst)) && p.resumes.Full(std::max(1.0, opts_.resumeBurst));
    if (p.sockets == 0 && p.held == 0 && p.rooms == 0 && full) it = byAddr_.erase(it);
    else ++it;
  }
}

}  // namespace lf::rooms
