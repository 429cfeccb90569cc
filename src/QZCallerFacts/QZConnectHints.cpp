/*
 * Loads a BPF program once and talks to it through two of its maps: Start adds a port to one, and
 * the look-ups read the other by socket inode. Start raises a flag once a port is in place, and
 * the look-ups test that flag before they touch the program, so they never trigger the load
 * themselves. Failures in Start come back as text, those in a look-up as an empty answer.
 */
#include "QZCallerFacts/QZConnectHints.h"

#include <arpa/inet.h>
#include <bpf/bpf.h>
#include <bpf/libbpf.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "QZCallerFacts/QZKernelLoad.h"
#include "QZCallerFacts/kernel/QZConnectHintsEntries.h"
#include "QZConnectHints.skel.h"

namespace {

struct Loaded {
    keyward_connect_hints* program = nullptr;
    int connects = -1;  // the map "connects"
    int ports = -1;     // the map "ports"
    std::string why;
};

Loaded const& Program() {
    // A failed load is kept too: later calls get the same result without another try.
    static Loaded const loaded = [] {
        Loaded made;
        // A failed load is told by Start.
        keyward_connect_hints* const program =
            QZKernelLoad::Load<keyward_connect_hints>("record of connects", true, made.why);
        if (program == nullptr)
            return made;
        made.program = program;
        made.connects = bpf_map__fd(program->maps.connects);
        made.ports = bpf_map__fd(program->maps.ports);
        return made;
    }();
    return loaded;
}

std::atomic<bool> g_started{false};
std::atomic<bool> g_heeded{true};
// The watched ports are set one at a time.
std::mutex g_watching;

}  // namespace

namespace QZConnectHints {

std::string Start(uint16_t port) {
    Loaded const& loaded = Program();
    if (!loaded.why.empty())
        return loaded.why;
    if (port == 0)
        return "no port to watch";
    // The entry is read, changed and written back whole, so two unguarded calls could take the
    // same free slot and lose one port.
    std::lock_guard<std::mutex> const watching(g_watching);
    // The program's ports, the one entry of its map "ports".
    uint32_t const first = 0;
    QZConnectHintsEntries::Ports watched{};
    if (bpf_map_lookup_elem(loaded.ports, &first, &watched) != 0)
        return std::string("the record of connects' ports cannot be read (") +
               std::strerror(errno) + ")";
    // Kept in network byte order: on a little-endian host port 443 (0x01BB) is compared as 0xBB01.
    // Zero marks a free slot, which is why port 0 is refused above.
    uint16_t const wanted = htons(port);
    int free = -1;
    for (int i = 0; i < QZ_CONNECT_PORTS; ++i) {
        if (watched.port[i] == wanted) {
            g_started.store(true, std::memory_order_release);
            return "";
        }
        // The loop goes on past a free slot, since a later one may already hold the port.
        if (watched.port[i] == 0 && free < 0)
            free = i;
    }
    if (free < 0)
        return "every port the record of connects can watch is watched";
    watched.port[free] = wanted;
    if (bpf_map_update_elem(loaded.ports, &first, &watched, BPF_EXIST) != 0)
        return std::string("the record of connects' ports cannot be written (") +
               std::strerror(errno) + ")";
    g_started.store(true, std::memory_order_release);
    return "";
}

bool Running() {
    return g_started.load(std::memory_order_acquire);
}

int Connector(uint64_t inode) {
    return ConnectOf(inode).process;
}

Connected ConnectOf(uint64_t inode) {
    if (!Running() || !g_heeded.load(std::memory_order_relaxed) || inode == 0)
        return {};
    QZConnectHintsEntries::Connect entry{};
    // A process above INT32_MAX would turn negative in the cast below.
    if (bpf_map_lookup_elem(Program().connects, &inode, &entry) != 0 || entry.process == 0 ||
        entry.process > static_cast<uint32_t>(INT32_MAX))
        return {};
    return {static_cast<int>(entry.process), entry.descriptor >= 0 ? entry.descriptor : -1};
}

std::optional<Runs> ProgramRuns() {
    if (!Running())
        return std::nullopt;
    // Zeroed first, so fields an older kernel does not fill read as 0.
    bpf_prog_info info{};
    uint32_t size = sizeof info;
    if (bpf_obj_get_info_by_fd(bpf_program__fd(Program().program->progs.connect_state), &info,
                               &size) != 0)
        return std::nullopt;
    return Runs{info.run_cnt, info.run_time_ns};
}

void HeedForTest(bool heed) {
    g_heeded.store(heed);
}

}  // namespace QZConnectHints
