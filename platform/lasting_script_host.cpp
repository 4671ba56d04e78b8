/*
 * Works out where a lasting script host listens, and joins one there. lasting_host_place combines
 * the linger setting, a folder private to this user and a digest of the host program, prelude and
 * locale into a socket path, then checks that the path fits a Unix socket address.
 * connect_to_lasting_host connects to that path, accepts only a peer running as the same effective
 * user, and waits for the ready byte before handing the connection back. Each returns nothing on
 * any failure, and the caller then starts a host of its own.
 */
#include "platform/lasting_script_host.h"

#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace varnelle::platform {
namespace {

// Used when the variable is unset or empty.
constexpr std::chrono::seconds kDefaultLinger{120};
// Each changes what the same script does in an engine: dates, number and text formats.
constexpr const char* kLocaleVariables[] = {
    "TZ",      "LANG",       "LANGUAGE", "LC_ALL",      "LC_CTYPE",
    "LC_TIME", "LC_NUMERIC", "LC_COLLATE", "LC_MONETARY", "LC_MESSAGES",
};

// Unset or empty gives 120 seconds. "0", a negative number or trailing text such as "30s" gives
// none, which means no sharing. Values above a day are capped, so "100000" gives 86400 seconds.
std::optional<std::chrono::seconds> linger() {
  const char* setting = std::getenv("VARNELLE_SCRIPT_HOST_LINGER");
  if (!setting || !*setting) return kDefaultLinger;
  char* end = nullptr;
  const long seconds = std::strtol(setting, &end, 10);
  if (*end != '\0' || seconds <= 0) return std::nullopt;
  return std::chrono::seconds(std::min(seconds, 24L * 3600));
}

// A folder of this user's that no one else may enter or change; a link or anything looser is
// not used.
std::optional<std::filesystem::path> private_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* temp = std::getenv("TMPDIR");
  std::filesystem::path folder;
  // A relative path in either variable is ignored. The runtime folder is already per user; the
  // shared temporary folder gets the effective uid in the folder's name.
  if (runtime && runtime[0] == '/') {
    folder = std::filesystem::path(runtime) / "varnelle";
  } else {
    folder = std::filesystem::path(temp && temp[0] == '/' ? temp : "/tmp") /
             ("varnelle-" + std::to_string(::geteuid()));
  }
  // EEXIST still goes on to the checks, since an existing entry may belong to someone else or be a
  // link.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat seen {};
  // lstat rather than stat, so a symbolic link is seen as one and refused. No group or other
  // permission bit may be set.
  if (::lstat(folder.c_str(), &seen) != 0 || !S_ISDIR(seen.st_mode) ||
      seen.st_uid != ::geteuid() || (seen.st_mode & 077) != 0)
    return std::nullopt;
  return folder;
}

class Digest {
 public:
  // A SHA-256 context, created and initialised here and freed in the destructor.
  Digest() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }
  ~Digest() { EVP_MD_CTX_free(context_); }
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  // Each part with its length, so that no two lists of parts read alike.
  void add(const void* data, std::size_t size) {
    // The length goes before the data, so the parts "ab","c" and "a","bc" digest differently.
    const std::uint64_t length = size;
    EVP_DigestUpdate(context_, &length, sizeof length);
    EVP_DigestUpdate(context_, data, size);
  }
  void add(const std::string& text) { add(text.data(), text.size()); }

  // Finalises the digest, so it is called once. It gives the first min(bytes, digest size) bytes
  // as lowercase hex; hex(16) yields 32 characters.
  std::string hex(std::size_t bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context_, digest, &size);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes, size); ++i) {
      out += kDigits[digest[i] >> 4];
      out += kDigits[digest[i] & 15];
    }
    return out;
  }

 private:
  EVP_MD_CTX* context_;
};

// Names the host: a rebuilt program, another prelude or locale is another host.
std::optional<std::string> host_key(const std::filesystem::path& host_program,
                                    const std::vector<ScriptCall>& prelude) {
  struct stat program {};
  if (::stat(host_program.c_str(), &program) != 0) return std::nullopt;
  Digest digest;
  digest.add(host_program.string());
  // A rebuilt program changes its inode, size or modification time, and so gets a different key.
  for (const auto field : {std::uint64_t(program.st_dev), std::uint64_t(program.st_ino),
                           std::uint64_t(program.st_size), std::uint64_t(program.st_mtim.tv_sec),
                           std::uint64_t(program.st_mtim.tv_nsec)})
    digest.add(&field, sizeof field);
  for (const ScriptCall& call : prelude) {
    digest.add(&call.kind, sizeof call.kind);
    // The code is UTF-16, so it adds two bytes per unit.
    digest.add(call.code.data(), call.code.size() * sizeof(char16_t));
  }
  for (const char* name : kLocaleVariables) {
    const char* value = std::getenv(name);
    // An unset variable adds an empty part, while one set to "" adds "=", so those two cases name
    // different hosts.
    digest.add(value ? std::string("=") + value : std::string());
  }
  return digest.hex(16);
}

}  // namespace

bool fill_socket_address(sockaddr_un& address, const std::filesystem::path& socket) {
  address.sun_family = AF_UNIX;
  const std::string& path = socket.native();
  // sun_path must also hold the terminating zero, so a path exactly sizeof sun_path long is
  // refused.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::optional<LastingHostPlace> lasting_host_place(const std::filesystem::path& host_program,
                                                   const std::vector<ScriptCall>& prelude) {
  const auto time = linger();
  if (!time) return std::nullopt;
  const auto folder = private_folder();
  const auto key = host_key(host_program, prelude);
  if (!folder || !key) return std::nullopt;
  LastingHostPlace place{*folder / ("script-host-" + *key + ".sock"), *time};
  sockaddr_un address{};
  // A path that is too long gives no shared host now, rather than a failed connect later.
  if (!fill_socket_address(address, place.socket)) return std::nullopt;
  return place;
}

OwnedFd connect_to_lasting_host(const std::filesystem::path& socket, WireDeadline deadline) {
  sockaddr_un address{};
  if (!fill_socket_address(address, socket)) return {};
  OwnedFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection ||
      ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return {};
  ucred peer{};
  socklen_t size = sizeof peer;
  // The peer's uid is that of whoever bound the socket. Another user's listener at this path is
  // refused before anything is read from it.
  if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      peer.uid != ::geteuid())
    return {};
  char ready = 0;
  // Waits until the deadline for one byte. A close, a time-out or any other value gives no
  // connection.
  if (!read_all(connection.get(), &ready, 1, deadline) || ready != kHostReady) return {};
  return connection;
}

}  // namespace varnelle::platform
