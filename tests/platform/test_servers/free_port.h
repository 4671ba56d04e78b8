#pragma once
// Loopback ports for test servers and for tests that need nothing listening.

namespace varnelle::test {

// A loopback socket bound to a port the kernel picks; returns the socket, its port in port.
int bind_loopback(int& port);

// A loopback TCP port that was free a moment ago: one to start a server on, or one whose
// connections are refused.
int free_loopback_port();

}  // namespace varnelle::test
