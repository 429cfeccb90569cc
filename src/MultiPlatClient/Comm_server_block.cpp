/*
 * Keeps the state of one Vault session and moves it between blocks or into a flat byte image. The
 * plain fields live in a base struct that can be copied as raw memory, while the seal, the strings
 * and the atomic stop flag need handling of their own, so copying, exporting and importing each
 * treat the two groups separately. Export relies on the text that the size calculation has just
 * built, and Import undoes that layout.
 */
#include "MultiPlatClient/Comm_server_block.h"

#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/vqcrypto_sym.h"

#include <openssl/crypto.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

// Export and Import move this struct with memcpy, so a member with its own copy logic, such as a
// string or an atomic, must go into the derived class.
static_assert(std::is_trivially_copyable_v<CommBlockPlainFields>);

namespace {

// A plain pointer without a lock, never freed here.
vqcrypto_rng_handle* g_pTransportProvider = nullptr;

// The secrets an export image never carries.
void WipeImageSecrets(CommBlockPlainFields& image) {
    OPENSSL_cleanse(image.SessionKey, sizeof image.SessionKey);
    OPENSSL_cleanse(image.szTicket, sizeof image.szTicket);
    OPENSSL_cleanse(image.szParmFilePassword, sizeof image.szParmFilePassword);
    OPENSSL_cleanse(image.Proxy.szPassword, sizeof image.Proxy.szPassword);
}

}  // namespace

// The braces zero the whole base; -1 then means that service duration has no bound.
Comm_server_block::Comm_server_block() : CommBlockPlainFields{} {
    lMaxServiceDuration = -1;
}

// OPENSSL_cleanse is used because a compiler may drop a plain memset on an object about to die.
// The seal share goes afterwards, with the member's own destruction.
Comm_server_block::~Comm_server_block() {
    OPENSSL_cleanse(SessionKey, sizeof SessionKey);
    OPENSSL_cleanse(szParmFilePassword, sizeof szParmFilePassword);
    OPENSSL_cleanse(Proxy.szPassword, sizeof Proxy.szPassword);
}

void Comm_server_block::CopyPlainFields(Comm_server_block* target,
                                        Comm_server_block const* source) {
    static_cast<CommBlockPlainFields&>(*target) = static_cast<CommBlockPlainFields const&>(*source);
    // An atomic cannot be copied by assignment, so its value is loaded and stored separately.
    target->bForceStopTransaction.store(source->bForceStopTransaction.load());
    target->m_Seal = source->m_Seal;
}

int Comm_server_block::CopyFrom(Comm_server_block const* source, bool withSeal) {
    m_Seal.reset();
    CopyPlainFields(this, source);
    VaultErrorMessage = source->VaultErrorMessage;
    UserName = source->UserName;
    if (!withSeal || source->m_Seal == nullptr)
        return 0;
    VQCRYPTO_STATUS code = 0;
    ISymmetricSeal* clone = source->m_Seal->Clone(&code);
    // Replaces the share taken by CopyPlainFields, leaving the source's seal untouched. If cloning
    // failed, this block ends up with no seal.
    m_Seal.reset(clone);
    return clone != nullptr ? 0 : static_cast<int>(code != 0 ? code : -1);
}

void Comm_server_block::ClearError() {
    VaultErrorMessage.Clear();
    szErrorText[0] = '\0';
}

int Comm_server_block::InstallSealFromKey(unsigned length, unsigned char const* key,
                                          vqcrypto_rng_handle* provider) {
    unsigned keySize = 0;
    VQCRYPTO_STATUS code = vqcrypto_sym_get_key_size_in_bytes(iSymmetricAlgorithm, &keySize);
    if (code != 0)
        return static_cast<int>(code);
    if (key == nullptr || length < keySize)
        return 0;
    // Longer keys are cut to the 80 bytes of the field.
    std::memcpy(SessionKey, key, length < sizeof SessionKey ? length : sizeof SessionKey);
    int const sealType =
        ChooseSymmetricSealType(&SessionInfo.VaultVersion,
                                static_cast<unsigned char>(SessionInfo.EncInfo.CipherSuiteVersion));
    ISymmetricSeal* seal = CreateSymmetricSeal(sealType, iSymmetricAlgorithm, sizeof SessionKey,
                                               SessionKey, provider, COMM_SEAL_ROLE_CLIENT, &code);
    if (seal == nullptr)
        return static_cast<int>(code);
    // Reached only after creation succeeded; until then the previous seal stays in place.
    m_Seal.reset(seal);
    return 0;
}

