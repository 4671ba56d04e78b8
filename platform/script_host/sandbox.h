#pragma once
// The kernel's limits on an engine process, for what the engine's own checks cannot stop: native
// code that recurses, allocates or loops where the interrupt flag is not looked at.

#include <chrono>
#include <cstddef>

namespace varnelle::platform {

// Bounds the process's address space to what it maps now plus address_space_growth, forbids core
// files, and installs a seccomp filter: no new files, sockets, programs or processes (threads stay
// allowed). False when the filter cannot be installed; the process must not run scripts then.
bool enter_sandbox(std::size_t address_space_growth);

// Kills the process by signal once a call has used time_limit of wall or CPU time; disarmed by
// the next call of either.
void arm_call_deadline(std::chrono::milliseconds time_limit);
void disarm_call_deadline();

}  // namespace varnelle::platform
