#include "server/cluster/RedisCluster.h"

#include <hiredis/hiredis.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "base/Hex.h"
#include "server/SecureRandom.h"

namespace lf::rooms {

namespace {

using Clock = std::chrono::steady_clock;

// Jobs waiting for the thread at most; past this a match is refused at once
// (Redis is far behind or gone, and memory is not the queue's to take).
constexpr size_t kMaxQueued = 100000;


std::string Sha256Hex(std::string_view s) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), md);
  return Hex(md, sizeof md);
}

std::string Sha1Hex(std::string_view s) {
  unsigned char md[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(s.data()), s.size(), md);
  return Hex(md, sizeof md);
}

std::string RandomHex(size_t bytes) {
  std::string b(bytes, '\0');
  SecureRandomBytes(b.data(), b.size());
  return Hex(b);
}

// --- the scripts ----------------------------------------------------------
// Keys: lf:node:<node> (its public URL), lf:nodes, lf:room:<v>:<key> (hash:
// node id open visible members cap seq [name]), lf:resv:<v>:<key> (seat
// reservations by id, scored by their end in ms), lf:list:<v> and
// lf:open:<v> (visible, and joinable, rooms by creation), lf:tok:<id> (a
// reservation for another node), lf:players:<v>:<node>, lf:seq,
// lf:guess:<address key> (its guess budget), lf:arooms:<address key>
// (the rooms it created), lf:aheld:<address key> (its held seats, scored by
// their end), lf:seek:<v> and lf:seekc:<v> (random searches told none a
// moment ago, unclaimed and claimed, scored by when they stop being waited
// for), lf:epoch (set by the first node to find the
// directory empty) and lf:settling (while every node puts its rooms back
// after that). <v> is the game version in hex; an address key is the keyed
// hash of the address.

constexpr const char* kScriptHead = R"(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
-- reserve a seat in room (vx, h) of node `node`, numbered `id`
local function reserve(vx, h, node, id, self, resv, ms, tokKey)
  local vk = 'lf:resv:' .. vx .. ':' .. h
  redis.call('ZADD', vk, now + ms, resv)
  if redis.call('PTTL', vk) < ms then redis.call('PEXPIRE', vk, ms) end
  if node ~= self then
    redis.call('SET', tokKey, vx .. ' ' .. h .. ' ' .. id .. ' ' .. node, 'PX', ms)
    return {'elsewhere', id, h, redis.call('GET', 'lf:node:' .. node) or ''}
  end
  return {'here', id, h}
end
local function alive(node) return redis.call('EXISTS', 'lf:node:' .. node) == 1 end
)";

// The address's failed joins by name, a token bucket every node draws on:
// true when one is left (and, with `take`, spent).
// ARGV (after the script's own): guessKey rate burst
constexpr const char* kGuessHead = R"(
local function guess(gk, rate, burst)
  if gk == '' or burst <= 0 then return true end
  local g = redis.call('HMGET', gk, 't', 'at')
  local tokens = tonumber(g[1] or burst)
  local at = tonumber(g[2] or now)
  tokens = math.min(burst, tokens + (now - at) * rate / 1000)
  if tokens < 1 then return false end
  redis.call('HSET', gk, 't', tostring(tokens - 1), 'at', now)
  redis.call('PEXPIRE', gk, math.ceil(burst / math.max(rate, 0.001) * 1000) + 1000)
  return true
end
)";

// KEYS: room resv list open seq tok
// ARGV: mode(c|j) self localId open visible cap name hash resv resvMs mayCreate mayGuess vx ttl guessKey rate burst
//       roomsKey roomsCap settleMs
constexpr const char* kMatchScript = R"(
local function mayGuess() return ARGV[12] == '1' and guess(ARGV[15], tonumber(ARGV[16]), tonumber(ARGV[17])) end
-- The rooms an address has created that still stand, on every node: under its cap?
local function mayCreate()
  local rk, cap = ARGV[18], tonumber(ARGV[19])
  if rk == '' or cap <= 0 then return true end
  local n = 0
  for _, k in ipairs(redis.call('ZRANGE', rk, 0, -1)) do
    if redis.call('EXISTS', k) == 1 then n = n + 1 else redis.call('ZREM', rk, k) end
  end
  return n < cap
end
local r = redis.call('HMGET', KEYS[1], 'node', 'id', 'open', 'visible', 'members', 'cap')
if r[1] and not alive(r[1]) then
  redis.call('DEL', KEYS[1], KEYS[2])
  redis.call('ZREM', KEYS[3], ARGV[8])
  redis.call('ZREM', KEYS[4], ARGV[8])
  r[1] = false
