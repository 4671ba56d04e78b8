#pragma once
// Uploaded pictures waiting to be decoded, under unguessable handles. Each upload belongs to the
// session that made it (or to no session) and to the client address it came from, lives for a
// fixed time and is handed out once. The total size is capped, and so is each address's and each
// session's part of it, so that one client cannot lock everyone else out. Thread-safe.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/store_shares.h"

namespace varnelle::service {

struct ServiceOptions;

// A new path "/u/<handle>.<extension>".
std::string new_upload_path(std::string_view extension);

struct StoredUpload {
  enum class Outcome { stored, store_full, share_used_up, unavailable };
  Outcome outcome = Outcome::unavailable;
  std::string path;  // "/u/<handle>.<extension>" when stored
};

struct TakenUpload {
  enum class Outcome { taken, not_found, unavailable };
  Outcome outcome = Outcome::not_found;
  std::vector<std::uint8_t> bytes;
};

class UploadStore {
 public:
  // What one upload costs besides its bytes, so that a flood of tiny uploads hits the cap too.
  static constexpr std::size_t kOverheadBytes = 256;

  virtual ~UploadStore() = default;

  // Whether the store can be used at all; error says why not.
  virtual bool check(std::string& error) const = 0;

  // session is empty for an upload made without a session.
  StoredUpload put(const std::string& session, const std::string& address,
                   std::vector<std::uint8_t> bytes, std::string_view extension) {
    return put_at(new_upload_path(extension), session, address, std::move(bytes));
  }

  // Stores again, under its own path and with a fresh lifetime, an upload taken for a decode
  // that could not run yet, so that its client can simply ask again.
  StoredUpload put_back(std::string path, const std::string& session, const std::string& address,
                        std::vector<std::uint8_t> bytes) {
    return put_at(std::move(path), session, address, std::move(bytes));
  }

  // Hands out and forgets the upload at path when it belongs to session and has not expired.
  virtual TakenUpload take(std::string_view path, std::string_view session) = 0;

  // Bytes held, counted as they count against the cap, and the number of uploads.
  virtual std::size_t size_bytes() const = 0;
  virtual std::size_t count() const = 0;

 protected:
  // path: of the form new_upload_path() gives, and not in the store.
  virtual StoredUpload put_at(std::string path, const std::string& session,
                              const std::string& address, std::vector<std::uint8_t> bytes) = 0;
};

// In memory unless options.store names a Redis server.
std::unique_ptr<UploadStore> make_upload_store(const ServiceOptions& options);

// The handle in an upload path of the form "/u/<32 hex digits>.<2 to 4 letters>", or nullopt
// for anything else.
std::optional<std::string_view> handle_of_path(std::string_view path);

}  // namespace varnelle::service
