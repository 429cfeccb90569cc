// keyward: the password provider daemon.

#include "Keyward/KWDEntry.h"
#include "QZProviderEngine/CKWDAppJob.h"
#include "QZProviderEngine/KWDEncDecChoice.h"

namespace {

// Each connection's encryptor follows its message header's protocol version.
CKWDEncDecBase* EncryptorForHeader(int protocolVersion, int protocolInfo, int socket) {
    return CreateEncDecForVersion(protocolVersion, protocolInfo, socket).release();
}

}  // namespace

int main(int argc, char** argv) {
    CKWDAppJob::SetEncryptorFactory(&EncryptorForHeader);
    KWDInstallDaemonWiring();
    return KWDMain(argc, argv);
}
