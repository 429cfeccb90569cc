#pragma once
// The command line of the test Vault:
//
//   testvault --seed FILE --listen ADDR:PORT[,ADDR:PORT...] --log FILE
//             [--state FILE] [--control SOCK]
//
// Port 0 takes a free port. The control
// socket's "pause" and "resume" close and reopen the same listeners
// (VaultControl.h). Once every listener is bound the program prints
// "READY <addr:port> ..." (one bound address per listener, in the order
// given) on standard output; SIGTERM ends it with status 0.

#include <string>
#include <vector>

namespace testvault {

struct VaultOptions {
    std::string seed;
    std::vector<std::string> listen;  // ADDR:PORT texts
    std::string log;
    std::string state;
    std::string control;
};

// False with `error` set for a missing or repeated option, an unknown
// argument or a listen address that is not ADDR:PORT.
bool ParseVaultOptions(int argc, char const* const* argv, VaultOptions& options,
                       std::string& error);
// Splits "ADDR:PORT" (ADDR an IPv4 address, PORT 0 to 65535).
bool SplitListenAddress(std::string const& text, std::string& address, int& port);

}  // namespace testvault
