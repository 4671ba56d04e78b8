/*
 * Builds the upload store that the options ask for, and makes and reads the
 * "/u/<handle>.<extension>" paths that name uploads. A Redis store is used when options.store
 * parses as a Redis URL, and a memory store otherwise; both get the same shares and lifetime.
 */
#include "service/upload_store.h"

#include "service/memory_upload_store.h"
#include "service/options.h"
#include "service/redis_upload_store.h"
#include "service/session.h"

namespace varnelle::service {

std::unique_ptr<UploadStore> make_upload_store(const ServiceOptions& options) {
  // The largest cost is max_upload plus the fixed per-upload overhead, so every share can hold at
  // least one upload of the largest size.
  StoreShares shares = StoreShares::of(options.store_cap, options.max_upload + UploadStore::kOverheadBytes);
  if (auto redis = parse_redis_url(options.store))
    return std::make_unique<RedisUploadStore>(*redis, shares, options.expire);
  return std::make_unique<MemoryUploadStore>(shares, options.expire);
}

std::string new_upload_path(std::string_view extension) {
  return "/u/" + random_token() + "." + std::string(extension);
}

std::optional<std::string_view> handle_of_path(std::string_view path) {
  constexpr std::string_view kPrefix = "/u/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = path.substr(kPrefix.size());
  // A rest of 35 to 37 characters allows a 32-character handle, a dot and 2 to 4 letters; for
  // example, a handle plus ".png" gives 36.
  if (rest.size() < 32 + 3 || rest.size() > 32 + 5 || rest[32] != '.') return std::nullopt;
  std::string_view handle = rest.substr(0, 32);
  if (!is_token(handle)) return std::nullopt;
  // Only lowercase ASCII letters are allowed after the dot, so ".PNG" or ".mp4" rejects the path.
  for (char c : rest.substr(33))
    if (c < 'a' || c > 'z') return std::nullopt;
  return handle;
}

}  // namespace varnelle::service