end
if not r[1] then
  -- The directory was lost (restarted empty, or flushed) a moment ago and not
  -- every node has put its rooms back: the name may stand on one of them.
  -- Asked again shortly. The first to find it lost starts the wait.
  if redis.call('EXISTS', 'lf:epoch') == 0 then
    redis.call('SET', 'lf:epoch', '1')
    redis.call('SET', 'lf:settling', '1', 'PX', ARGV[20])
  end
  if redis.call('EXISTS', 'lf:settling') == 1 then return {'settling'} end
  -- A missing name costs a guess whatever is asked of it, before any room
  -- cap: making a room tells that the name was free.
  if not mayGuess() then return {ARGV[1] == 'c' and 'throttledcreate' or 'throttled'} end
  if ARGV[1] ~= 'c' then return {'missing'} end
  if ARGV[11] ~= '1' or not mayCreate() then return {'capped'} end
  if ARGV[18] ~= '' then
    redis.call('ZADD', ARGV[18], now, KEYS[1])
    redis.call('PEXPIRE', ARGV[18], 3600000)
  end
  local seq = redis.call('INCR', KEYS[5])
  redis.call('HSET', KEYS[1], 'node', ARGV[2], 'id', ARGV[3], 'open', ARGV[4], 'visible', ARGV[5], 'members', 0,
             'cap', ARGV[6], 'seq', seq)
  if ARGV[5] == '1' then
    redis.call('HSET', KEYS[1], 'name', ARGV[7])
    redis.call('ZADD', KEYS[3], seq, ARGV[8])
  end
  redis.call('PEXPIRE', KEYS[1], ARGV[14])
  local ms = tonumber(ARGV[10])
  redis.call('ZADD', KEYS[2], now + ms, ARGV[9])
  redis.call('PEXPIRE', KEYS[2], ms)
  return {'created', ARGV[3], ARGV[8]}
end
-- A hidden room is looked at only with a guess, which the right name spends too.
if r[4] ~= '1' and not mayGuess() then return {ARGV[1] == 'c' and 'throttledcreate' or 'throttled'} end
redis.call('ZREMRANGEBYSCORE', KEYS[2], '-inf', now)
if r[3] == '1' and tonumber(r[5]) + redis.call('ZCARD', KEYS[2]) < tonumber(r[6]) then
  return reserve(ARGV[13], ARGV[8], r[1], r[2], ARGV[2], ARGV[9], tonumber(ARGV[10]), KEYS[6])
end
if r[4] == '1' then return {r[3] == '1' and 'full' or 'closed'} end
return {'missing'}
)";

// A random search that finds no room waiting is told none, and its copy then
// makes a room of its own; a second search a moment later, on another node,
// would find nothing yet either and make a second room: two players alone in
// two rooms until their room checks. So a search told none is kept in
// lf:seek:<v> (as node:id) for seekMs, and a search that finds no room takes
// one kept there for its own (moved to lf:seekc:<v>, claimed) and waits for a
// room (asked again shortly) instead of being told none; only when none is
// left to claim is it told none and kept itself. Many searches at once thus
// pair off: every other one makes a room, the rest each wait for one.
// KEYS: open tok seek seekc   ARGV: vx self resv resvMs seekId seekMs mayWait claimed
constexpr const char* kRandomScript = R"(
local me = ARGV[2] .. ':' .. ARGV[5]
local function nodeOf(m) return string.match(m, '^([^:]+):') end
local ids = redis.call('ZRANGE', KEYS[1], 0, 63)
for _, h in ipairs(ids) do
  local rk = 'lf:room:' .. ARGV[1] .. ':' .. h
  local r = redis.call('HMGET', rk, 'node', 'id', 'open', 'visible', 'members', 'cap')
  if not r[1] or not alive(r[1]) then
    redis.call('ZREM', KEYS[1], h)
  elseif r[3] == '1' and r[4] == '1' and tonumber(r[5]) > 0 then
    local vk = 'lf:resv:' .. ARGV[1] .. ':' .. h
    redis.call('ZREMRANGEBYSCORE', vk, '-inf', now)
    if tonumber(r[5]) + redis.call('ZCARD', vk) < tonumber(r[6]) then
      -- Found: the search that made this room is waited for no more. That
      -- is the one this search claimed when of the room's node, else the
      -- longest kept of that node (a copy makes its room on the node that
      -- told it none); the one claimed is then free for another to claim.
      local claimed = ARGV[8] ~= '' and redis.call('ZSCORE', KEYS[4], ARGV[8])
      redis.call('ZREM', KEYS[4], ARGV[8])
      if not (claimed and nodeOf(ARGV[8]) == r[1]) then
        local best, bestSet, bestScore = nil, nil, nil
        for _, set in ipairs({KEYS[3], KEYS[4]}) do
          local c = redis.call('ZRANGE', set, 0, 63, 'WITHSCORES')
          for i = 1, #c, 2 do
            if nodeOf(c[i]) == r[1] then
              if not bestScore or tonumber(c[i + 1]) < bestScore then
                best, bestSet, bestScore = c[i], set, tonumber(c[i + 1])
              end
              break
            end
          end
        end
        if best then redis.call('ZREM', bestSet, best) end
        if claimed then redis.call('ZADD', KEYS[3], claimed, ARGV[8]) end
      end
      return reserve(ARGV[1], h, r[1], r[2], ARGV[2], ARGV[3], tonumber(ARGV[4]), KEYS[2])
    end
  end
end
redis.call('ZREMRANGEBYSCORE', KEYS[3], '-inf', now)
redis.call('ZREMRANGEBYSCORE', KEYS[4], '-inf', now)
if ARGV[7] == '1' then
  if ARGV[8] ~= '' and redis.call('ZSCORE', KEYS[4], ARGV[8]) then return {'wait', ARGV[8]} end
  local c = redis.call('ZRANGE', KEYS[3], 0, 1, 'WITHSCORES')
  for i = 1, #c, 2 do
    if c[i] ~= me then
      redis.call('ZREM', KEYS[3], c[i])
      redis.call('ZADD', KEYS[4], c[i + 1], c[i])
      if redis.call('PTTL', KEYS[4]) < tonumber(c[i + 1]) - now then redis.call('PEXPIRE', KEYS[4], tonumber(c[i + 1]) - now) end
      return {'wait', c[i]}
    end
  end
