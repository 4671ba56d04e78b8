#pragma once
// Where varnelle-service keeps its state (its local CA among it) when no --state-dir is given;
// clients on this machine look there for the CA to trust.

#include <filesystem>
#include <string_view>

namespace varnelle::service {

// From $XDG_STATE_HOME and $HOME; empty when neither gives a usable folder.
std::filesystem::path default_state_dir(std::string_view xdg_state_home, std::string_view home);

}  // namespace varnelle::service
