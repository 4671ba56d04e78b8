// varnelle-decode [--all] FILE...: prints the text of the QR code in each image.

#include <iostream>
#include <optional>

#include "app/decode_cli.h"
#include "app/local_service.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const varnelle::ServiceEndpoints endpoints = varnelle::built_in_endpoints();
  std::optional<varnelle::LocalService> local_service;
  if (varnelle::parse_decode_command(args).decodes())
    local_service.emplace(endpoints, varnelle::LocalService::default_state_dir(),
                          varnelle::LocalService::this_program_dir());
  return varnelle::run_decode_cli(args, endpoints, std::cout, std::cerr);
}
