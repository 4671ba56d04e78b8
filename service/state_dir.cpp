/*
 * Picks the state folder: an absolute $XDG_STATE_HOME first, else $HOME/.local/state, else an
 * empty path that callers must treat as no folder.
 */
#include "service/state_dir.h"

namespace varnelle::service {

std::filesystem::path default_state_dir(std::string_view xdg_state_home, std::string_view home) {
  // The XDG rules ignore relative values.
  if (!xdg_state_home.empty() && xdg_state_home.front() == '/')
    return std::filesystem::path(xdg_state_home) / "varnelle-service";
  if (!home.empty()) return std::filesystem::path(home) / ".local/state/varnelle-service";
  return {};
}

}  // namespace varnelle::service