end
local ms = tonumber(ARGV[6])
redis.call('ZADD', KEYS[3], now + ms, me)
if redis.call('PTTL', KEYS[3]) < ms then redis.call('PEXPIRE', KEYS[3], ms) end
return {'none'}
)";

// KEYS: tok   ARGV: self resv
constexpr const char* kClaimScript = R"(
local v = redis.call('GET', KEYS[1])
if not v then return {'none'} end
redis.call('DEL', KEYS[1])
local vx, h, id, node = string.match(v, '^(%S+) (%S+) (%S+) (%S+)$')
if node ~= ARGV[1] then return {'other'} end
-- A room removed since the seat was reserved took its reservations with it.
if redis.call('EXISTS', 'lf:room:' .. vx .. ':' .. h) == 0 then return {'gone'} end
local score = redis.call('ZSCORE', 'lf:resv:' .. vx .. ':' .. h, ARGV[2])
if not score or tonumber(score) < now then return {'expired'} end
return {'ok', vx, h, id}
)";

// KEYS: room resv list open seq
// ARGV: hash self id open visible name members cap joinable seated ttl
constexpr const char* kUpdateScript = R"(
local owner = redis.call('HGET', KEYS[1], 'node')
if owner and owner ~= ARGV[2] then return 0 end
local seq = redis.call('HGET', KEYS[1], 'seq')
if not seq then seq = redis.call('INCR', KEYS[5]) end
redis.call('HSET', KEYS[1], 'node', ARGV[2], 'id', ARGV[3], 'open', ARGV[4], 'visible', ARGV[5], 'members', ARGV[7],
           'cap', ARGV[8], 'seq', seq)
if ARGV[5] == '1' then
  redis.call('HSET', KEYS[1], 'name', ARGV[6])
  redis.call('ZADD', KEYS[3], seq, ARGV[1])
else
  redis.call('HDEL', KEYS[1], 'name')
  redis.call('ZREM', KEYS[3], ARGV[1])
end
if ARGV[9] == '1' then redis.call('ZADD', KEYS[4], seq, ARGV[1]) else redis.call('ZREM', KEYS[4], ARGV[1]) end
if ARGV[10] ~= '' then redis.call('ZREM', KEYS[2], ARGV[10]) end
redis.call('PEXPIRE', KEYS[1], ARGV[11])
return 1
)";

// KEYS: room resv list open   ARGV: hash self
constexpr const char* kRemoveScript = R"(
local owner = redis.call('HGET', KEYS[1], 'node')
if owner and owner ~= ARGV[2] then return 0 end
redis.call('DEL', KEYS[1], KEYS[2])
redis.call('ZREM', KEYS[3], ARGV[1])
redis.call('ZREM', KEYS[4], ARGV[1])
return 1
)";

// KEYS: list nodes   ARGV: vx max
constexpr const char* kListScript = R"(
local max = tonumber(ARGV[2])
local out = {0}
local n = 0
local ids = redis.call('ZRANGE', KEYS[1], 0, 2 * max - 1)
for _, h in ipairs(ids) do
  local r = redis.call('HMGET', 'lf:room:' .. ARGV[1] .. ':' .. h, 'node', 'name', 'open', 'members', 'cap')
  if not r[1] or not r[2] or not alive(r[1]) then
    redis.call('ZREM', KEYS[1], h)
  elseif n < max then
    n = n + 1
    table.insert(out, r[2]); table.insert(out, r[3]); table.insert(out, r[4]); table.insert(out, r[5])
  end
end
local players = 0
for _, node in ipairs(redis.call('SMEMBERS', KEYS[2])) do
  if alive(node) then
    players = players + tonumber(redis.call('GET', 'lf:players:' .. ARGV[1] .. ':' .. node) or '0')
  else
    redis.call('SREM', KEYS[2], node)
  end
end
out[1] = players
return out
)";

// The seats an address holds for its dropped connections, on every node.
// KEYS: held   ARGV: seat ms cap
constexpr const char* kHoldScript = R"(
redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', now)
local ms = tonumber(ARGV[2])
redis.call('ZADD', KEYS[1], now + ms, ARGV[1])
if redis.call('PTTL', KEYS[1]) < ms then redis.call('PEXPIRE', KEYS[1], ms) end
local cap = tonumber(ARGV[3])
if cap > 0 and redis.call('ZCARD', KEYS[1]) > cap then
  redis.call('ZREM', KEYS[1], ARGV[1])
  return 1
end
return 0
)";

// KEYS: epoch settling   ARGV: settleMs
// Not 0 when this node found the directory empty (new, restarted, or
// flushed); with settleMs (a node that was registered before: the directory
// was lost, not new), joins by name that find nothing then wait settleMs, the
// time every node takes to find it so and put its rooms back (1).
constexpr const char* kEpochScript = R"(
if redis.call('SET', KEYS[1], '1', 'NX') then
  if tonumber(ARGV[1]) > 0 then
    redis.call('SET', KEYS[2], '1', 'PX', ARGV[1])
    return 1
  end
  return 2
end
return 0
)";

struct Script {
  std::string text, sha;
  explicit Script(const char* body) : text(std::string(kScriptHead) + kGuessHead + body), sha(Sha1Hex(text)) {}
};

struct ReplyFree {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

std::string Str(const redisReply* r) {
  if (!r) return {};
  if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS) return std::string(r->str, r->len);
  if (r->type == REDIS_REPLY_INTEGER) return std::to_string(r->integer);
  return {};
}

