#pragma once
// A server's host name looked up on a pooled thread. The database client looks names up
// inside its connect, where nothing bounds the system's resolver: one that does not answer
// would hold the session for as long as the resolver's own retries last. Here the wait ends at
// the connect's deadline; the system's resolver cannot be cancelled, so its thread is left to
// end on its own.
#include <chrono>
#include <string>
#include <vector>

namespace px {

struct HostLookup {
    enum Status { Found,
                  NotFound,
                  TimedOut };
    Status status = NotFound;
    // Numeric addresses in the system's order; the name itself when it needs no look-up.
    std::vector<std::string> addresses;
    int error = 0;   // the resolver's code (getaddrinfo) when not found or timed out
    bool lookedUp = false;   // the addresses came from the resolver
};

// A numeric address, "localhost" and an empty name are not looked up: Found, as given.
HostLookup look_up_host(const std::string& name, std::chrono::steady_clock::time_point deadline);

}   // namespace px
