#include "KeywardProtocol/CKWDCryptoUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "Cryptolib/vqcrypto_hash.h"
#include "KeywardProtocol/CKWDCryptoUtilsExceptionBase.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Owbglbl/HexConversion.h"

namespace {

constexpr char kUnit[] = "KWDCryptoUtils";
constexpr int kSha1 = 1;
constexpr unsigned kDigestBufferSize = 64;
constexpr std::size_t kFileBlock = 4096;
constexpr std::size_t kTextBlock = 4095;

[[noreturn]] void Fail(std::string const& message, int line) {
    throw CKWDCRYPTOCredFileHashFailure("CKWDCRYPTOCredFileHashFailure", kKWDStaticClass, message,
                                        -1, -1, kUnit, line, true, true);
}

[[noreturn]] void HashFailed(Stringic const& path, int code, int line) {
    Fail(StFormatMsg("004E Failed to hash file [%s]. Error code: [%d]", path.Cstr(), code), line);
}

// An open regular file, closed on every path.
class InputFile {
public:
    explicit InputFile(Stringic const& path) : m_path(path) {
        // Non-blocking open: a pipe named by the path must not stall the caller.
        m_fd = ::open(path.Cstr(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            Fail(StFormatMsg("001E Error opening file: [%s]", path.Cstr()), __LINE__);
        struct stat info {};
        if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
            ReadFailed();
        }
    }
    ~InputFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    InputFile(InputFile const&) = delete;
    InputFile& operator=(InputFile const&) = delete;

    // Up to `size` bytes; 0 at the end of the file.
    std::size_t Read(char* buffer, std::size_t size) {
        for (;;) {
            ssize_t const n = ::read(m_fd, buffer, size);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                ReadFailed();
        }
    }
    void Close() {
        int const fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            Fail(StFormatMsg("003E Error closing file: [%s]", m_path.Cstr()), __LINE__);
    }
    [[noreturn]] void ReadFailed() const {
        Fail(StFormatMsg("002E Error reading file: [%s]", m_path.Cstr()), __LINE__);
    }

private:
    Stringic m_path;
    int m_fd = -1;
};

MuscleString HexDigest(unsigned char const* digest, unsigned length) {
    char text[2 * kDigestBufferSize + 1] = {};
    Vec2Hex(digest, text, static_cast<int>(length));
    return MuscleString(text);
}

}  // namespace

MuscleString CKWDCryptoUtils::GetFileHash(Stringic const& path, long first, long second) {
    InputFile file(path);
    vqcrypto_hash_handle* hash = nullptr;
    int rc = vqcrypto_hash_init(kSha1, &hash);
    if (rc != 0)
        HashFailed(path, rc, __LINE__);
    // Ends the hash on the failure paths.
    struct HashGuard {
        vqcrypto_hash_handle*& h;
        ~HashGuard() {
            if (h != nullptr)
                vqcrypto_hash_shutdown(&h);
        }
    } guard{hash};
    char block[kFileBlock];
    for (;;) {
        std::size_t const n = file.Read(block, sizeof block);
        if (n == 0)
            break;
        rc = vqcrypto_hash_update(hash, static_cast<unsigned>(n), block);
        if (rc != 0)
            HashFailed(path, rc, __LINE__);
    }
    file.Close();
    char number[32];
    if (first != 0) {
        int const length = std::snprintf(number, sizeof number, "%d", static_cast<int>(first));
        rc = vqcrypto_hash_update(hash, static_cast<unsigned>(length), number);
        if (rc != 0)
            HashFailed(path, rc, __LINE__);
    }
    if (second != 0) {
        int const length =
            std::snprintf(number, sizeof number, "%lld", static_cast<long long>(second));
        rc = vqcrypto_hash_update(hash, static_cast<unsigned>(length), number);
        if (rc != 0)
            HashFailed(path, rc, __LINE__);
    }
    unsigned char digest[kDigestBufferSize] = {};
    unsigned digestLength = 0;
    rc = vqcrypto_hash_final(&hash, sizeof digest, &digestLength, digest);
    if (rc != 0)
        HashFailed(path, rc, __LINE__);
    return HexDigest(digest, digestLength);
}

MuscleString CKWDCryptoUtils::GetCredFileHash(Stringic const& path) {
    InputFile file(path);
    CQZGDestructableBuffer text;
    std::size_t textLength = 0;
    CQZGDestructableBuffer block(kTextBlock);
    for (;;) {
        std::size_t const n = file.Read(block, kTextBlock);
        if (n == 0)
            break;
        std::size_t piece = 0;
        while (piece < n && static_cast<char*>(block)[piece] != '\0')
            ++piece;
        // Doubling growth; ReallocSize keeps the text and wipes a replaced block.
        if (textLength + piece > text.GetSize()) {
            unsigned long const grown =
                std::max<unsigned long>(2 * text.GetSize(), textLength + piece);
            text.ReallocSize(grown, false);
        }
        std::copy_n(static_cast<char*>(block), piece, static_cast<char*>(text) + textLength);
        textLength += piece;
    }
    file.Close();
    unsigned char digest[kDigestBufferSize] = {};
    unsigned digestLength = 0;
    int const rc = vqcrypto_hash_message(kSha1, static_cast<unsigned>(textLength),
                                         textLength > 0 ? static_cast<char*>(text) : "",
                                         sizeof digest, &digestLength, digest);
    if (rc != 0)
        HashFailed(path, rc, __LINE__);
    return HexDigest(digest, digestLength);
}