int64_t Int(const redisReply* r) {
  if (!r) return 0;
  if (r->type == REDIS_REPLY_INTEGER) return r->integer;
  const std::string s = Str(r);
  return s.empty() ? 0 : std::strtoll(s.c_str(), nullptr, 10);
}

std::string VersionHex(const std::string& v) { return Hex(v); }

// A random search's place in lf:seek: its id there, until when it may wait
// for a room, and the search it claimed to wait for.
struct Seek {
  std::string id, waitedOn;
  Clock::time_point until{};
};

class RedisCluster final : public Cluster {
 public:
  RedisCluster(RedisClusterOptions o, RedisAddress a, std::string key, std::string password)
      : opts_(std::move(o)), addr_(std::move(a)), password_(std::move(password)), hashKey_(std::move(key)),
        node_(RandomHex(8)),
        match_(kMatchScript), random_(kRandomScript), claim_(kClaimScript), update_(kUpdateScript),
        remove_(kRemoveScript), list_(kListScript), epoch_(kEpochScript), hold_(kHoldScript) {}

  ~RedisCluster() override { Stop(); }

  void Start(std::shared_ptr<spdlog::logger> log, std::function<std::vector<ClusterRoom>()> rooms,
             uint16_t port) override {
    std::unique_lock lk(mu_);
    if (thread_.joinable()) return;
    // "ws://host:0/..." names the port the server has bound.
    const size_t hostAt = opts_.publicUrl.find("://") + 3;
    const size_t colon = opts_.publicUrl.find(":0", hostAt);
    if (colon != std::string::npos) {
      const size_t after = colon + 2;
      if (after == opts_.publicUrl.size() || opts_.publicUrl[after] == '/')
        opts_.publicUrl.replace(colon + 1, 1, std::to_string(port));
    }
    log_ = std::move(log);
    rooms_ = std::move(rooms);
    thread_ = std::thread([this] { Run(); });
    // The first try to register (bounded by the connect time-out): a node is
    // listed by the time its port is known, when Redis is there.
    started_.wait(lk, [&] { return firstTry_; });
  }

  std::string PublicUrl() const override {
    std::lock_guard lk(mu_);
    return opts_.publicUrl;
  }

