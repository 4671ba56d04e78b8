#pragma once
// The upload store shared by any number of instances: uploads live in Redis, each under a key
// whose time to live is the upload's lifetime. Putting and taking are Lua scripts, so the cap,
// the shares and handing an upload out once hold across instances.

#include <mutex>
#include <vector>

#include "service/redis_address.h"
#include "service/upload_store.h"

struct redisContext;
struct redisReply;

namespace varnelle::service {

class RedisUploadStore final : public UploadStore {
 public:
  RedisUploadStore(RedisAddress address, StoreShares shares, std::chrono::milliseconds lifetime);
  ~RedisUploadStore() override;

  bool check(std::string& error) const override;
  TakenUpload take(std::string_view path, std::string_view session) override;
  std::size_t size_bytes() const override;
  std::size_t count() const override;

 private:
  StoredUpload put_at(std::string path, const std::string& session, const std::string& address,
                      std::vector<std::uint8_t> bytes) override;
  struct ReplyDeleter {
    void operator()(redisReply* reply) const;
  };
  using Reply = std::unique_ptr<redisReply, ReplyDeleter>;

  // One command on a pooled connection; null when Redis cannot be reached or answers with an
  // error, and then error_ says why.
  Reply command(const std::vector<std::string_view>& args) const;
  Reply run_script(std::string_view script, std::string_view handle,
                   const std::vector<std::string_view>& args) const;
  redisContext* connect() const;
  // 0: bytes held, 1: uploads held.
  std::size_t usage(std::size_t which) const;

  const RedisAddress address_;
  const StoreShares shares_;
  const std::chrono::milliseconds lifetime_;
  mutable std::mutex mutex_;
  mutable std::vector<redisContext*> idle_;  // connections not in use
  mutable std::string error_;
};

}  // namespace varnelle::service
