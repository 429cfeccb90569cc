#include "QZRecorderLib/CQZRecordingKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "QZRecorderLib/CQZRecorder.h"
#include "QZRecorderLib/CQZRecorderException.h"
#include "VQOSLib/xerrnonoteunix.h"

namespace {

constexpr char kSourceClass[] = "CQZRecordingKey";

// The secret's bytes as hex digits, or empty when the file does not exist.
destructablestring ReadSecretHex(MuscleString const& session, std::string const& path) {
    int const fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        int const error = errno;
        if (error == ENOENT)
            return destructablestring();
        QZ_RECORDER_THROW(kSourceClass, error,
                          "031E [%s] Installation secret file %s cannot be used (Error: %d%s)",
                          session.Cstr(), path.c_str(), error, XErrnoNote(error).c_str());
    }
    struct stat facts {};
    char const* problem = nullptr;
    if (fstat(fd, &facts) != 0)
        problem = "its facts cannot be read";
    else if (!S_ISREG(facts.st_mode))
        problem = "it is not a regular file";
    else if (facts.st_uid != 0)
        problem = "it is not owned by root";
    else if ((facts.st_mode & 077) != 0)
        problem = "group or others may access it";
    else if (facts.st_size < static_cast<off_t>(CQZRecordingKey::kMinSecret) ||
             facts.st_size > static_cast<off_t>(CQZRecordingKey::kMaxSecret))
        problem = "its size is outside 16 to 512 bytes";
    CQZGDestructableBuffer bytes(problem == nullptr ? static_cast<unsigned long>(facts.st_size)
                                                    : 0);
    if (problem == nullptr) {
        size_t got = 0;
        while (got < bytes.GetSize()) {
            ssize_t const n = read(fd, static_cast<char*>(bytes) + got, bytes.GetSize() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (got != bytes.GetSize())
            problem = "it cannot be read whole";
    }
    close(fd);
    if (problem != nullptr)
        QZ_RECORDER_THROW(kSourceClass, -1,
                          "031E [%s] Installation secret file %s cannot be used: %s",
                          session.Cstr(), path.c_str(), problem);
    destructablestring hex;
    bytes.HexSerialize(hex, false);
    return hex;
}

}  // namespace

void CQZRecordingKey::Build(MuscleString const& sessionId, std::string const& secretFile) {
    Release();
    destructablestring information(sessionId.ToUpperCase());
    destructablestring const secret = ReadSecretHex(sessionId, secretFile);
    if (secret.Length() > 0) {
        information += ":";
        information += secret;
    }
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    SQZGKeyMaterialElement* elements = nullptr;
    int count = 0;
    long const rc = services == nullptr ? -1
                                        : services->GenerateKeyMaterialFromAttributes(
                                              CQZGCryptoSvcs::kAdditionalInformation, "", "", "",
                                              "", "", information.Cstr(), elements, count);
    if (rc != 0 || elements == nullptr || count <= 0) {
        CQZGCryptoSvcs::ReleaseKeyMaterial(elements, count);
        QZ_RECORDER_THROW(kSourceClass, rc,
                          "032E [%s] Recording component failed to build the recording key "
                          "(Error: %ld)",
                          sessionId.Cstr(), rc);
    }
    m_material.Elements() = elements;
    m_material.Count() = count;
    m_sessionId = sessionId;
}

bool CQZRecordingKey::IsBuilt() const {
    return m_material.Elements() != nullptr;
}

void CQZRecordingKey::Release() {
    m_material.Release();
}

std::string CQZRecordingKey::Encrypt(std::string const& data) const {
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    CQZGDestructableBuffer sealed;
    long const rc =
        !IsBuilt() || services == nullptr
            ? -1
            : services->EncryptBuffer(data.data(), static_cast<unsigned>(data.size()),
                                      m_material.Elements(), m_material.Count(), sealed);
    char const* const text = static_cast<char*>(sealed);
    if (rc != 0 || text == nullptr)
        QZ_RECORDER_THROW(kSourceClass, rc,
                          "030E [%s] Recording component failed to encrypt a record (Error: %ld)",
                          m_sessionId.Cstr(), rc);
    return std::string(text, strnlen(text, sealed.GetSize()));
}

std::string CQZRecordingKey::Decrypt(std::string const& text) const {
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    CQZGDestructableBuffer clear;
    long const rc =
        !IsBuilt() || services == nullptr
            ? -1
            : services->DecryptBuffer(text.c_str(), static_cast<unsigned>(text.size()),
                                      m_material.Elements(), m_material.Count(), clear, true);
    if (rc != 0)
        QZ_RECORDER_THROW(kSourceClass, rc,
                          "033E [%s] Player component failed to decrypt a record (Error: %ld)",
                          m_sessionId.Cstr(), rc);
    char const* const bytes = static_cast<char*>(clear);
    // The size counts the NUL the decryption put after the bytes.
    unsigned long const size = clear.GetSize() > 0 ? clear.GetSize() - 1 : 0;
    return bytes != nullptr ? std::string(bytes, size) : std::string();
}

MuscleString CQZRecordingKey::SessionIdOfFile(std::string const& path) {
    std::string name =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    std::string const prefix = CQZRecorder::TEMP_RECORDING_FILE_PREFIX;
    std::string const suffix = CQZRecorder::RECORDING_FILE_SUFFIX;
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    if (name.compare(0, prefix.size(), prefix) == 0)
        name.erase(0, prefix.size());
    return MuscleString(name.c_str());
}