  void Stop() override {
    {
      std::lock_guard lk(mu_);
      if (!thread_.joinable()) return;
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  void Match(MatchRequest req, std::function<void(MatchResult)> done) override {
    auto waitUntil = Clock::now() + std::chrono::milliseconds(SettleMs() + 1000);
    Seek seek;
    if (req.kind == MatchRequest::Kind::Random) seek.id = RandomHex(16);
    if (!Push([this, req = std::move(req), done, waitUntil, seek = std::move(seek)]() mutable {
          MatchJob(std::move(req), std::move(done), waitUntil, std::move(seek));
        }))
      done(MatchResult{});
  }

  void Claim(std::string reservation, std::function<void(ClaimResult)> done) override {
    if (!Push([this, reservation = std::move(reservation), done]() { done(DoClaim(reservation)); })) {
      ClaimResult r;
      r.why = "the shared directory is too far behind";
      done(r);
    }
  }

  void Update(ClusterRoom room, std::string seated) override {
    Push([this, room = std::move(room), seated = std::move(seated)]() { DoUpdate(room, seated); }, true);
  }

  void Remove(std::string version, std::string key) override {
    Push([this, version = std::move(version), key = std::move(key)]() { DoRemove(version, key); }, true);
  }

  void Release(std::string version, std::string key, std::string reservation) override {
    Push([this, version = std::move(version), key = std::move(key), reservation = std::move(reservation)]() {
      if (!Ensure()) return;
      const std::string vk = "lf:resv:" + VersionHex(version) + ":" + key;
      Command({"ZREM", vk, reservation});
    }, true);
  }

  void Hold(std::string address, uint64_t seat, int ms, int cap, std::function<void(bool)> done) override {
    Push([this, address = std::move(address), seat, ms, cap, done = std::move(done)]() {
      // The directory away: the node's own count stands alone.
      if (!Ensure()) {
        done(false);
        return;
      }
      Reply r = Eval(hold_, {HeldKey(address)}, {node_ + ":" + std::to_string(seat), std::to_string(ms), std::to_string(cap)});
      done(r && Int(r.get()) == 1);
    }, true);
  }

  void Unhold(std::string address, uint64_t seat) override {
    Push([this, address = std::move(address), seat]() {
      if (!Ensure()) return;
      Command({"ZREM", HeldKey(address), node_ + ":" + std::to_string(seat)});
    }, true);
  }

  void List(std::string version, size_t max,
            std::function<void(bool, int, std::vector<ListedRoom>)> done) override {
    if (!Push([this, version = std::move(version), max, done]() { DoList(version, max, done); })) done(false, 0, {});
  }

 private:
  // Queues a job; false when the queue is full (owner updates are always
  // taken: dropping one would leave the directory wrong until the next).
  bool Push(std::function<void()> job, bool always = false) {
    {
      std::lock_guard lk(mu_);
      if (stop_ || (!always && jobs_.size() >= kMaxQueued)) return false;
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
    return true;
  }

  void Run() {
    auto nextBeat = Clock::now() + std::chrono::milliseconds(opts_.heartbeatMs);
    Ensure();  // registers (a beat) when Redis answers
    {
      std::lock_guard lk(mu_);
      firstTry_ = true;
    }
    started_.notify_all();
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lk(mu_);
        const auto until = later_.empty() ? nextBeat : std::min(nextBeat, later_.begin()->first);
        cv_.wait_until(lk, until, [&] { return stop_ || !jobs_.empty(); });
        if (!jobs_.empty()) {
          job = std::move(jobs_.front());
          jobs_.pop_front();
        } else if (stop_) {
          break;
        }
      }
      if (job) job();
      // Joins asked again once their moment has come (this thread's own list).
      while (!later_.empty() && later_.begin()->first <= Clock::now()) {
        auto again = std::move(later_.begin()->second);
        later_.erase(later_.begin());
        MatchJob(std::move(again.req), std::move(again.done), again.waitUntil, std::move(again.seek));
      }
      if (Clock::now() >= nextBeat) {
        nextBeat = Clock::now() + std::chrono::milliseconds(opts_.heartbeatMs);
        if (Ensure()) Beat(true);
      }
    }
    // Stopping: joins still waiting are answered as the directory being away.
    for (auto& [at, again] : later_) again.done(MatchResult{});
    later_.clear();
    Leave();
    if (ctx_) redisFree(ctx_);
    ctx_ = nullptr;
  }

  // --- the connection ---
  bool Ensure() {
    if (ctx_) return true;
    const auto now = Clock::now();
    if (now < nextTry_) return false;
    nextTry_ = now + std::chrono::milliseconds(opts_.retryMs);
    timeval tv{opts_.timeoutMs / 1000, (opts_.timeoutMs % 1000) * 1000};
    redisContext* c = redisConnectWithTimeout(addr_.host.c_str(), addr_.port, tv);
    if (!c || c->err) {
      Lost(c ? c->errstr : "out of memory");
      if (c) redisFree(c);
      return false;
    }
    redisSetTimeout(c, tv);
    ctx_ = c;
    if (!password_.empty() && !Command({"AUTH", password_})) {
      if (ctx_) Fail("the password was refused");
      return false;
    }
    if (addr_.db != 0 && !Command({"SELECT", std::to_string(addr_.db)})) return false;
    if (!ctx_) return false;
    if (down_ || !everUp_) log_->info("shared directory {}:{} reached (node {})", addr_.host, addr_.port, node_);
    down_ = false;
    everUp_ = true;
    Beat();
    // The directory may have lost our rooms (a restart without a save): put them back.
    for (const ClusterRoom& r : rooms_()) DoUpdate(r, {});
    return ctx_ != nullptr;
  }

  void Lost(const char* why) {
    if (!down_) log_->error("shared directory {}:{} unreachable: {}; matchmaking refused until it is back", addr_.host,
                            addr_.port, why);
    down_ = true;
  }

  void Fail(const char* why) {
    Lost(why);
    if (ctx_) redisFree(ctx_);
    ctx_ = nullptr;
  }

  // One command and its reply; null when the connection failed (then dropped).
  Reply Send(const std::vector<std::string>& args) {
    if (!ctx_) return nullptr;
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    Reply r(static_cast<redisReply*>(redisCommandArgv(ctx_, static_cast<int>(argv.size()), argv.data(), lens.data())));
    if (!r) Fail(ctx_->errstr);
    return r;
  }

  Reply Command(const std::vector<std::string>& args) {
    Reply r = Send(args);
    if (!r) return nullptr;
    if (r->type == REDIS_REPLY_ERROR) {
      log_->error("shared directory: {} refused: {}", args[0], std::string(r->str, r->len));
      return nullptr;
    }
    return r;
  }

  // EVALSHA, and the script's text once when Redis does not know it yet.
  Reply Eval(const Script& s, const std::vector<std::string>& keys, const std::vector<std::string>& args) {
    if (!ctx_) return nullptr;
    std::vector<std::string> cmd{"EVALSHA", s.sha, std::to_string(keys.size())};
    cmd.insert(cmd.end(), keys.begin(), keys.end());
    cmd.insert(cmd.end(), args.begin(), args.end());
    Reply r = Send(cmd);
    if (!r) return nullptr;
    if (r->type == REDIS_REPLY_ERROR && std::string_view(r->str, r->len).rfind("NOSCRIPT", 0) == 0) {
      cmd[0] = "EVAL";
      cmd[1] = s.text;
      return Command(cmd);
    }
    if (r->type == REDIS_REPLY_ERROR) {
      log_->error("shared directory: a script failed: {}", std::string(r->str, r->len));
      return nullptr;
    }
    return r;
  }

  // --- the node's own entries ---
  // The time every node takes to find an empty directory and put its rooms
  // back: its next heartbeat, a reconnect's wait and its time-out.
  int SettleMs() const { return opts_.heartbeatMs + opts_.retryMs + opts_.timeoutMs; }

  // A join by name, asked again while the directory settles (until waitUntil,
  // then answered as whatever it finds); a random search, asked again while
  // it waits for another's room (until seek.until, then it is told none and
  // kept for the next).
  void MatchJob(MatchRequest req, std::function<void(MatchResult)> done, Clock::time_point waitUntil, Seek seek) {
    if (!seek.id.empty() && seek.until == Clock::time_point{}) {
      // From its first look (a search may have queued behind a slow Redis).
      seek.until = Clock::now() + std::chrono::milliseconds(opts_.seekWaitMs);
      // Past seek.until it is told none rather than waiting: never answered as away for waiting.
      waitUntil = std::max(waitUntil, seek.until + std::chrono::milliseconds(4 * kSettleRetryMs));
    }
    bool again = false;
    MatchResult res = DoMatch(req, again, seek);
    if (!again) {
      done(std::move(res));
      return;
    }
    if (Clock::now() >= waitUntil) {
      done(MatchResult{});  // still settling past its time: answered as away
      return;
    }
    later_.emplace(Clock::now() + std::chrono::milliseconds(kSettleRetryMs),
                   Later{std::move(req), std::move(done), waitUntil, std::move(seek)});
  }

  // `republish`: rooms of ours the directory no longer holds are put back
  // (a reconnect puts every room back itself).
  void Beat(bool republish = false) {
    const std::string ttl = std::to_string(opts_.nodeTtlMs);
    // A node's first registration finding nothing is a new directory; any
    // later one finding nothing is a lost one (restarted or flushed).
    Reply e = Eval(epoch_, {"lf:epoch", "lf:settling"}, {std::to_string(registered_ ? SettleMs() : 0)});
    if (!ctx_) return;
    if (e && e->type == REDIS_REPLY_INTEGER && e->integer == 1)
      log_->warn("shared directory found empty (restarted or flushed): joins by name that find no room wait up to {} "
                 "ms for every node to put its rooms back", SettleMs());
    std::vector<std::vector<std::string>> cmds;
    cmds.push_back({"SET", "lf:node:" + node_, opts_.publicUrl, "PX", ttl});
    cmds.push_back({"SADD", "lf:nodes", node_});
    std::map<std::string, int64_t> players;
    std::vector<const ClusterRoom*> roomOf(cmds.size(), nullptr);  // which command renews which room
    for (const auto& [k, r] : mine_) {
      const std::string vx = VersionHex(r.version);
      cmds.push_back({"PEXPIRE", "lf:room:" + vx + ":" + r.key, ttl});
      roomOf.push_back(&r);
      if (r.visible) players[vx] += r.members;
    }
    for (const auto& vx : versions_) players.emplace(vx, 0);
    for (const auto& [vx, n] : players)
      cmds.push_back({"SET", "lf:players:" + vx + ":" + node_, std::to_string(n), "PX", ttl});
    versions_.clear();
    for (const auto& [vx, n] : players)
      if (n > 0) versions_.insert(vx);
    for (const auto& c : cmds) {
      std::vector<const char*> argv;
      std::vector<size_t> lens;
      for (const auto& a : c) {
        argv.push_back(a.data());
        lens.push_back(a.size());
      }
      redisAppendCommandArgv(ctx_, static_cast<int>(argv.size()), argv.data(), lens.data());
    }
    std::vector<ClusterRoom> lost;
    for (size_t i = 0; i < cmds.size(); ++i) {
      void* raw = nullptr;
      if (redisGetReply(ctx_, &raw) != REDIS_OK) {
        Fail(ctx_->errstr);
        return;
      }
      Reply reply(static_cast<redisReply*>(raw));
      if (i < roomOf.size() && roomOf[i] && reply && reply->type == REDIS_REPLY_INTEGER && reply->integer == 0)
        lost.push_back(*roomOf[i]);
    }
    registered_ = true;
    if (!republish) return;
    for (const ClusterRoom& r : lost) {
      DoUpdate(r, {});
      if (!ctx_) return;
    }
  }

  void Leave() {
    if (!ctx_ || down_) return;
    for (const auto& [k, r] : mine_) {
      const std::string vx = VersionHex(r.version);
      Eval(remove_, {"lf:room:" + vx + ":" + r.key, "lf:resv:" + vx + ":" + r.key, "lf:list:" + vx, "lf:open:" + vx},
           {r.key, node_});
      if (!ctx_) return;
    }
    Command({"DEL", "lf:node:" + node_});
    Command({"SREM", "lf:nodes", node_});
  }

  std::string HeldKey(const std::string& address) const { return "lf:aheld:" + KeyOf("address " + address); }

  std::string KeyOf(std::string_view name) const {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), hashKey_.data(), static_cast<int>(hashKey_.size()),
         reinterpret_cast<const unsigned char*>(name.data()), name.size(), out, &len);
    return Hex(out, len);
  }

  // --- the jobs ---
  // `settling`: the directory is settling, or a random search waits for
  // another's room, and the join is to be asked again.
  MatchResult DoMatch(const MatchRequest& q, bool& settling, Seek& seek) {
    MatchResult res;
    if (!Ensure()) return res;
    const std::string vx = VersionHex(q.version);
    const std::string resv = q.reservation.empty() ? RandomHex(16) : Sha256Hex(q.reservation);
    const std::string tok = "lf:tok:" + resv;
    const std::string ms = std::to_string(opts_.reservationMs);
    Reply r;
    if (q.kind == MatchRequest::Kind::Random) {
      const bool mayWait = Clock::now() < seek.until;
      r = Eval(random_, {"lf:open:" + vx, tok, "lf:seek:" + vx, "lf:seekc:" + vx},
               {vx, node_, resv, ms, seek.id, std::to_string(opts_.seekMs), mayWait ? "1" : "0", seek.waitedOn});
    } else {
      const std::string key = KeyOf(q.name);
      r = Eval(match_,
               {"lf:room:" + vx + ":" + key, "lf:resv:" + vx + ":" + key, "lf:list:" + vx, "lf:open:" + vx, "lf:seq",
                tok},
               {q.kind == MatchRequest::Kind::JoinOrCreate ? "c" : "j", node_, std::to_string(q.localId),
                q.open ? "1" : "0", q.visible ? "1" : "0", std::to_string(q.capacity), q.visible ? q.name : "", key,
                resv, ms, q.mayCreate ? "1" : "0", q.mayGuess ? "1" : "0", vx, std::to_string(opts_.nodeTtlMs),
                q.address.empty() ? "" : "lf:guess:" + KeyOf("address " + q.address), fmt::format("{}", q.guessPerSecond),
                fmt::format("{}", q.guessBurst), q.address.empty() ? "" : "lf:arooms:" + KeyOf("address " + q.address),
                std::to_string(q.roomsPerAddress), std::to_string(SettleMs())});
    }
    if (!r || r->type != REDIS_REPLY_ARRAY || r->elements == 0) return res;
    const std::string what = Str(r->element[0]);
    using O = MatchResult::Outcome;
    auto field = [&](size_t i) { return i < r->elements ? Str(r->element[i]) : std::string(); };
    if (what == "created" || what == "here" || what == "elsewhere") {
      res.outcome = what == "created" ? O::Created : what == "here" ? O::Here : O::Elsewhere;
      res.roomId = std::strtoull(field(1).c_str(), nullptr, 10);
      res.key = field(2);
      res.reservation = resv;
      res.url = field(3);
      res.reservationMs = opts_.reservationMs;
      if (res.outcome == O::Elsewhere && res.url.empty()) res.outcome = O::Down;  // its node went meanwhile
    } else if (what == "full") res.outcome = O::Full;
    else if (what == "closed") res.outcome = O::Closed;
    else if (what == "missing") res.outcome = O::Missing;
    else if (what == "throttled") res.outcome = O::Throttled;
    else if (what == "throttledcreate") res.outcome = O::ThrottledCreate;
    else if (what == "capped") res.outcome = O::Capped;
    else if (what == "none") res.outcome = O::NoMatch;
    else if (what == "settling") settling = true;
    else if (what == "wait") {
      settling = true;
      seek.waitedOn = field(1);
    }
    return res;
  }

  ClaimResult DoClaim(const std::string& reservation) {
    ClaimResult res;
    if (!Ensure()) {
      res.why = "the shared directory cannot be reached";
      return res;
    }
    const std::string resv = Sha256Hex(reservation);
    Reply r = Eval(claim_, {"lf:tok:" + resv}, {node_, resv});
    if (!r || r->type != REDIS_REPLY_ARRAY || r->elements == 0) {
      res.why = "the shared directory cannot be reached";
      return res;
    }
    const std::string what = Str(r->element[0]);
    res.outcome = ClaimResult::Outcome::Refused;
    if (what == "none") res.why = "no seat is reserved for that token (wrong, used or expired)";
    else if (what == "other") res.why = "that reservation is for another node";
    else if (what == "expired") res.why = "the reservation has expired";
    else if (what == "gone") res.why = "the reserved room is gone or full";
    else if (what == "ok" && r->elements == 4 && Unhex(Str(r->element[1]), res.version)) {
      res.outcome = ClaimResult::Outcome::Ok;
      res.key = Str(r->element[2]);
      res.roomId = std::strtoull(Str(r->element[3]).c_str(), nullptr, 10);
      res.reservation = resv;
    } else {
      res.why = "a reservation of an unknown shape";
    }
    return res;
  }

  void DoUpdate(const ClusterRoom& r, const std::string& seated) {
    const std::string vx = VersionHex(r.version);
    mine_[vx + ":" + r.key] = r;
    if (!Ensure()) return;
    Eval(update_,
         {"lf:room:" + vx + ":" + r.key, "lf:resv:" + vx + ":" + r.key, "lf:list:" + vx, "lf:open:" + vx, "lf:seq"},
         {r.key, node_, std::to_string(r.id), r.open ? "1" : "0", r.visible ? "1" : "0", r.visible ? r.name : "",
          std::to_string(r.members), std::to_string(r.capacity), r.joinable ? "1" : "0", seated,
          std::to_string(opts_.nodeTtlMs)});
    Players(vx);
  }

  // This node's players in visible rooms of a version, as the lobby's total counts them.
  void Players(const std::string& vx) {
    if (!ctx_) return;
    int64_t n = 0;
    for (const auto& [k, r] : mine_)
      if (r.visible && k.compare(0, vx.size() + 1, vx + ":") == 0) n += r.members;
    Command({"SET", "lf:players:" + vx + ":" + node_, std::to_string(n), "PX", std::to_string(opts_.nodeTtlMs)});
  }

  void DoRemove(const std::string& version, const std::string& key) {
    const std::string vx = VersionHex(version);
    mine_.erase(vx + ":" + key);
    versions_.insert(vx);  // its players' count goes to nought at the next beat
    if (!Ensure()) return;
    Eval(remove_, {"lf:room:" + vx + ":" + key, "lf:resv:" + vx + ":" + key, "lf:list:" + vx, "lf:open:" + vx},
         {key, node_});
    Players(vx);
  }

  void DoList(const std::string& version, size_t max, const std::function<void(bool, int, std::vector<ListedRoom>)>& done) {
    if (!Ensure()) {
      done(false, 0, {});
      return;
    }
    const std::string vx = VersionHex(version);
    Reply r = Eval(list_, {"lf:list:" + vx, "lf:nodes"}, {vx, std::to_string(max)});
    if (!r || r->type != REDIS_REPLY_ARRAY || r->elements == 0) {
      done(false, 0, {});
      return;
    }
    std::vector<ListedRoom> rooms;
    for (size_t i = 1; i + 3 < r->elements; i += 4) {
      ListedRoom lr;
      lr.name = Str(r->element[i]);
      lr.open = Str(r->element[i + 1]) == "1";
      lr.members = static_cast<int>(Int(r->element[i + 2]));
      lr.capacity = static_cast<int>(Int(r->element[i + 3]));
      rooms.push_back(std::move(lr));
    }
    done(true, static_cast<int>(Int(r->element[0])), std::move(rooms));
  }

  RedisClusterOptions opts_;
  RedisAddress addr_;
  const std::string password_;
  std::string hashKey_;
  const std::string node_;
  const Script match_, random_, claim_, update_, remove_, list_, epoch_, hold_;
  std::shared_ptr<spdlog::logger> log_;
  std::function<std::vector<ClusterRoom>()> rooms_;

  mutable std::mutex mu_;
  std::condition_variable cv_, started_;
  bool firstTry_ = false;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread thread_;

  // The cluster's thread only.
  redisContext* ctx_ = nullptr;
  Clock::time_point nextTry_{};
  bool down_ = false, everUp_ = false;
  std::map<std::string, ClusterRoom> mine_;  // this node's rooms, for the heartbeat
  // Joins by name waiting for the directory to settle, by when they are asked
  // again (the Redis thread's own).
  struct Later {
    MatchRequest req;
    std::function<void(MatchResult)> done;
    Clock::time_point waitUntil;
    Seek seek;
  };
  std::multimap<Clock::time_point, Later> later_;
  bool registered_ = false;  // a heartbeat has gone through (the Redis thread's own)
  static constexpr int kSettleRetryMs = 100;
  std::set<std::string> versions_;           // versions whose players' count is to be sent
};

}  // namespace

