/*
 * Counts the descriptors the server holds and decides who may add one. Admit adds a Ticket to the
 * totals and to its address's record; the ticket's destructor takes the same amounts off through
 * Release, and TakeFile and DropFile move those counters for open files. When the server is full,
 * TakeVictimLocked marks a victim under mu_ and Evict posts the rest to that socket's executor
 * after unlocking. The mutex is not recursive, so a ticket's last reference must not end while it
 * is held.
 */
#include "server/Admission.h"

#include <algorithm>
#include <vector>

#include <boost/asio/post.hpp>

#include "server/RoomServer.h"

namespace lf::rooms {

Ticket::~Ticket() { admission_.Release(*this); }

void Ticket::SetInRoom(bool inRoom) {
  std::lock_guard lk(admission_.mu_);
  // An evicted ticket stays evicted: its descriptors are already in evicting_, and putting it back
  // into idle_ would list it as a candidate again.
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
    // Bytes 8 to 15 are the host half; with them zeroed, all addresses of one /64 give one key.
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
  }
  return a.to_string();
}

Admission::Verdict Admission::Admit(const boost::asio::ip::address& from, boost::asio::any_io_executor ex,
                                    std::shared_ptr<Ticket>& out, bool throughProxy) {
  const std::string key = KeyOf(from);
  std::shared_ptr<Ticket> victim;
  std::vector<std::shared_ptr<Ticket>> skipped;  // let go of after the lock: a last holder's end takes it
  {
    std::lock_guard lk(mu_);
    PerAddress& p = byAddr_[key];
    if (!throughProxy && opts_.maxPerAddress > 0 && Holds(p) >= opts_.maxPerAddress) return Verdict::AddressFull;
    // Past the cap by the evictions still under way, never by more than the reserve allows.
    if (sockets_ + files_ >= cap_ + std::max(1, opts_.descriptorReserve / 2)) return Verdict::ServerFull;
    // Descriptors on their way out do not count here. At 1000 of 1000, a victim with one file adds
    // 2 to evicting_; the newcomer makes 1001, and 1001 - 2 lets the next one in without an
    // eviction.
    if (sockets_ + files_ - evicting_ >= cap_) {
      victim = TakeVictimLocked(nullptr, skipped);
      if (!victim) return Verdict::ServerFull;
    }
    ++p.sockets;
    ++sockets_;
    const uint64_t seq = nextSeq_++;
    out = std::shared_ptr<Ticket>(new Ticket(*this, key, seq, std::move(ex), throughProxy));
    idle_.emplace(seq, out);
  }
  if (victim) Evict(std::move(victim));
  return Verdict::Admitted;
}

std::shared_ptr<Ticket> Admission::TakeVictimLocked(const Ticket* spare, std::vector<std::shared_ptr<Ticket>>& skipped) {
  // The oldest socket not in a room makes way; stale entries are dropped on the way.
  for (auto it = idle_.begin(); it != idle_.end();) {
    std::shared_ptr<Ticket> t = it->second.lock();
    if (t.get() == spare) {
      ++it;
      continue;
    }
    it = idle_.erase(it);
    if (!t) continue;
    if (t->evicted_ || t->inRoom_) {
      // This may be the last reference by now; ending it here would run ~Ticket, which waits for
      // the lock this thread holds.
      skipped.push_back(std::move(t));
      continue;
    }
    t->evicted_ = true;
    // The whole weight of the ticket: 3 with two files. One DropFile then takes off 1, and Release
    // the 2 that remain.
    evicting_ += 1 + t->files_;
    ++evicted_;
    return t;
  }
  return nullptr;
}

void Admission::Evict(std::shared_ptr<Ticket> victim) {
  auto ex = victim->ex_;
  // Posted, not called: evict_ belongs to the socket's own thread, and the capture keeps the
  // ticket alive until it runs. The executor is copied beforehand because the capture empties
  // victim.
  boost::asio::post(ex, [victim = std::move(victim)] {
    if (victim->evict_) victim->evict_();
  });
}

