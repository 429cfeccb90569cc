/*
 * Brings up the libraries the test Vault needs and wraps the cryptography library's generator and
 * seals. StartVaultLayers calls VaultCrypto::Start first and sets up the text, XML and protocol
 * layers only if that succeeds. Start creates the one generator that Random and MakeSeal then use,
 * so it must have succeeded before either is called. Seals leave here as SealPtr, which returns
 * them to the library that made them.
 */
#include "testvault/VaultCrypto.h"

#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "OwbglblWire/VQAnswerRecordLayouts.h"
#include "QZXML/CQZXMLLib.h"

namespace testvault {

namespace {
// Null until Start has succeeded, then left unchanged; it is read without a lock, so Start must
// finish before other threads begin.
vqcrypto_rng_handle* g_pRng = nullptr;
}

bool StartVaultLayers(std::string& error) {
    if (!VaultCrypto::Start(error))
        return false;
    SQZGI18NGlobal unicode;
    unicode.m_strCodepageName = "ISO-8859-1";
    CQZGI18NString::s_I18NGlobal = unicode;
    CQZGI18NString::Init(unicode);
    CQZXMLLib::Init();
    QZVaultProtocol::Init(1);
    VQSVCKeyWordsInit();
    // The answer layouts without a record class (the raw data block of an
    // answer's raw part among them).
    VQ_InstallAnswerRecordLayouts();
    return true;
}

// The library takes the address of the pointer, which here is the parameter's own copy; unique_ptr
// does not call this for a null seal.
void SealDeleter::operator()(ISymmetricSeal* seal) const {
    DestroySymmetricSeal(&seal);
}

bool VaultCrypto::Start(std::string& error) {
    VQCRYPTO_STATUS status = vqcrypto_init_ex(0);
    if (status != 0) {
        error = "cryptography library start failed (" + std::to_string(status) + ")";
        return false;
    }
    status = vqcpdef_register_all_algs();
    if (status != 0) {
        error = "algorithm registration failed (" + std::to_string(status) + ")";
        return false;
    }
    status = vqcrypto_rng_init(VQCRYPTO_RNG_OPENSSL, &g_pRng);
    if (status != 0) {
        error = "random generator start failed (" + std::to_string(status) + ")";
        return false;
    }
    return true;
}

vqcrypto_rng_handle* VaultCrypto::Rng() {
    return g_pRng;
}

// A count of zero succeeds without asking the generator.
bool VaultCrypto::Random(void* out, std::size_t count) {
    return count == 0 ||
           vqcrypto_rng_get_random_bytes(g_pRng, static_cast<unsigned>(count), out) == 0;
}

SealPtr VaultCrypto::MakeSeal(int sealType, int cipherAlgorithm, void const* material,
                              std::size_t length, int* code) {
    VQCRYPTO_STATUS status = 0;
    ISymmetricSeal* seal =
        CreateSymmetricSeal(sealType, cipherAlgorithm, static_cast<uint32_t>(length), material,
                            g_pRng, kVaultSealRole, &status);
    // The status is passed on after success as well, so a caller tells failure by the null seal
    // and uses the code only to explain it.
    if (code != nullptr)
        *code = static_cast<int>(status);
    return SealPtr(seal);
}

SealPtr VaultCrypto::CloneSeal(ISymmetricSeal* seal, int* code) {
    VQCRYPTO_STATUS status = 0;
    // A null seal gives a null clone with code 0, the same code as a success. ServeMessage
    // therefore checks that the session has a seal before it treats a null clone as a failure.
    ISymmetricSeal* clone = seal != nullptr ? seal->Clone(&status) : nullptr;
    if (code != nullptr)
        *code = static_cast<int>(status);
    return SealPtr(clone);
}

int VaultCrypto::SessionSealType(BINVERSIONINFO const& version, int offered) {
    return ChooseSymmetricSealType(&version, static_cast<unsigned char>(offered));
}

}  // namespace testvault
