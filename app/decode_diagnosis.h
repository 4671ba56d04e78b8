#pragma once
// Why the decode road could not start, in words a user can act on: what is wrong with the
// picked file, and why the service gave no answer at all.

#include <filesystem>
#include <string>

#include "text/text.h"

namespace varnelle {

// A missing file, a directory and an empty file each get their own words; empty when none fits.
std::string file_problem(const std::filesystem::path& path);

// How to trust the CA of a local varnelle-service, with its path from the environment.
std::string trust_advice();

// For a service that gave no HTTP status: true when the same request goes through once
// certificate checks are relaxed, so the certificate and not the connection is what failed.
bool certificate_is_untrusted(const Text& url);

}  // namespace varnelle
