/*
 * Keeps uploads in Redis through Lua scripts that each begin with kPrelude. The prelude reaps
 * expired members of the expiry set and gives their cost back to the byte total and to the
 * per-address and per-session hashes. put_at, take and usage each run one script through
 * run_script, which always passes the same five keys. run_script hands the command to command,
 * which borrows a connection from idle_ under mutex_ or opens one with connect. A command with no
 * reply drops its connection; an error reply returns the connection to the pool, and in both cases
 * the reason is stored in error_.
 */
#include "service/redis_upload_store.h"

#include <hiredis/hiredis.h>

namespace varnelle::service {
namespace {

// Scores come from Redis TIME inside the script, so every instance measures expiry against one
// clock.
constexpr std::string_view kExpiries = "varnelle:expiries";  // sorted set: member by expiry (ms)
constexpr std::string_view kBytes = "varnelle:bytes";
constexpr std::string_view kBytesByAddress = "varnelle:bytes-by-address";
constexpr std::string_view kBytesBySession = "varnelle:bytes-by-session";
constexpr std::string_view kUploadPrefix = "varnelle:upload:";

// The upload keys expire on their own; what they counted against the cap and the shares is
// given back here, from their member in the expiry set, "handle|cost|address|session".
// KEYS: expiries, bytes, bytes by address, bytes by session, the upload.
constexpr std::string_view kPrelude = R"lua(
local function give_back(member)
  local cost, address, session = string.match(member, '^%x+|(%d+)|([^|]*)|(.*)$')
  if not cost then return end
  cost = tonumber(cost)
  redis.call('DECRBY', KEYS[2], cost)
  if redis.call('HINCRBY', KEYS[3], address, -cost) <= 0 then redis.call('HDEL', KEYS[3], address) end
  if session ~= '' and redis.call('HINCRBY', KEYS[4], session, -cost) <= 0 then
    redis.call('HDEL', KEYS[4], session)
  end
end
local time = redis.call('TIME')
local now = tonumber(time[1]) * 1000 + math.floor(tonumber(time[2]) / 1000)
-- Bounded, so one call never stalls the server; what is left waits for the next call.
local gone = redis.call('ZRANGEBYSCORE', KEYS[1], '-inf', now, 'LIMIT', 0, 1000)
for _, member in ipairs(gone) do
  redis.call('ZREM', KEYS[1], member)
  give_back(member)
end
)lua";

// ARGV: member, path, session, address, cost, lifetime (ms), cap, address share, session share,
// bytes. 0: stored, 1: the store is full, 2: the share is used up.
constexpr std::string_view kPut = R"lua(
local cost = tonumber(ARGV[5])
local function over(used, limit) return used > limit or cost > limit - used end
local session = ARGV[3]
local by_address = tonumber(redis.call('HGET', KEYS[3], ARGV[4]) or '0')
if over(by_address, tonumber(ARGV[8])) then return 2 end
if session ~= '' and over(tonumber(redis.call('HGET', KEYS[4], session) or '0'), tonumber(ARGV[9])) then
  return 2
end
if over(tonumber(redis.call('GET', KEYS[2]) or '0'), tonumber(ARGV[7])) then return 1 end
redis.call('HSET', KEYS[5], 'path', ARGV[2], 'session', session, 'member', ARGV[1], 'bytes', ARGV[10])
redis.call('PEXPIRE', KEYS[5], ARGV[6])
redis.call('ZADD', KEYS[1], now + tonumber(ARGV[6]), ARGV[1])
redis.call('INCRBY', KEYS[2], cost)
redis.call('HINCRBY', KEYS[3], ARGV[4], cost)
if session ~= '' then redis.call('HINCRBY', KEYS[4], session, cost) end
return 0
)lua";

// ARGV: path, session. The bytes, or nil when there is no such upload for this session.
constexpr std::string_view kTake = R"lua(
local upload = redis.call('HMGET', KEYS[5], 'path', 'session', 'member', 'bytes')
if not upload[1] or upload[1] ~= ARGV[1] or upload[2] ~= ARGV[2] then return false end
redis.call('DEL', KEYS[5])
if redis.call('ZREM', KEYS[1], upload[3]) == 1 then give_back(upload[3]) end
return upload[4]
)lua";

