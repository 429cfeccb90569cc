#pragma once
// The key of an encrypted recording, built again from the same inputs by the
// recorder and by the player; it is never written anywhere.
//
// Its key material (CQZGCryptoSvcs, verification flag 16) takes the session
// identifier in upper case as the additional information. When the
// installation secret file exists, its bytes (hex) are mixed in after the
// identifier, so that a recording cannot be opened by whoever merely knows
// its file name: the file must be a regular file owned by root, with no
// access for group or others, not a link, of 16 to 512 bytes. A missing file
// gives the identifier-only key; a file present but not fit for use is an
// error, never a silent fall-back.
//
// Failure: CQZRecorderException (031E the secret file, 032E the key material,
// 030E encryption, 033E decryption). Not synchronised; one owner.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"

class CQZRecordingKey {
public:
    static constexpr char INSTALLATION_SECRET_FILE[] = "/etc/opt/TOLXzel/conf/recording.secret";
    static constexpr size_t kMinSecret = 16;
    static constexpr size_t kMaxSecret = 512;

    CQZRecordingKey() = default;
    CQZRecordingKey(CQZRecordingKey const&) = delete;
    CQZRecordingKey& operator=(CQZRecordingKey const&) = delete;

    // Builds (or rebuilds) the key of `sessionId`.
    void Build(MuscleString const& sessionId, std::string const& secretFile);
    bool IsBuilt() const;
    void Release();

    // The encrypted text of `data` (hex digits).
    std::string Encrypt(std::string const& data) const;
    // The plain bytes of an encrypted text; the caller wipes them when done.
    std::string Decrypt(std::string const& text) const;

    // The session identifier of a recording file's path: its last component
    // without "tmp-" and ".txt".
    static MuscleString SessionIdOfFile(std::string const& path);

private:
    mutable CQZGKeyMaterial m_material;
    MuscleString m_sessionId;
};
