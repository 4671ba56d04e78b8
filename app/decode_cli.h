#pragma once
// varnelle-decode: the decode road for scripts and headless machines. It prints each file's decoded
// text in UTF-8, one line each, and unlike the window it says what went wrong.

#include <ostream>
#include <string>
#include <vector>

#include "app/service_endpoints.h"

namespace varnelle {

// What a command line asks for: args are the file paths as the shell gave them (UTF-8), after
// --all to print every code of each picture instead of its first.
struct DecodeCommand {
  bool every_code = false;
  std::vector<std::string> files;
  bool asks_for_help = false;

  // Whether it decodes anything, and so needs the service.
  bool decodes() const { return !asks_for_help && !files.empty(); }
};

DecodeCommand parse_decode_command(const std::vector<std::string>& args);

// Runs the command line args. Returns the process exit status:
// 0 when every file was decoded, 1 when any was not, 2 for a wrong command line.
int run_decode_cli(const std::vector<std::string>& args, const ServiceEndpoints& endpoints,
                   std::ostream& out, std::ostream& err);

}  // namespace varnelle