// {bytes held, uploads held}
constexpr std::string_view kUsage = R"lua(
return {tonumber(redis.call('GET', KEYS[2]) or '0'), redis.call('ZCARD', KEYS[1])}
)lua";

// The body relies on the prelude: kPut uses its now and kTake uses give_back. Because reaping runs
// first, a put also sees the room freed by uploads that have just expired.
std::string script_text(std::string_view body) {
  return std::string(kPrelude) + std::string(body);
}

}  // namespace

// freeReplyObject also frees nested array elements, so one deleter covers every reply shape.
void RedisUploadStore::ReplyDeleter::operator()(redisReply* reply) const {
  freeReplyObject(reply);
}

RedisUploadStore::RedisUploadStore(RedisAddress address, StoreShares shares,
                                   std::chrono::milliseconds lifetime)
    : address_(std::move(address)), shares_(shares), lifetime_(lifetime) {}

// Only pooled connections are freed here; a connection that a command is using stays with that
// command until it is pushed back.
RedisUploadStore::~RedisUploadStore() {
  for (redisContext* context : idle_) redisFree(context);
}

// PING goes through the ordinary pool, so a working connection stays pooled for later calls. On
// failure, error_ holds whatever command or connect recorded.
bool RedisUploadStore::check(std::string& error) const {
  Reply pong = command({"PING"});
  if (!pong) error = "the store at redis://" + address_.host + ":" +
                     std::to_string(address_.port) + " cannot be used: " + error_;
  return pong != nullptr;
}

StoredUpload RedisUploadStore::put_at(std::string path, const std::string& session,
                                      const std::string& address,
                                      std::vector<std::uint8_t> bytes) {
  // Precondition: path carries a handle, since the optional is dereferenced without a check.
  std::string_view handle = *handle_of_path(path);
  // Each upload is charged kOverheadBytes on top of its size, so many tiny uploads still use up
  // the cap.
  const std::string cost = std::to_string(bytes.size() + kOverheadBytes);
  // give_back parses this string: the handle must be hex digits, the address is read up to the
  // next '|', and the session takes the rest. An empty session leaves the session hash untouched.
  const std::string member = std::string(handle) + "|" + cost + "|" + address + "|" + session;
  const std::string lifetime = std::to_string(lifetime_.count());
  const std::string cap = std::to_string(shares_.cap);
  const std::string per_address = std::to_string(shares_.per_address);
  const std::string per_session = std::to_string(shares_.per_session);
  // Built once per process and shared by all later calls.
  static const std::string script = script_text(kPut);
  // The order must match kPut's ARGV[1..10]. The bytes travel as one length-delimited argument, so
  // zero bytes survive.
  Reply reply = run_script(script, handle,
                           {member, path, session, address, cost, lifetime, cap, per_address,
                            per_session,
                            {reinterpret_cast<const char*>(bytes.data()), bytes.size()}});
  // An unreachable store, an error reply or a non-integer reply all yield an empty StoredUpload.
  if (!reply || reply->type != REDIS_REPLY_INTEGER) return {};
  // kPut checks both shares before the cap. With address usage 9 of limit 10 and cost 2, over sees
  // 2 > 1 and returns 2, even if the cap is also exceeded.
  switch (reply->integer) {
    case 0: return {StoredUpload::Outcome::stored, std::move(path)};
    case 1: return {StoredUpload::Outcome::store_full, {}};
    default: return {StoredUpload::Outcome::share_used_up, {}};
  }
}

