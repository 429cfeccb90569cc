#pragma once
// CQZGCredFile: the root of every credential-file class. One object stands for
// one credential file: it owns the file's parameter stream, knows its kind,
// holds the verification attributes from which the key material of the
// file's secrets is derived, and writes and re-reads the file.
//
// Calling order for a stored file: obtain the object from
// CQZGCredFileFactory::LoadCredFile; SetVerificationAttributes (and
// SetAlternateVerificationAttributes) with the caller's values, empty members
// meaning this machine's values; LoadVerificationAttributes. The file's
// AdditionalInformation is also kept apart from both sets, so that setting the
// attributes after LoadVerificationAttributes does not lose it: an empty
// AdditionalInformation in a set takes the file's value when the key material
// is derived. Creating a file: CredFileFromFactory, the user name,
// SetStoreVerificationAttributes, SetVerificationsFlag,
// SetVerificationAttributes, then the secrets and settings, optionally
// SetOutputText, then Serialize.
//
// Writing (Serialize) applies the rules of the format to the attribute keys,
// the flag and the version, checks the whole file against its descriptor and
// replaces the file atomically; when any step fails nothing is written. An
// empty AdditionalInformation under flag bit 16, or an empty ClientApp stored
// under bit 1, cannot be written in the parameter-file syntax (the reader
// refuses "Key="), so such a file is refused before anything is written.
//
// Ownership: owns the stream (deleted with the object); the output text and
// the file lock are the caller's. One thread at a time.
//
// Failure: results are 0, a parameter-file error number (positive) or the
// negative number of the message set on the calling thread's error stack:
// QZSPR001E for a parameter-file exception, QZSCF001E/QZSCF002E for writing
// and reading the file, QZSCF006E for key material, QZSCF034E-036E after a
// decipher failed. Only CQZGParmsException is caught.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGIP.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

class CQZGCredFileStream;
class CQZGDestructableBuffer;
class CQZGFileLock;
class CQZGI18NDestructibleString;
class CQZGParmsDescriptor;
class CQZGParmsStream;
class destructablestring;
struct SQZGKeyMaterialElement;

// One set of verification attributes; an empty member is "not given".
struct CredFileVerificationAttributes {
    MuscleString ClientApp;
    MuscleString AppPath;
    CQZGIP ClientIP;
    CQZGI18NString ClientHostname;
    MuscleString OSUser;
    MuscleString AdditionalInformation;
};

class CQZGCredFile {
public:
    // Takes ownership of the stream (which may be null).
    explicit CQZGCredFile(CQZGParmsStream* stream);
    virtual ~CQZGCredFile();
    CQZGCredFile(CQZGCredFile const&) = delete;
    CQZGCredFile& operator=(CQZGCredFile const&) = delete;

    virtual Stringic GetLogonUserName() = 0;
    virtual CQZGI18NString GetLogonUserNameI18N() = 0;
    virtual bool IsRadius();

    // 0, or the parameter-file error number of the failed step (41 for an
    // empty value the syntax cannot carry, 4 for a link at the path).
    long Serialize();
    // 0, or a negative value (QZSCF002E).
    long Deserialize();

    // The EQZGLogonTypes value of the kind: 0 password kinds, 1 PKI, 2 token,
    // -1 proxy and unknown kinds.
    long GetLogonType() const;
    unsigned GetCredFileType() const { return static_cast<unsigned>(m_eCredFileType); }
    long SetVerificationsFlag(long flag);
    long GetVerificationsFlag() const { return m_lVerificationsFlag; }
    void SetVerificationAttributes(CredFileVerificationAttributes const& attributes);
    void SetAlternateVerificationAttributes(CredFileVerificationAttributes const& attributes);
    bool HasAlternateVerificationAttributes() const { return m_bAlternateSet; }
    // Reads the flag, the additional information and the store flag from the
    // stream.
    void LoadVerificationAttributes();
    // A heap array of elements (released with CQZGCryptoSvcs::ReleaseKeyMaterial);
    // 0, or the number of QZSCF006E with the array null.
    long GenerateKeyMaterial(SQZGKeyMaterialElement*& elements, int& count);
    long GenerateAlternateKeyMaterial(SQZGKeyMaterialElement*& elements, int& count);
    // After a failed decipher: QZSCF035E (bit 2) and QZSCF036E (bit 8) with
    // this machine's executable path and OS user.
    void CheckVerificationAttributes();
    long SetStoreVerificationAttributes(bool store);
    bool GetStoreVerificationAttributes() const { return m_bStoreVerificationAttributes; }
    // With a text, Serialize appends the file's lines (CR LF) to it and
    // leaves the file alone; null writes the file again.
    void SetOutputText(MuscleString* text);
    // The lock this process holds on the file: a rewrite keeps it covering
    // the file under its path.
    void SetFileLock(CQZGFileLock* lock);
    long GetCredFileVersion();
    bool IsUTF8Version() { return GetCredFileVersion() > 1; }
    bool operator==(CQZGCredFile const& other) const;