bool ParseRedisUrl(const std::string& text, RedisAddress& out, std::string& why) {
  if (text.rfind("redis://", 0) != 0) {
    why = "expected redis://HOST[:PORT][/DB]";
    return false;
  }
  std::string rest = text.substr(8);
  RedisAddress a;
  const size_t slash = rest.find('/');
  std::string hostport = rest.substr(0, slash);
  if (slash != std::string::npos) {
    const std::string db = rest.substr(slash + 1);
    if (!db.empty()) {
      if (db.size() > 5 || !std::all_of(db.begin(), db.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        why = "the database is a number";
        return false;
      }
      a.db = std::stoi(db);
    }
  }
  if (hostport.find('@') != std::string::npos) {
    why = "a password in the address is not taken (it would show in process lists)";
    return false;
  }
  std::string portText;
  if (!hostport.empty() && hostport.front() == '[') {
    const size_t close = hostport.find(']');
    if (close == std::string::npos) {
      why = "expected [ADDRESS]:PORT";
      return false;
    }
    a.host = hostport.substr(1, close - 1);
    if (close + 1 < hostport.size()) {
      if (hostport[close + 1] != ':') {
        why = "expected [ADDRESS]:PORT";
        return false;
      }
      portText = hostport.substr(close + 2);
    }
  } else {
    const size_t colon = hostport.rfind(':');
    a.host = hostport.substr(0, colon);
    if (colon != std::string::npos) portText = hostport.substr(colon + 1);
  }
  if (a.host.empty()) {
    why = "no host";
    return false;
  }
  if (!portText.empty()) {
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(portText) < 1 || std::stoi(portText) > 65535) {
      why = "the port is a number from 1 to 65535";
      return false;
    }
    a.port = std::stoi(portText);
  }
  out = a;
  return true;
}

