/*
 * Keeps uploads in a map by handle under one mutex, with running byte totals for the whole store,
 * for each client address and for each session, which judge_upload weighs before a put is let in.
 * Expiry entries queue in insertion order. Both put and take first purge the entries that are due,
 * and take hands the bytes out once and removes the upload.
 */
#include "service/memory_upload_store.h"

namespace varnelle::service {
namespace {

// An absent key counts as zero bytes used.
std::size_t used(const std::unordered_map<std::string, std::size_t>& bytes,
                 const std::string& key) {
  auto it = bytes.find(key);
  return it == bytes.end() ? 0 : it->second;
}

// Drops the entry once it reaches zero, so the maps hold only keys with bytes still held.
void release(std::unordered_map<std::string, std::size_t>& bytes, const std::string& key,
             std::size_t cost) {
  auto it = bytes.find(key);
  if (it == bytes.end()) return;
  it->second -= cost;
  if (it->second == 0) bytes.erase(it);
}

}  // namespace

MemoryUploadStore::MemoryUploadStore(StoreShares shares, Clock::duration lifetime)
    : shares_(shares), lifetime_(lifetime) {}

StoredUpload MemoryUploadStore::put_at(std::string path, const std::string& session,
                                       const std::string& address,
                                       std::vector<std::uint8_t> bytes) {
  std::string handle(*handle_of_path(path));
  // The cost also counts kOverheadBytes, so even an empty upload takes room from the cap and the
  // shares.
  std::size_t cost = bytes.size() + kOverheadBytes;
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  // Purging before measuring lets expired uploads free their room for this one.
  purge_expired(now);
  StoreUsage usage{size_bytes_, used(address_bytes_, address), used(session_bytes_, session)};
  switch (judge_upload(shares_, usage, cost, !session.empty())) {
    case ShareVerdict::fits: break;
    case ShareVerdict::store_full: return {StoredUpload::Outcome::store_full, {}};
    case ShareVerdict::share_used_up: return {StoredUpload::Outcome::share_used_up, {}};
  }
  size_bytes_ += cost;
  address_bytes_[address] += cost;
  // An upload without a session counts against the store and its address only.
  if (!session.empty()) session_bytes_[session] += cost;
  Upload upload{path, session, address, std::move(bytes), now + lifetime_, cost};
  expiries_.push_back({upload.expires, handle});
  uploads_.emplace(std::move(handle), std::move(upload));
  return {StoredUpload::Outcome::stored, std::move(path)};
}

TakenUpload MemoryUploadStore::take(std::string_view path, std::string_view session) {
  auto handle = handle_of_path(path);
  if (!handle) return {};
  std::lock_guard lock(mutex_);
  purge_expired(Clock::now());
  auto it = uploads_.find(std::string(*handle));
  // Path and session must both match exactly, so an upload put without a session is taken only
  // with an empty session; any mismatch returns the empty result and leaves the upload stored.
  if (it == uploads_.end() || it->second.path != path || it->second.session != session) return {};
  // The bytes are moved out before erase destroys the entry.
  TakenUpload taken{TakenUpload::Outcome::taken, std::move(it->second.bytes)};
  erase(it);
  return taken;
}

std::size_t MemoryUploadStore::size_bytes() const {
  std::lock_guard lock(mutex_);
  return size_bytes_;
}

std::size_t MemoryUploadStore::count() const {
  std::lock_guard lock(mutex_);
  return uploads_.size();
}

void MemoryUploadStore::purge_expired(Clock::time_point now) {
  while (!expiries_.empty() && expiries_.front().when <= now) {
    auto it = uploads_.find(expiries_.front().handle);
    if (it != uploads_.end()) erase(it);
    expiries_.pop_front();
  }
  // Uploads taken early leave their expiry entries behind; keep that backlog bounded.
  if (expiries_.size() > 2 * uploads_.size() + 64) {
    // For example, 10 uploads with 85 entries pass 2*10+64 = 84, and only entries whose handle is
    // still stored are kept.
    std::erase_if(expiries_, [this](const Expiry& e) { return !uploads_.contains(e.handle); });
  }
}

void MemoryUploadStore::erase(std::unordered_map<std::string, Upload>::iterator it) {
  // The totals are lowered from the entry's own fields before the map erase invalidates the
  // iterator.
  size_bytes_ -= it->second.cost;
  release(address_bytes_, it->second.address, it->second.cost);
  if (!it->second.session.empty()) release(session_bytes_, it->second.session, it->second.cost);
  uploads_.erase(it);
}

}  // namespace varnelle::service
