#pragma once
// The sockets of another process as the tests find them from outside it,
// through /proc: the socket that one of its descriptors is (the inode its
// link names) and the netlink table of its network namespace. A process
// that has ended, or whose files cannot be read, shows no socket.

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace keyward_sockets {

// The inode of the socket that a descriptor's link target ("socket:[inode]")
// names; 0 for any other target. Socket inodes fit 32 bits, as the kernel's
// socket table (sock_diag) gives them.
inline uint32_t SocketInode(std::string const& target) {
    if (target.rfind("socket:[", 0) != 0 || target.back() != ']')
        return 0;
    return static_cast<uint32_t>(std::strtoul(target.c_str() + 8, nullptr, 10));
}

// The netlink sockets that process `pid` sees, protocol by inode: its
// /proc/PID/net/netlink, a heading and then a socket a line, its protocol in
// the second column and its inode in the last.
inline std::map<uint32_t, int> NetlinkProtocols(pid_t pid) {
    std::map<uint32_t, int> protocols;
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/netlink");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string socket, field, last;
        int protocol = -1;
        fields >> socket >> protocol;
        while (fields >> field)
            last = field;
        if (auto const inode = static_cast<uint32_t>(std::strtoul(last.c_str(), nullptr, 10)))
            protocols[inode] = protocol;
    }
    return protocols;
}

}  // namespace keyward_sockets
