/*
 * Turns the program's arguments into a VaultOptions and stops at the first error with a message.
 * ParseVaultOptions fills the fields through a table of option names and target strings, checks
 * the required ones, then cuts the listen list at its commas. Each item goes through
 * SplitListenAddress just to be validated; the text itself is stored, so address and port have to
 * be split again later. After a failure the options may be partly filled.
 */
#include "testvault/VaultOptions.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

namespace testvault {

bool SplitListenAddress(std::string const& text, std::string& address, int& port) {
    std::size_t const colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    address = text.substr(0, colon);
    std::string const digits = text.substr(colon + 1);
    // Digits only, so a sign or a space is refused, and at most five of them, so atoi cannot
    // overflow. "99999" passes here and fails the 65535 check below.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::atoi(digits.c_str());
    // inet_pton takes dotted IPv4 only, so a host name fails. By now address and port are written,
    // even when the result is false.
    in_addr parsed{};
    return port <= 65535 && ::inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

bool ParseVaultOptions(int argc, char const* const* argv, VaultOptions& options,
                       std::string& error) {
    std::string listen;
    struct {
        char const* name;
        std::string* target;
    } const rows[] = {{"--seed", &options.seed},
                      {"--listen", &listen},
                      {"--log", &options.log},
                      {"--state", &options.state},
                      {"--control", &options.control}};
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (auto const& row : rows) {
            if (std::strcmp(argv[i], row.name) != 0)
                continue;
            known = true;
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = std::string(row.name) + " needs a value";
                return false;
            }
            // A non-empty target marks an option as already given. This works because empty values
            // are refused above and relies on the caller passing empty strings.
            if (!row.target->empty()) {
                error = std::string(row.name) + " given twice";
                return false;
            }
            *row.target = argv[++i];
        }
        if (!known) {
            error = std::string("unknown argument ") + argv[i];
            return false;
        }
    }
    if (options.seed.empty() || listen.empty() || options.log.empty()) {
        error = "--seed, --listen and --log are required";
        return false;
    }
    std::size_t begin = 0;
    while (begin <= listen.size()) {
        std::size_t const comma = listen.find(',', begin);
        std::string const item =
            listen.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        std::string address;
        int port = 0;
        if (!SplitListenAddress(item, address, port)) {
            error = "bad listen address \"" + item + "\" (ADDR:PORT expected)";
            return false;
        }
        options.listen.push_back(item);
        if (comma == std::string::npos)
            break;
        begin = comma + 1;
    }
    return true;
}

}  // namespace testvault
