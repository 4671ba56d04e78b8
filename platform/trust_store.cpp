/*
 * Builds OpenSSL certificate stores from the system's anchors, plus one extra CA file for loopback
 * scope, and returns each with a reference of the caller's own. shared_trust_store caches a system
 * store and a loopback store under one mutex. It rebuilds the loopback store when
 * trust_on_loopback names a new file or the file's write time or size changes. load_trust_store
 * builds a fresh store on every call. is_loopback_host tells whether a host name or address is a
 * loopback one.
 */
#include "platform/trust_store.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace varnelle::platform {
namespace {

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset.
  return value && *value ? value : nullptr;
}

// A folder prepared by c_rehash / update-ca-certificates holds names like "5ad8a5d6.0".
bool has_hashed_names(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // Eight hex digits, a dot and at least one more character.
    if (name.size() >= 10 && name[8] == '.' &&
        std::all_of(name.begin(), name.begin() + 8, [](char c) { return std::isxdigit(c); }))
      return true;
  }
  return false;
}

void add_system_anchors(X509_STORE* store) {
  const char* system_folder = X509_get_default_cert_dir();
  if (X509_LOOKUP* by_hash = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir())) {
    // The folder named by the environment is searched before the system one.
    if (const char* named = environment(X509_get_default_cert_dir_env()))
      X509_LOOKUP_add_dir(by_hash, named, X509_FILETYPE_PEM);
    X509_LOOKUP_add_dir(by_hash, system_folder, X509_FILETYPE_PEM);
  }
  const bool folder_holds_system_anchors = has_hashed_names(system_folder);
  const char* system_bundle = X509_get_default_cert_file();
  // The bundle is loaded only when the folder has no hashed names to supply the anchors.
  if (!folder_holds_system_anchors) X509_STORE_load_file(store, system_bundle);
  // Some environments name the system bundle itself; its anchors are in the folder already.
  const char* named = environment(X509_get_default_cert_file_env());
  std::error_code error;
  // If either path is missing, equivalent reports an error and returns false, so the named file is
  // still tried.
  if (named && !(folder_holds_system_anchors && std::filesystem::equivalent(named, system_bundle, error)))
    X509_STORE_load_file(store, named);
  ERR_clear_error();  // a missing file is not an error worth reporting to curl
}

struct FileStamp {
  std::filesystem::file_time_type written;
  std::uintmax_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// A change in write time or size is what triggers a reload; nullopt when either cannot be read, as
// for a missing file.
std::optional<FileStamp> stamp_of(const std::filesystem::path& file) {
  std::error_code error;
  FileStamp stamp{std::filesystem::last_write_time(file, error), 0};
  if (error) return std::nullopt;
  stamp.size = std::filesystem::file_size(file, error);
  if (error) return std::nullopt;
  return stamp;
}

X509_STORE* load(const std::filesystem::path& loopback_ca) {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  add_system_anchors(store);
  if (!loopback_ca.empty()) {
    // A missing or unreadable CA file leaves a store that holds the system anchors only.
    X509_STORE_load_file(store, loopback_ca.c_str());
    ERR_clear_error();
  }
  return store;
}

struct StoreDeleter {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using StoreHandle = std::unique_ptr<X509_STORE, StoreDeleter>;

// Connections come from any thread; each store lives as long as the process or until the loopback
// CA changes, and every context that uses it holds a reference of its own.
struct SharedStores {
  std::mutex mutex;
  StoreHandle system;
  std::filesystem::path loopback_ca;
  StoreHandle loopback;
  std::optional<FileStamp> loopback_stamp;
};

SharedStores& shared() {
  static SharedStores* const stores = new SharedStores;  // never destroyed: exit may race a thread
  return *stores;
}

X509_STORE* with_reference(const StoreHandle& store) {
  if (store) X509_STORE_up_ref(store.get());
  return store.get();
}

}  // namespace

void trust_on_loopback(const std::filesystem::path& ca_file) {
  SharedStores& stores = shared();
  std::lock_guard lock(stores.mutex);
  stores.loopback_ca = ca_file;
  // Dropping the cached store forces a reload on the next request; contexts already using it keep
  // their own reference.
  stores.loopback.reset();
}

X509_STORE* shared_trust_store(TrustScope scope) {
  SharedStores& stores = shared();
  std::lock_guard lock(stores.mutex);
  if (scope == TrustScope::loopback && !stores.loopback_ca.empty()) {
    std::optional<FileStamp> stamp = stamp_of(stores.loopback_ca);
    // Two nullopts compare equal, so a CA file that stays missing is loaded once and not on every
    // call.
    if (!stores.loopback || stamp != stores.loopback_stamp) {
      stores.loopback.reset(load(stores.loopback_ca));
      stores.loopback_stamp = stamp;
    }
    return with_reference(stores.loopback);
  }
  // Also reached for loopback scope when no CA file has been named; a null from load is handed
  // back as it is.
  if (!stores.system) stores.system.reset(load({}));
  return with_reference(stores.system);
}

X509_STORE* load_trust_store(TrustScope scope) {
  std::filesystem::path loopback_ca;
  if (scope == TrustScope::loopback) {
    std::lock_guard lock(shared().mutex);
    // Only the path is copied under the lock; the store is built outside it.
    loopback_ca = shared().loopback_ca;
  }
  return load(loopback_ca);
}

bool is_loopback_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  std::string name(host);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (name == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace varnelle::platform
