#include "Cryptolib/SymmetricSealFactory.h"

#include "Cryptolib/EncryptThenMacSymSeal.h"
#include "Cryptolib/HashAndEncryptSymSeal.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "Owbglbl/BinVersionInfo.h"

#include <new>

ISymmetricSeal* CreateSymmetricSeal(int sealType, int cipherAlg, uint32_t materialLen,
                                    const void* material, vqcrypto_rng_handle* rng, int role,
                                    VQCRYPTO_STATUS* code) {
    VQCRYPTO_STATUS status = VQCRYPTO_OK;
    ISymmetricSeal* seal = nullptr;
    try {
        if (sealType == 1) {
            // The seal reads key-size bytes of the material: a shorter buffer is refused, never
            // over-read.
            unsigned keySize = 0;
            status = vqcrypto_sym_get_key_size_in_bytes(cipherAlg, &keySize);
            if (status == VQCRYPTO_OK && materialLen < keySize)
                status = VQCRYPTO_ERR_BUFFER_TOO_SMALL;
            if (status == VQCRYPTO_OK)
                seal = new HashAndEncryptSymSeal(cipherAlg, material, VQCRYPTO_RNG_OPENSSL,
                                                 VQCRYPTO_HASH_SHA1, 0);
        } else if (sealType == 2)
            seal = new EncryptThenMacSymSeal(cipherAlg, materialLen, material, rng, role);
        else
            status = VQCRYPTO_ERR_SEAL_TYPE;
    } catch (const SymSealException& e) {
        status = e.Code();
    } catch (const SymCipherException& e) {
        status = e.Code();
    } catch (const std::bad_alloc&) {
        status = VQCRYPTO_ERR_NO_MEMORY;
    }
    if (code != nullptr)
        *code = status;
    return seal;
}

void DestroySymmetricSeal(ISymmetricSeal** seal) {
    if (seal == nullptr)
        return;
    delete *seal;
    *seal = nullptr;
}

int ChooseSymmetricSealType(const BINVERSIONINFO* vaultVersion, unsigned char offered) {
    if (vaultVersion != nullptr && BinVersionIsGreater(vaultVersion, &VERSION_9_70) == 1 &&
        offered == 2)
        return 2;
    return 1;
}