    // The stream's file path (empty without a stream).
    MuscleString GetFileName() const;
    CQZGParmsStream* GetParmsStream() const { return m_pParmsStream; }

    // Appends the keys every kind's descriptor ends with.
    static void BuildBaseDescriptor(CQZGParmsDescriptor& descriptor);
    // The same without CredFileType (for a descriptor that starts with it).
    static void BuildBaseDescriptorTail(CQZGParmsDescriptor& descriptor);
    // A 39-character password of the generator's built-in rules (no other
    // requirement); the generator's result. The output is set either way
    // (empty when nothing was made).
    static long GenerateRandomPassword(CQZGI18NDestructibleString& out);

protected:
    // Loads and checks the stream against the attached descriptor. A stream
    // without a name loads nothing. Strict (tolerant false): any failure,
    // thrown or returned, throws CQZGExceptionAssertion built from the error
    // stack, so a file missing a mandatory key or holding a refused value
    // never becomes an object. Tolerant (a new file being made): failures are
    // put on the stack without a log line and the object is built; a file
    // that does not exist is not read, and values that the kind's descriptor
    // does not list are dropped, so a file of another kind can be replaced.
    long LoadAndValidate(bool tolerant);

    // Reading and writing one value. A refused value is reported as
    // QZSPR001E and gives -1, or with `exceptionCode` the parameter layer's
    // error number; until the same key is written with a value it takes,
    // Serialize fails with QZSCF001E and that number and writes nothing.
    long ReadText(char const* path, MuscleString& out) const;
    // The value at `path`, empty when missing (not for secrets).
    MuscleString TextAt(char const* path) const;
    long WriteText(char const* path, MuscleString const& text, bool exceptionCode = false);
    long RemoveKey(char const* path);

    // Enciphers bytes under the primary key material; `what` is the text of
    // QZSCF006E ("Failed to set password"). The hex text goes to `stored`.
    long EncipherWithKeyMaterial(void const* data, unsigned length, char const* what,
                                 CQZGDestructableBuffer& stored);
    // The decipher step of one key-material set.
    using Decipher = std::function<long(SQZGKeyMaterialElement const* elements, int count,
                                        CQZGDestructableBuffer& plain)>;
    // Deciphers under the primary key material, then (with `alternate` and
    // alternate attributes set) under the alternate one. `label` names the
    // value in the trace lines ("Password", "New Password"; null: none).
    // On failure: CheckVerificationAttributes and QZSCF034E.
    long DecipherWithKeyMaterial(Decipher const& decipher, char const* what, char const* label,
                                 bool alternate, CQZGDestructableBuffer& plain);
    // DecryptBuffer of the stored text (NUL-terminated plain text).
    static Decipher DecryptStored(destructablestring const& stored);

    CQZGCredFileStream* FileStream() const;

    // The text of a Unicode value by the version rule (UTF-8 above version
    // 1, the operative code page otherwise), and back.
    char const* VersionText(CQZGI18NString const& text);
    CQZGI18NString FromVersionText(char const* text);
    // A user name at `path` by the version rule (empty when missing).
    CQZGI18NString ReadVersionText(char const* path);
    long WriteVersionText(char const* path, CQZGI18NString const& text);
    // A Yes/No value (false when missing); writing: -1 after QZSPR001E.
    bool ReadYesNo(char const* path) const;
    long WriteYesNo(char const* path, bool on);
    // The value at `path` deciphered under the built-in constant key with
    // the preferred algorithm and the older 3DES one, in the order asked for:
    // 0 (an empty value gives an empty text), -8 when missing, or the number
    // of QZSCF004E when neither deciphers it.
    long ConstKeyDecipher(char const* path, bool legacyFirst, CQZGDestructableBuffer& plain);

    int32_t m_eCredFileType = 0;
    CQZGParmsStream* m_pParmsStream;  // owned

private:
    long KeyMaterialOf(CredFileVerificationAttributes const& attributes, char const* what,
                       SQZGKeyMaterialElement*& elements, int& count);
    void DropUndeclaredValues();
    // Records (code not 0) or forgets (0) the refusal of the value at `path`.
    void NoteRefusedValue(char const* path, long code);

    struct RefusedValue {
        long code = 0;
        MuscleString reason;  // the text of its QZSPR001E
    };

    bool m_bAlternateSet = false;
    CredFileVerificationAttributes m_Attributes;
    CredFileVerificationAttributes m_AlternateAttributes;
    MuscleString m_strFileAdditionalInformation;
    int64_t m_lVerificationsFlag = 0;
    bool m_bStoreVerificationAttributes = false;
    MuscleString* m_pOutputText = nullptr;  // not owned
    int64_t m_lCredFileVersion = -1;
    std::map<std::string, RefusedValue> m_RefusedValues;  // by key path
    std::string m_strLastRefusedValue;
};