bool Ticket::TakeFile() {
  Admission& a = admission_;
  std::shared_ptr<Ticket> victim;
  std::vector<std::shared_ptr<Ticket>> skipped;
  {
    std::lock_guard lk(a.mu_);
    // evicting_ took this ticket's weight when it was marked; a file added later would be
    // subtracted from it without ever having been added.
    if (evicted_) return false;
    auto& p = a.byAddr_[addr_];
    // The address's share counts its files beside its sockets.
    if (!throughProxy_ && a.opts_.maxPerAddress > 0 && Admission::Holds(p) >= a.opts_.maxPerAddress) return false;
    if (a.sockets_ + a.files_ >= a.cap_ + std::max(1, a.opts_.descriptorReserve / 2)) return false;
    if (a.sockets_ + a.files_ - a.evicting_ >= a.cap_) {
      victim = a.TakeVictimLocked(this, skipped);
      if (!victim) return false;
    }
    ++files_;
    ++a.files_;
    ++p.sockets;
  }
  if (victim) Admission::Evict(std::move(victim));
  return true;
}

void Ticket::DropFile() {
  std::lock_guard lk(admission_.mu_);
  if (files_ == 0) return;
  --files_;
  --admission_.files_;
  if (evicted_) --admission_.evicting_;
  auto it = admission_.byAddr_.find(addr_);
  if (it != admission_.byAddr_.end()) --it->second.sockets;
}

Admission::Verdict Admission::Readdress(Ticket& t, const boost::asio::ip::address& client) {
  const std::string key = KeyOf(client);
  std::lock_guard lk(mu_);
  if (key == t.addr_) return Verdict::Admitted;
  PerAddress& p = byAddr_[key];
  if (opts_.maxPerAddress > 0 && Holds(p) >= opts_.maxPerAddress) return Verdict::AddressFull;
  // The ticket's full weight moves to the new record while the server totals stay. addr_ changes
  // last, since the old record is found by it.
  p.sockets += 1 + t.files_;
  auto old = byAddr_.find(t.addr_);
  if (old != byAddr_.end()) old->second.sockets -= 1 + t.files_;
  t.addr_ = key;
  return Verdict::Admitted;
}

void Admission::Release(Ticket& t) {
  std::lock_guard lk(mu_);
  idle_.erase(t.idleKey_);
  --sockets_;
  files_ -= t.files_;
  if (t.evicted_) evicting_ -= 1 + t.files_;
  auto it = byAddr_.find(t.addr_);
  if (it == byAddr_.end()) return;
  it->second.sockets -= 1 + t.files_;
}

// Adds tokens for the time passed, up to burst: at 0.5 a second, 2 tokens become 4 after 4 s. The
// floor of 1 lets a smaller burst still pay for one attempt.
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

// Only looks: another caller may spend the token before TakeGuess, whose own answer counts.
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
  // A refusal takes nothing, so the fraction keeps growing: 0.5 tokens at 0.25 a second allow a
  // guess after 2 s.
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

// There is no floor at zero: a seat added must be taken off once, under the same key.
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

int64_t Admission::Files() const {
  std::lock_guard lk(mu_);
  return files_;
}

uint64_t Admission::Evicted() const {
  std::lock_guard lk(mu_);
  return evicted_;
}

void Admission::Prune(std::chrono::steady_clock::time_point now) {
  std::lock_guard lk(mu_);
  for (auto it = byAddr_.begin(); it != byAddr_.end();) {
    PerAddress& p = it->second;
    // Refilled first, since a spent bucket nobody uses would otherwise never look full. A full
    // bucket equals a fresh one, so erasing the record forgives nothing; at a rate of 0 a spent
    // bucket keeps its record.
    p.guesses.Refill(opts_.guessPerSecond, opts_.guessBurst, now);
    p.resumes.Refill(opts_.resumePerSecond, opts_.resumeBurst, now);
    const bool full = p.guesses.Full(std::max(1.0, opts_.guessBurst)) && p.resumes.Full(std::max(1.0, opts_.resumeBurst));
    if (p.sockets == 0 && p.held == 0 && p.rooms == 0 && full) it = byAddr_.erase(it);
    else ++it;
  }
}

}  // namespace lf::rooms
