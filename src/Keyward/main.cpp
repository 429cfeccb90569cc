// keyward: the password provider daemon.

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "Keyward/KWDEntry.h"
#include "QZProviderEngine/CKWDAppJob.h"
#include "QZProviderEngine/KWDEncDecChoice.h"

namespace {

// The applications pool runs tens of threads, and the C library gives each
// thread that allocates an arena of its own (up to eight per core), each
// keeping the memory freed in it: the resident memory then grows with the
// threads rather than with what the daemon holds. A few arenas serve the
// pool (small blocks come from each thread's own cache without a lock).
// A count set by the administrator through the environment is left alone.
constexpr int kMallocArenas = 4;

void BoundMallocArenas() {
    char const* tunables = std::getenv("GLIBC_TUNABLES");
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr ||
        (tunables != nullptr && std::strstr(tunables, "glibc.malloc.arena_max") != nullptr))
        return;
    ::mallopt(M_ARENA_MAX, kMallocArenas);
}

// Each connection's encryptor follows its message header's protocol version.
CKWDEncDecBase* EncryptorForHeader(int protocolVersion, int protocolInfo, int socket) {
    return CreateEncDecForVersion(protocolVersion, protocolInfo, socket).release();
}

}  // namespace

int main(int argc, char** argv) {
    BoundMallocArenas();  // before any thread starts
    CKWDAppJob::SetEncryptorFactory(&EncryptorForHeader);
    KWDInstallDaemonWiring();
    return KWDMain(argc, argv);
}