// A path without a handle gets the empty result before Redis is asked.
TakenUpload RedisUploadStore::take(std::string_view path, std::string_view session) {
  auto handle = handle_of_path(path);
  if (!handle) return {};
  // kTake deletes the key before giving the cost back, and only when its own ZREM removed the
  // member. That way an upload already reaped by the prelude is never given back twice.
  static const std::string script = script_text(kTake);
  Reply reply = run_script(script, *handle, {path, session});
  if (!reply) return {TakenUpload::Outcome::unavailable, {}};
  // Lua false arrives as a nil reply. The same reply covers a missing upload, a different path and
  // a different session.
  if (reply->type != REDIS_REPLY_STRING) return {};
  return {TakenUpload::Outcome::taken,
          std::vector<std::uint8_t>(reply->str, reply->str + reply->len)};
}

std::size_t RedisUploadStore::size_bytes() const { return usage(0); }

std::size_t RedisUploadStore::count() const { return usage(1); }

// Even a size query runs the prelude, so reading usage also reclaims expired uploads. A failed
// call reads as 0.
std::size_t RedisUploadStore::usage(std::size_t which) const {
  static const std::string script = script_text(kUsage);
  Reply reply = run_script(script, "", {});
  if (!reply || reply->type != REDIS_REPLY_ARRAY || reply->elements != 2) return 0;
  return static_cast<std::size_t>(reply->element[which]->integer);
}

RedisUploadStore::Reply RedisUploadStore::run_script(
    std::string_view script, std::string_view handle,
    const std::vector<std::string_view>& args) const {
  // kUsage ignores KEYS[5], so an empty handle just names a key that is never touched.
  const std::string upload_key = std::string(kUploadPrefix) + std::string(handle);
  // numkeys is "5", and the key order fixes which KEYS[n] each script sees.
  std::vector<std::string_view> all = {"EVAL", script, "5", kExpiries, kBytes, kBytesByAddress,
                                       kBytesBySession, upload_key};
  all.insert(all.end(), args.begin(), args.end());
  return command(all);
}

RedisUploadStore::Reply RedisUploadStore::command(
    const std::vector<std::string_view>& args) const {
  // The connection is taken under the lock but used outside it, so concurrent calls each run on
  // their own connection. idle_ grows to the largest number of calls that ran at once.
  redisContext* context = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      context = idle_.back();
      idle_.pop_back();
    }
  }
  if (!context) context = connect();
  if (!context) return nullptr;
  // Explicit lengths let views that are not NUL-terminated, and binary data, pass unchanged.
  std::vector<const char*> argv;
  std::vector<std::size_t> lengths;
  for (std::string_view arg : args) {
    argv.push_back(arg.data());
    lengths.push_back(arg.size());
  }
  Reply reply(static_cast<redisReply*>(
      redisCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data())));
  if (!reply) {
    // The connection is broken; the next command makes a new one.
    std::lock_guard lock(mutex_);
    error_ = context->errstr;
    redisFree(context);
    return nullptr;
  }
  // An error reply leaves the connection usable, so it returns to the pool before the error is
  // recorded.
  std::lock_guard lock(mutex_);
  idle_.push_back(context);
  if (reply->type == REDIS_REPLY_ERROR) {
    error_ = std::string(reply->str, reply->len);
    return nullptr;
  }
  return reply;
}

redisContext* RedisUploadStore::connect() const {
  // Connecting may take 2 seconds; every later command may take 10.
  redisContext* context = redisConnectWithTimeout(address_.host.c_str(), address_.port, {2, 0});
  if (!context || context->err) {
    std::lock_guard lock(mutex_);
    error_ = context ? context->errstr : "out of memory";
    if (context) redisFree(context);
    return nullptr;
  }
  redisSetTimeout(context, {10, 0});
  // New connections start on database 0, so SELECT is sent only for other databases.
  if (address_.database != 0) {
    std::string database = std::to_string(address_.database);
    Reply selected(static_cast<redisReply*>(
        redisCommand(context, "SELECT %s", database.c_str())));
    if (!selected || selected->type == REDIS_REPLY_ERROR) {
      std::lock_guard lock(mutex_);
      error_ = selected ? std::string(selected->str, selected->len) : context->errstr;
      redisFree(context);
      return nullptr;
    }
  }
  return context;
}

}  // namespace varnelle::service