std::shared_ptr<Cluster> MakeRedisCluster(const RedisClusterOptions& options, std::string& error) {
  RedisAddress a;
  std::string why;
  if (!ParseRedisUrl(options.redisUrl, a, why)) {
    error = "--redis " + options.redisUrl + ": " + why;
    return nullptr;
  }
  if (options.publicUrl.rfind("ws://", 0) != 0 && options.publicUrl.rfind("wss://", 0) != 0) {
    error = "--public-url " + options.publicUrl + ": expected ws://HOST:PORT[/PATH] or wss://...";
    return nullptr;
  }
  // A secret file's first line (its end of line and trailing spaces dropped); false when unreadable.
  auto secret = [](const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    if (const size_t nl = out.find_first_of("\r\n"); nl != std::string::npos) out.resize(nl);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return static_cast<bool>(f);
  };
  // The key must never sit in Redis beside the hashes it keys: whoever reads
  // the directory could then try room passwords against them at leisure.
  std::string key = options.key, password;
  if (key.empty() && options.keyFile.empty()) {
    error = "--redis needs --cluster-key-file: a secret of 16 bytes or more, the same on every node, that keys "
            "the hashes hidden room names are stored under";
    return nullptr;
  }
  if (key.empty() && (!secret(options.keyFile, key) || key.size() < 16)) {
    error = "--cluster-key-file " + options.keyFile + ": cannot be read, or holds fewer than 16 bytes";
    return nullptr;
  }
  if (key.size() < 16) {
    error = "the cluster key holds fewer than 16 bytes";
    return nullptr;
  }
  if (!options.passwordFile.empty() && (!secret(options.passwordFile, password) || password.empty())) {
    error = "--redis-password-file " + options.passwordFile + ": cannot be read, or is empty";
    return nullptr;
  }
  return std::make_shared<RedisCluster>(options, a, std::move(key), std::move(password));
}

}  // namespace lf::rooms