void Comm_server_block::NormalizeTransferCounts() {
    std::int64_t& first = lTransferCounts[0];
    // Unpacks a combined value: 0x0003000A gives 3 in counts 1 to 4 and leaves 10 in the first.
    if ((first & 0xFFFF0000) != 0) {
        std::int64_t const chunk = (first >> 16) & 0xFFFF;
        for (std::size_t i = 1; i < COMM_TRANSFER_COUNT_COUNT; ++i)
            lTransferCounts[i] = chunk;
        first &= 0xFFFF;
    }
    // Must precede the next check, which may copy this value into the others.
    if (first < 1 || first > 2000)
        first = 15;
    // Count 1 stands for all the later ones: with counts 20, 0, 0, 0, 0, every entry becomes 20.
    if (lTransferCounts[1] == 0 || lTransferCounts[1] > 2000) {
        for (std::size_t i = 1; i < COMM_TRANSFER_COUNT_COUNT; ++i)
            lTransferCounts[i] = first;
    }
}

void Comm_server_block::ReleaseSeal() {
    m_Seal.reset();
}

int Comm_server_block::GetExportSize() {
    ExportText = VaultErrorMessage;
    CQZGI18NString separator;
    separator.SetAscii("\x1F", -2);
    ExportText.Append(separator);
    ExportText.Append(UserName);
    return static_cast<int>(sizeof(CommBlockPlainFields) + std::strlen(ExportText.GetAscii()) + 1);
}

int Comm_server_block::Export(int size, char* buffer) {
    // Also rebuilds ExportText, so the bytes copied below match the size just checked.
    int const needed = GetExportSize();
    if (buffer == nullptr || size < needed)
        return -1;
    CommBlockPlainFields image = *this;
    // Works on a local copy, so the live block keeps its secrets.
    WipeImageSecrets(image);
    std::memcpy(buffer, &image, sizeof image);
    OPENSSL_cleanse(&image, sizeof image);
    // The length includes the terminating NUL, which Import needs to find the end of the text.
    std::memcpy(buffer + sizeof image, ExportText.GetAscii(),
                static_cast<std::size_t>(needed) - sizeof image);
    return 0;
}

int Comm_server_block::Import(char const* buffer) {
    // The image carries no secrets: the block keeps its own.
    CommBlockPlainFields own = *this;
    // The cast limits the write to the base part, sparing the strings, seal and virtual table
    // pointer. Sockets and pParent take the image's values too.
    std::memcpy(static_cast<CommBlockPlainFields*>(this), buffer, sizeof(CommBlockPlainFields));
    std::memcpy(SessionKey, own.SessionKey, sizeof SessionKey);
    std::memcpy(szTicket, own.szTicket, sizeof szTicket);
    std::memcpy(szParmFilePassword, own.szParmFilePassword, sizeof szParmFilePassword);
    std::memcpy(Proxy.szPassword, own.Proxy.szPassword, sizeof Proxy.szPassword);
    OPENSSL_cleanse(&own, sizeof own);
    std::string const text(buffer + sizeof(CommBlockPlainFields));
    // The first 0x1F divides the text; without one, all of it becomes the error message and the
    // user name is emptied.
    std::size_t const split = text.find('\x1F');
    VaultErrorMessage.SetAscii(text.substr(0, split).c_str(), -2);
    if (split == std::string::npos)
        UserName.Clear();
    else
        UserName.SetAscii(text.substr(split + 1).c_str(), -2);
    return 0;
}

BINVERSIONINFO* GetCommBlockVaultVersion(Comm_server_block* block) {
    return &block->SessionInfo.VaultVersion;
}

char* GetCommBlockSeparator(Comm_server_block* block) {
    return block->szSeparator;
}

char* GetCommBlockErrorText(Comm_server_block* block) {
    return block->szErrorText;
}

int GetVaultFeatureLevel(Comm_server_block* block) {
    // The comparison is strict, so exactly 9.70 already yields 3.
    return BinVersionIsLess(&block->SessionInfo.VaultVersion, &VERSION_9_70) ? 1 : 3;
}

void SetTransportCryptoProvider(vqcrypto_rng_handle* provider) {
    g_pTransportProvider = provider;
}

vqcrypto_rng_handle* GetTransportCryptoProvider() {
    return g_pTransportProvider;
}

void SetCommErrorText(Comm_server_block* block, char const* format, ...) {
    va_list args;
    va_start(args, format);
    // Longer text is truncated and still terminated. No argument may point into this block's
    // szErrorText, since vsnprintf is undefined for overlapping buffers.
    std::vsnprintf(block->szErrorText, sizeof block->szErrorText, format, args);
    va_end(args);
}
