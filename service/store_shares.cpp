#include "service/store_shares.h"

#include <algorithm>

namespace varnelle::service {

StoreShares StoreShares::of(std::size_t cap, std::size_t largest_upload_cost) {
  auto share = [&](std::size_t fraction) {
    return std::min(cap, std::max(cap / fraction, largest_upload_cost));
  };
  return {cap, share(4), share(16)};
}

ShareVerdict judge_upload(const StoreShares& shares, const StoreUsage& usage, std::size_t cost,
                          bool has_session) {
  auto over = [cost](std::size_t used, std::size_t limit) {
    return used > limit || cost > limit - used;
  };
  // A client past its own share learns that first: waiting for others frees nothing for it.
  if (over(usage.address, shares.per_address)) return ShareVerdict::share_used_up;
  if (has_session && over(usage.session, shares.per_session)) return ShareVerdict::share_used_up;
  if (over(usage.total, shares.cap)) return ShareVerdict::store_full;
  return ShareVerdict::fits;
}

}  // namespace varnelle::service
