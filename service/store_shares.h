#pragma once
// How much of the upload store one client may hold. Sessions cost nothing to make, so the
// address share is what bounds one client; the smaller session share keeps the people behind one
// address (a team behind NAT, or everyone on this machine) from crowding each other out.

#include <cstddef>

namespace varnelle::service {

struct StoreShares {
  std::size_t cap = 0;          // all uploads together
  std::size_t per_address = 0;  // the uploads from one client address
  std::size_t per_session = 0;  // the uploads of one session; no limit for uploads without one

  // Every share holds at least one upload of the largest size accepted.
  static StoreShares of(std::size_t cap, std::size_t largest_upload_cost);
};

struct StoreUsage {
  std::size_t total = 0;
  std::size_t address = 0;
  std::size_t session = 0;
};

enum class ShareVerdict { fits, store_full, share_used_up };

// Whether one more upload of cost fits beside usage; has_session tells whether the session share
// applies.
ShareVerdict judge_upload(const StoreShares& shares, const StoreUsage& usage, std::size_t cost,
                          bool has_session);

}  // namespace varnelle::service
