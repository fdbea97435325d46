// Replaceable parts of the network layer, for tests only: nothing in the program calls these,
// and no option or environment variable reaches them.
#pragma once

#include <string>

namespace net {

// The monotonic clock that `after` and `poll` read, in seconds; null restores the real one.
// Set it on the main thread while no timer is pending.
void setClock(double (*now)());

// Makes every later `spawn` fail as if no thread could start (true), or work again (false).
void refuseThreads(bool refuse);

// Makes HTTP trust only the certificates in this PEM file instead of the system's store;
// an empty name restores the system's store.
void trustOnly(const std::string& pemFile);

}  // namespace net
