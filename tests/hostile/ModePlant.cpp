// plant LOCKFOLDER [FIRST LAST [PREFIX]]: takes every caller lock file name
// "ZEL<port>" (or PREFIX<port>, as "RUX" for the su front end's) of the
// ports FIRST to LAST (default, or with FIRST "-": the host's ephemeral
// range, /proc/sys/net/ipv4/ip_local_port_range) in LOCKFOLDER, once, and
// leaves: by turns a folder, a FIFO, a symbolic link to LOCKFOLDER/victim
// (which does not exist: a client that followed it would create it) and a
// 0600 file of the planting user. Prints "planted N entries" and exits
// kRefused (it asks the daemon for nothing), kFailed when an entry could not
// be made.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "HostileModes.h"

namespace hostile {

int Plant(Target const&, std::vector<std::string> const& args) {
    if (args.empty())
        return kUsage;
    std::string const folder = args[0];
    long first = 0, last = 0;
    std::string const prefix = args.size() >= 4 ? args[3] : "ZEL";
    if (args.size() >= 3 && args[1] != "-") {
        first = std::atol(args[1].c_str());
        last = std::atol(args[2].c_str());
    } else if (!(std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first >> last)) {
        std::printf("cannot read the ephemeral port range\n");
        return kFailed;
    }
    std::string const victim = folder + "/victim";
    long planted = 0;
    for (long port = first; port <= last; ++port) {
        std::string const name = folder + "/" + prefix + std::to_string(port);
        int made = -1;
        switch (port % 4) {
            case 0:
                made = ::mkdir(name.c_str(), 0755);
                break;
            case 1:
                made = ::mkfifo(name.c_str(), 0644);
                break;
            case 2:
                made = ::symlink(victim.c_str(), name.c_str());
                break;
            default: {
                int const fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                made = fd >= 0 ? ::close(fd) : -1;
            }
        }
        if (made != 0) {
            std::printf("cannot plant %s\n", name.c_str());
            return kFailed;
        }
        ++planted;
    }
    std::printf("planted %ld entries\n", planted);
    return kRefused;
}

}  // namespace hostile
