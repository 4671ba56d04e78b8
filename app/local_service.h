#pragma once
// The bundled varnelle-service, for a client whose service lives on this machine. The client
// trusts the service's local CA (from the service's state folder) for loopback hosts, and when a
// loopback port of its endpoints does not answer, it starts the varnelle-service installed beside
// it on that port and stops it again when the client ends. A service that already answers, started
// by hand or by another client, is used as it is.

#include <sys/types.h>

#include <filesystem>
#include <vector>

#include "app/service_endpoints.h"

namespace varnelle {

class LocalService {
 public:
  // state_dir: where the service keeps its CA; program_dir: where varnelle-service is looked for.
  // Trusts the CA and starts what does not answer.
  LocalService(const ServiceEndpoints& endpoints, std::filesystem::path state_dir,
               const std::filesystem::path& program_dir);
  // Stops the services this object started.
  ~LocalService();
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  // Starts the service again on each loopback port that no longer answers, as when the client
  // that started it has ended.
  void ensure_running();

  // The state folder the service uses by default and the folder of the running program.
  static std::filesystem::path default_state_dir();
  static std::filesystem::path this_program_dir();

 private:
  std::filesystem::path program_;
  std::filesystem::path state_dir_;
  Text client_id_;
  std::vector<int> ports_;
  std::vector<pid_t> started_;
};

// Whether something accepts TCP connections on 127.0.0.1:port.
bool loopback_port_answers(int port);

}  // namespace varnelle
