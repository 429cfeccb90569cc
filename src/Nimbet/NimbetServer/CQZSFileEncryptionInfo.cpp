#include "Nimbet/NimbetServer/CQZSFileEncryptionInfo.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "MultiPlatClient/ReceiveFile.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

namespace {

// Removes a kept file (and the resume record a fetch may have left), securely.
void RemoveKeptFile(CQZGUnixFSFileName const& name) {
    if (name.Length() == 0)
        return;
    CQZGI18NString path;
    path.SetUTF8(name.Cstr(), -2);
    RemoveTransferTempFiles(path);
}

}  // namespace

CQZSFileEncryptionInfo::~CQZSFileEncryptionInfo() {
    OPENSSL_cleanse(EncryptionInfo, sizeof EncryptionInfo);
    OPENSSL_cleanse(Fill, sizeof Fill);
    RemoveKeptFile(LocalName);
    RemoveKeptFile(StoredName);
}

void CQZSFileEncryptionInfo::SetFill(unsigned char const* bytes, std::size_t length) {
    OPENSSL_cleanse(Fill, sizeof Fill);
    FillLength = bytes != nullptr ? std::min(length, sizeof Fill) : 0;
    if (FillLength > 0)
        std::memcpy(Fill, bytes, FillLength);
}
