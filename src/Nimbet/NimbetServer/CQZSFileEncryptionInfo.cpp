#include "Nimbet/NimbetServer/CQZSFileEncryptionInfo.h"

#include <openssl/crypto.h>

CQZSFileEncryptionInfo::~CQZSFileEncryptionInfo() {
    OPENSSL_cleanse(EncryptionInfo, sizeof EncryptionInfo);
}
