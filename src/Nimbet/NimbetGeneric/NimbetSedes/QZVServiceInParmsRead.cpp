// The reading half of QZVServiceInParms: finding a pair of a received request
// parameter text by its keyword id and reading its value by kind.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/CheckI18NName.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/HexConversion.h"
#include "Owbglbl/ParmText.h"
#include "Owbglbl/VaultNameValidity.h"
#include "VQOSLib/xstringsunix.h"

namespace {

constexpr char kThrower[] = "QZVServiceInParms";
constexpr char kSourceFile[] = "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParmsRead";
// What a message shows in place of a secret keyword's value.
constexpr char kMasked[] = "*****";

// A reader's copy of one value; wiped when the reader is done, since values
// may be passwords.
struct SValueBuffer {
    // Each reader puts one of these on the stack, about 20 KB, so readers are costly to call from
    // deeply nested code or small thread stacks.
    char data[QZVServiceInParms::kValueBufferSize];
    // Only the first byte is set. The rest stays uninitialised until FindParm writes a value and
    // its terminator, so the array must be read as NUL-terminated text and not beyond.
    SValueBuffer() { data[0] = '\0'; }
    SValueBuffer(SValueBuffer const&) = delete;
    SValueBuffer& operator=(SValueBuffer const&) = delete;
    // Runs also when a reader raises, because unwinding destroys the buffer. A plain memset on an
    // object about to die may be dropped by the optimiser; explicit_bzero is not.
    ~SValueBuffer() { explicit_bzero(data, sizeof data); }
};

// Copies at most size - 1 bytes and terminates the result: with size 4, "abcdef" becomes "abc". A
// null source gives an empty string. The cut is silent, so a caller that must refuse long values
// has to compare lengths first, as GetStringParm does.
void CopyBounded(char* destination, int size, char const* source) {
    // Besides the null case, this keeps size - 1 below from turning into a huge unsigned count
    // when size is zero or negative.
    if (destination == nullptr || size <= 0) {
        return;
    }
    std::size_t const length =
        source != nullptr ? strnlen(source, static_cast<std::size_t>(size) - 1) : 0;
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

// The maxLength a reader hands to FindParm for a caller buffer of this size. Size 21 gives 2560
// and size 5001 gives 5000. With small buffers a value can therefore pass FindParm and still be
// too long for the caller, which is why GetStringParm tests the length again.
std::uint64_t ByteLimit(int size) {
    return std::max<std::uint64_t>(QZVServiceInParms::kShortValueLimit,
                                   size > 0 ? static_cast<std::uint64_t>(size - 1) : 0);
}

// A number as the readers take one: "0", or a text whose leading signed
// decimal (read to 64 bits) is not 0. "00", "abc" and "" are not numbers.
bool IsNumberText(char const* text) {
    // Zero from the conversion is ambiguous, since text without digits may give it too, so a zero
    // result is accepted only when the text is exactly "0". "-15" passes through the first test,
    // "0" through the second, and "00" fails both.
    return Xatoi64(text) != 0 || std::strcmp(text, "0") == 0;
}

// The validators return 0 for a valid name, so this is true as soon as one of the two accepts the
// value.
bool IsUserOrGroup(char const* value) {
    return IsValidGroupName(value) == 0 || IsValidUserName(value) == 0;
}

// The check of a value kind on 8-bit text; 0 when valid.
int CheckBytesByKind(int kind, char const* value) {
    switch (kind) {
        case 1:
            return IsValidObjectName(value);
        case 2:
            return IsValidUserName(value);
        case 3:
            return IsValidGroupName(value);
        case 4:
            return IsUserOrGroup(value) ? 0 : kind;
        case 5:
            return IsValidSafeName(value);
        case 6:
            return IsValidFullFileName(value);
        case 7:
            return IsValidFullFileNameForRename(value);
        case 8:
            return IsValidFileName(value);
        case 9:
            return IsValidFileNameForRename(value);
        case 10:
            return IsValidNewFileName(value);
        case 11:
            return IsValidFolderName(value);
        case 12:
            return IsValidFolderNameWithoutTrailingBackslash(value);
        case 13:
            return IsValidBackupFileName(value);
        case 14:
            return IsValidLocationName(value);
        case 18:
            return IsValidRuleXML(value);
        case 20:
            return IsValidRuleExternalObjectData(value);
        case 21:
            return std::strcmp(value, "*") == 0 || IsUserOrGroup(value) ? 0 : kind;
        default:
            return 0;
    }
}

// The check of a value kind on a Unicode value; 0 when valid.
int CheckI18NByKind(int kind, CQZGI18NString const& value) {
    auto const userOrGroup = [&] {
        return CheckI18NNameLoose(value) == 0 || CheckI18NNameStrict(value) == 0;
    };
    char const* text = value.GetAscii();
    // GetAscii may give null; strcmp needs a real string, so null is judged as empty text.
    text = text != nullptr ? text : "";
    switch (kind) {
        case 2:
            return CheckI18NNameStrict(value);
        case 3:
            return CheckI18NNameLoose(value);
        case 4:
            return userOrGroup() ? 0 : kind;
        case 14:
            return CheckI18NPathName(value);
        case 21:
            return std::strcmp(text, "*") == 0 || userOrGroup() ? 0 : kind;
        case 22:
            return IsValidSSHPublicKey(text);
        case 23:
            return IsValidSSHPublicKeyFingerprint(text);
        default:
            return CheckBytesByKind(kind, text);
    }
}

// Returns 0 for a valid number and for a kind that has no case here, so an unlisted kind means no
// check at all.
int CheckNumberByKind(int kind, std::int64_t value) {
    switch (kind) {
        case 16:
            return IsValidRuleEffect(static_cast<unsigned int>(value));
        case 17:
            return IsValidRuleOptions(static_cast<std::uint64_t>(value));
        case 19:
            return IsValidRuleExternalObjectId(static_cast<int>(value));
        default:
            return 0;
    }
}

}  // namespace

QZVServiceInParms::QZVServiceInParms(BINVERSIONINFO const* peerVersion, char* received,
                                     char const* separator)
    : m_pPeerVersion(peerVersion), m_pszReceived(received) {
    // Must come before the separator is chosen: DetectSeparator treats null as empty text and
    // would let the object be built without anything to read.
    if (received == nullptr) {
        RaiseVaultProtocolException<QZVaultInputReceiveException>(kThrower, kSourceFile, __LINE__,
                                                                  "GXFMT102E");
    }
    if (separator != nullptr && separator[0] != '\0') {
        SetSeparator(separator);
    } else {
        DetectSeparator();
    }
}

// Replaces the current separator, so calling it on a live object changes how later lookups split
// the text. Null text is handled as empty.
void QZVServiceInParms::DetectSeparator() {
    char const separator[2] = {ParmChooseSeparator(m_pszReceived != nullptr ? m_pszReceived : ""),
                               '\0'};
    SetSeparator(separator);
}

// Names the id that FindParm looked up last, from m_strScratch. A message raised after another
// lookup would name that other keyword, so readers raise before they look for anything else. An id
// without a known name gives an empty string.
std::string QZVServiceInParms::KeywordName() const {
    char name[VQSVC_KEYWORD_NAME_SIZE] = {};
    return VQSVCGetKeyWordName(m_strScratch.c_str(), name) != nullptr ? name : "";
}

// Decides by m_iScratchId, which FindParm sets, so it is meaningful only after a lookup of the
// same keyword. It returns the caller's own pointer for a keyword that is not secret, so that text
// must live until the message is built.
char const* QZVServiceInParms::Shown(char const* value) const {
    return VQSVCIsSecretKeyWord(m_iScratchId) ? kMasked : value;
}

void QZVServiceInParms::RaiseReceive(int line, char const* code) const {
    // The temporary string from KeywordName lives until the end of this full expression, so its
    // c_str() stays valid throughout the call.
    RaiseVaultProtocolException<QZVaultInputReceiveException>(kThrower, kSourceFile, line, code,
                                                              KeywordName().c_str());
}

template <class... TValues>
void QZVServiceInParms::RaiseReceive(int line, char const* code, TValues... values) const {
    RaiseVaultProtocolException<QZVaultInputReceiveException>(kThrower, kSourceFile, line, code,
                                                              KeywordName().c_str(), values...);
}

// Tests one candidate, then jumps past the next separator. With "|" as separator and text
// "1=a|12=b|", a search for "12" fails at 0, finds the separator at 3 and matches at 4. The offset
// passed as from is itself taken as a candidate, so it must be 0 or lie right after a separator.
// An offset beyond the text gives npos.
std::size_t QZVServiceInParms::FindPair(std::string_view idText, std::size_t from) const {
    std::string_view const text(m_pszReceived);
    std::string_view const separator(m_szSeparator);
    // Candidates are the start of the text and every position right after a
    // separator: a pair never begins inside another pair's value.
    for (std::size_t pos = from; pos <= text.size();) {
        std::string_view const rest = text.substr(pos);
        // The '=' test keeps id 1 from matching the pair "12=b". The size test comes first so that
        // the byte after the id exists when it is read.
        if (rest.size() > idText.size() && rest.substr(0, idText.size()) == idText &&
            rest[idText.size()] == '=') {
            return pos;
        }
        // An empty separator would be found at pos itself and the loop would not advance, so
        // without one only the start of the text is a candidate.
        std::size_t const next =
            separator.empty() ? std::string_view::npos : text.find(separator, pos);
        if (next == std::string_view::npos) {
            break;
        }
        pos = next + separator.size();
    }
    return std::string_view::npos;
}

// The lookup behind all typed readers. It scans from the start on each call and returns the first
// pair with the id, so a repeated id hides its later pairs until RenameRepeatedParm renames one.
// The readers here pass a real buffer, so for them a null result means exactly that an optional
// pair is missing.
char* QZVServiceInParms::FindParm(char* buffer, int size, int id, std::uint64_t* length,
                                  std::uint64_t maxLength, bool valueRequired, bool pairRequired,
                                  bool* found) {
    // Emptied before anything can raise or return, so the caller does not see text left from an
    // earlier read.
    if (buffer != nullptr && size > 0) {
        buffer[0] = '\0';
    }
    *found = true;
    *length = ~std::uint64_t{0};
    if (m_pszReceived == nullptr) {
        RaiseVaultProtocolException<QZVaultProtocolWrongUsageException>(kThrower, kSourceFile,
                                                                        __LINE__, "GXFMT103E");
    }
    // From here on the shifted id is the one searched for, named in messages and tested for
    // secrecy. Both members must be set before the first RaiseReceive below, which reads the
    // keyword from them.
    m_iScratchId = VQSVCShiftKeyWordIdForPeer(id, m_pPeerVersion);
    char idText[VQSVC_KEYWORD_ID_TEXT_SIZE + 1] = {};
    m_strScratch.assign(idText, IdText(m_iScratchId, idText));

    std::size_t const pair = FindPair(m_strScratch, 0);
    if (pair == std::string_view::npos) {
        *found = false;
        // A required value implies a required pair: valueRequired alone is enough to raise for a
        // missing one. On the null return *length keeps its all-ones value, so a missing pair is
        // not mistaken for an empty value.
        if (!valueRequired && !pairRequired) {
            return nullptr;
        }
        RaiseReceive(__LINE__, "GXFMT111E");
    }
    std::string_view const text(m_pszReceived);
    // For "7=abc|" with "|" as separator the pair is at 0 and the id text has 1 byte, so the value
    // starts at 2, the separator is at 5 and the length is 3.
    std::size_t const valueStart = pair + m_strScratch.size() + 1;
    std::size_t const end = text.find(std::string_view(m_szSeparator), valueStart);
    // The empty separator needs its own test, because searching for an empty string succeeds at
    // once and would make each value look empty.
    if (m_szSeparator[0] == '\0' || end == std::string_view::npos) {
        RaiseReceive(__LINE__, "GXFMT112E");
    }
    std::uint64_t valueLength = end - valueStart;
    // Compares the full length in the text, before the cut to the buffer below. The limit is
    // exclusive: 2560 admits 2559 bytes. A limit of all ones switches the test off.
    if (valueLength >= maxLength) {
        RaiseReceive(__LINE__, "GXFMT115E", static_cast<int>(maxLength));
    }
    if (valueRequired && valueLength == 0) {
        RaiseReceive(__LINE__, "GXFMT117E");
    }
    if (buffer == nullptr || size <= 0) {
        *length = 0;
        return buffer;
    }
    // *length reports the bytes copied, not the bytes received: with size 3, the value "abc" gives
    // "ab" and length 2.
    valueLength = std::min<std::uint64_t>(valueLength, static_cast<std::uint64_t>(size - 1));
    *length = valueLength;
    std::memcpy(buffer, m_pszReceived + valueStart, valueLength);
    buffer[valueLength] = '\0';
    return buffer;
}

// Neither flag is set and the length is unlimited, so a missing pair answers false instead of
// raising. A pair without a closing separator still raises GXFMT112E.
bool QZVServiceInParms::IsParmPresent(int id) {
    SValueBuffer value;
    std::uint64_t length = 0;
    bool found = false;
    FindParm(value.data, kValueBufferSize, id, &length, ~std::uint64_t{0}, false, false, &found);
    return found;
}

// False for a missing pair as well, so a false answer alone does not mean that there is a value.
bool QZVServiceInParms::IsParmEmpty(int id) {
    SValueBuffer value;
    std::uint64_t length = 0;
    bool found = false;
    FindParm(value.data, kValueBufferSize, id, &length, ~std::uint64_t{0}, false, false, &found);
    return found && length == 0;
}

void QZVServiceInParms::GetStringParm(int id, char* buffer, int size, int kind, bool valueRequired,
                                      bool pairRequired, char const* defaultText) {
    SValueBuffer value;
    std::uint64_t length = 0;
    bool found = false;
    // The default is copied without the kind check and is cut to the buffer. The null test and the
    // length test are both needed, since a missing pair does not report length 0.
    if (FindParm(value.data, kValueBufferSize, id, &length, ByteLimit(size), valueRequired,
                 pairRequired, &found) == nullptr ||
        length == 0) {
        CopyBounded(buffer, size, defaultText);
        return;
    }
    // The kind is checked on the scratch copy before the length, so a value that is both invalid
    // and too long is reported as GXFMT116E, and the caller's buffer is written only after both
    // checks pass.
    if (int const reason = CheckBytesByKind(kind, value.data); reason != 0) {
        RaiseReceive(__LINE__, "GXFMT116E", kind);
    }
    if (size > 0 && length > static_cast<std::uint64_t>(size - 1)) {
        RaiseReceive(__LINE__, "GXFMT115E", size - 1);
    }
    CopyBounded(buffer, size, value.data);
}

void QZVServiceInParms::GetI18NParm(int id, CQZGI18NString& result, int maxCodePoints, int kind,
                                    bool valueRequired, bool pairRequired,
                                    BINVERSIONINFO const* minVersion,
                                    CQZGI18NString const& defaultValue) {
    SValueBuffer value;
    std::uint64_t length = 0;
    bool found = false;
    // The limit of 20000 is exclusive, so an accepted value has at most 19999 bytes and fits the
    // scratch buffer uncut. A cut could otherwise split a multi-byte character.
    if (FindParm(value.data, kValueBufferSize, id, &length, kValueBufferSize - 1, valueRequired,
                 pairRequired, &found) == nullptr ||
        length == 0) {
        result = defaultValue;
        return;
    }
    // Only a known peer version lower than minVersion selects the code page. With VERSION_7_00 as
    // minimum, a 6.x peer is read in the code page, while 7.00, a null version or an uninitialised
    // one is read as UTF-8.
    bool const utf8 = m_pPeerVersion == nullptr ||
                      BinVersionIsEqual(m_pPeerVersion, &VERSION_UNINITIALIZED) != 0 ||
                      minVersion == nullptr || BinVersionIsLess(m_pPeerVersion, minVersion) == 0;
    // -1 stands for no limit of the caller's own: decoding then gets 2560, and the code point test
    // further down, which needs a positive maximum, is skipped.
    int const limit = maxCodePoints == -1 ? static_cast<int>(kShortValueLimit) : maxCodePoints;
    try {
        if (utf8) {
            result.SetUTF8(ConstLiteralInputExternalBuffer, value.data, limit, true);
        } else {
            result.SetAscii(ConstLiteralInputExternalBuffer, value.data, limit);
        }
    } catch (CQZGI18NBaseException const& e) {
        RaiseReceive(__LINE__, "GXFMT114E", e.GetMessage().c_str());
    }
    if (maxCodePoints > 0 && result.GetCodePointCount() > maxCodePoints) {
        // Clears the oversized text before raising, so a caller that catches the exception does
        // not keep it.
        result.Clear();
        RaiseReceive(__LINE__, "GXFMT115E", maxCodePoints);
    }
    if (CheckI18NByKind(kind, result) != 0) {
        char const* text = result.GetAscii();
        // A failed check is passed over when the value is optional and its GetAscii text is null
        // or empty.
        if (valueRequired || (text != nullptr && text[0] != '\0')) {
            RaiseReceive(__LINE__, "GXFMT116E", kind);
        }
    }
}

bool QZVServiceInParms::ParseFileName(char const* fullName, char* folder, int folderSize,
                                      char* file, int fileSize) {
    if (folder == nullptr) {
        RaiseVaultProtocolException<QZVaultProtocolAssertionException>(kThrower, kSourceFile,
                                                                       __LINE__, "GXFMT131E");
    }
    if (file == nullptr) {
        RaiseVaultProtocolException<QZVaultProtocolAssertionException>(kThrower, kSourceFile,
                                                                       __LINE__, "GXFMT132E");
    }
    // Both outputs are emptied before the name is read, so neither may share storage with
    // fullName.
    CopyBounded(folder, folderSize, "");
    CopyBounded(file, fileSize, "");
    std::string_view const name(fullName != nullptr ? fullName : "");
    if (name.size() < 2) {
        return true;
    }
    std::size_t const slash = name.rfind('\\');
    // "a\b.txt" has its backslash at 1, so the folder is the first 2 bytes, "a\", and the file is
    // "b.txt". Without a backslash the folder is empty and the whole name is the file.
    std::size_t const folderLength = slash == std::string_view::npos ? 0 : slash + 1;
    // Strictly less, to leave room for the terminator. A folder that does not fit stays empty
    // rather than being cut to a different path, while the file part is still filled in.
    if (folderSize > 0 && folderLength < static_cast<std::size_t>(folderSize)) {
        std::memcpy(folder, name.data(), folderLength);
        folder[folderLength] = '\0';
    }
    CopyBounded(file, fileSize, name.data() + folderLength);
    return true;
}

void QZVServiceInParms::GetFileNameParm(int id, char* fullName, int fullSize, char* folder,
                                        int folderSize, char* file, int fileSize, int kind,
                                        bool valueRequired, bool pairRequired) {
    GetStringParm(id, fullName, fullSize, kind, valueRequired, pairRequired, "");
    ParseFileName(fullName, folder, folderSize, file, fileSize);
    // ParseFileName has already raised for null buffers, so both can be read here. A folder
    // dropped for lack of room is empty too, so for a required name it ends in GXFMT119E.
    if (valueRequired && (folder[0] == '\0' || file[0] == '\0')) {
        RaiseReceive(__LINE__, "GXFMT119E", Shown(folder), Shown(file));
    }
}

void QZVServiceInParms::GetFullFileNameParm(int id, char* fullName, int fullSize, char* folder,
                                            int folderSize, char* file, int fileSize,
                                            bool valueRequired, bool pairRequired) {
    GetFileNameParm(id, fullName, fullSize, folder, folderSize, file, fileSize, 6, valueRequired,
                    pairRequired);
}

void QZVServiceInParms::GetFullFileNameForRenameParm(int id, char* fullName, int fullSize,
                                                     char* folder, int folderSize, char* file,
                                                     int fileSize, bool valueRequired,
                                                     bool pairRequired) {
    GetFileNameParm(id, fullName, fullSize, folder, folderSize, file, fileSize, 7, valueRequired,
                    pairRequired);
}

void QZVServiceInParms::GetAnyFileNameParm(int id, char* fullName, int fullSize, char* folder,
                                           int folderSize, char* file, int fileSize,
                                           bool valueRequired, bool pairRequired) {
    GetFileNameParm(id, fullName, fullSize, folder, folderSize, file, fileSize, 0, valueRequired,
                    pairRequired);
}

void QZVServiceInParms::GetFolderParm(int id, char* buffer, int size, char* folder, int folderSize,
                                      bool valueRequired, bool pairRequired) {
    GetStringParm(id, buffer, size, 11, valueRequired, pairRequired, "");
    // Only whether a file part exists matters here, so its being cut to 260 bytes does no harm.
    char file[kPathPartSize];
    ParseFileName(buffer, folder, folderSize, file, sizeof file);
    // A required folder has to end in its backslash: "a\b\" splits into a folder and no file,
    // while "a\b" leaves "b" as the file part and raises.
    if (valueRequired && (folder[0] == '\0' || file[0] != '\0')) {
        RaiseReceive(__LINE__, "GXFMT118E", Shown(buffer));
    }
}

void QZVServiceInParms::SplitI18NFileName(int id, int kind, CQZGI18NString& fullName,
                                          CQZGI18NString& folder, CQZGI18NString& file,
                                          bool valueRequired, bool pairRequired) {
    // Passes no limit of its own (-1), so the part sizes are enforced below when the name is
    // split.
    GetI18NParm(id, fullName, -1, kind, valueRequired, pairRequired, &VERSION_7_00,
                CQZGI18NString::s_I18N_EMPTY_STRING);
    folder.Clear();
    file.Clear();
    if (!valueRequired && fullName.IsEmpty()) {
        return;
    }
    // Split as Unicode text at the last backslash, so that no character is
    // lost to the operative code page on the way.
    int const length = fullName.GetLength();
    // A name of length 1 leaves both parts empty, as in ParseFileName, and so raises below when it
    // is required.
    if (length >= 2) {
        CQZGI18NString const backslash(I18N_ENCODING_ASCII, "\\");
        int const slash = fullName.ReverseFind(backslash);
        int const folderLength = slash < 0 ? 0 : slash + 1;
        // A folder of length 261 or more is left empty, not cut; the file part, in contrast, is
        // cut to 260.
        if (folderLength > 0 && folderLength < kPathPartSize) {
            folder = fullName.Mid(0, folderLength);
        }
        file = fullName.Mid(folderLength, std::min(length - folderLength, kPathPartSize - 1));
    }
    if (valueRequired && (folder.IsEmpty() || file.IsEmpty())) {
        char const* folderText = folder.IsEmpty() ? "" : folder.GetAscii();
        char const* fileText = file.IsEmpty() ? "" : file.GetAscii();
        RaiseReceive(__LINE__, "GXFMT119E", Shown(folderText != nullptr ? folderText : ""),
                     Shown(fileText != nullptr ? fileText : ""));
    }
}

void QZVServiceInParms::GetI18NFullFileNameParm(int id, CQZGI18NString& fullName,
                                                CQZGI18NString& folder, CQZGI18NString& file,
                                                bool valueRequired, bool pairRequired) {
    SplitI18NFileName(id, 6, fullName, folder, file, valueRequired, pairRequired);
}

void QZVServiceInParms::GetI18NFileNameParm(int id, CQZGI18NString& fullName,
                                            CQZGI18NString& folder, CQZGI18NString& file,
                                            bool valueRequired, bool pairRequired) {
    SplitI18NFileName(id, 0, fullName, folder, file, valueRequired, pairRequired);
}

void QZVServiceInParms::GetCharParm(int id, char& character, char const* allowed,
                                    bool valueRequired, bool pairRequired, char defaultCharacter) {
    // Set first, so an empty optional value and any raise both leave NUL. The default is used only
    // for a missing pair.
    character = '\0';
    SValueBuffer value;
    std::uint64_t length = 0;
    bool found = false;
    if (FindParm(value.data, kValueBufferSize, id, &length, kShortValueLimit, valueRequired,
                 pairRequired, &found) == nullptr) {
        character = defaultCharacter;
        return;
    }
    if (length == 0) {
        return;
    }
    if (length != 1) {
        RaiseReceive(__LINE__, "GXFMT120E", Shown(value.data));
    }
    // strchr would also match the terminator of allowed, but a one-byte value from NUL-terminated
    // text cannot be NUL, so only listed characters pass.
    if (allowed == nullptr || std::strchr(allowed, value.data[0]) == nullptr) {
        RaiseReceive(__LINE__, "GXFMT121E", Shown(value.data), allowed != nullptr ? allowed : "");
    }
    character = value.data[0];
}

bool QZVServiceInParms::GetBoolParm(int id, bool valueRequired, bool pairRequired,
                                    bool defaultValue) {
    char character = '\0';
    // NUL is passed as the default so that missing and empty come back alike and both select
    // defaultValue below.
    GetCharParm(id, character, "YN", valueRequired, pairRequired, '\0');
    return character == '\0' ? defaultValue : character == 'Y';
}

// Separates three outcomes: missing returns false, empty returns true with number 0 and *empty
// set, and a number returns true with *empty cleared. The callers need the difference because only
// a missing pair takes their default.
bool QZVServiceInParms::ReadNumber(int id, bool valueRequired, bool pairRequired,
                                   std::int64_t* number, bool* empty) {
    SValueBuffer value;
    std::uint64_t length = 0;
    bool found = false;
    *number = 0;
    *empty = true;
    if (FindParm(value.data, kValueBufferSize, id, &length, kShortValueLimit, valueRequired,
                 pairRequired, &found) == nullptr) {
        return false;
    }
    if (length > 0) {
        if (!IsNumberText(value.data)) {
            RaiseReceive(__LINE__, "GXFMT122E", Shown(value.data));
        }
        *number = Xatoi64(value.data);
        *empty = false;
    }
    return true;
}

std::int64_t QZVServiceInParms::GetNumberParm(int id, bool mustBePositive, bool zeroAllowed,
                                              bool checkRange, std::int64_t minimum,
                                              std::int64_t maximum, bool valueRequired,
                                              bool pairRequired, std::int64_t defaultValue) {
    std::int64_t number = 0;
    bool empty = true;
    if (!ReadNumber(id, valueRequired, pairRequired, &number, &empty)) {
        return defaultValue;
    }
    // An empty optional value arrives here as 0 and not as defaultValue, so it goes through the
    // same tests: it raises GXFMT125E when zero is not allowed, or GXFMT133E when the checked
    // range excludes 0.
    if (mustBePositive && number < 0) {
        RaiseReceive(__LINE__, "GXFMT124E", static_cast<long long>(number));
    }
    if (!zeroAllowed && number == 0) {
        RaiseReceive(__LINE__, "GXFMT125E", 0LL);
    }
    if (checkRange && (number < minimum || number > maximum)) {
        RaiseReceive(__LINE__, "GXFMT133E", static_cast<long long>(number));
    }
    return number;
}

std::int64_t QZVServiceInParms::GetTypedNumberParm(int id, int numberKind, bool valueRequired,
                                                   bool pairRequired, std::int64_t defaultValue) {
    std::int64_t number = 0;
    bool empty = true;
    if (!ReadNumber(id, valueRequired, pairRequired, &number, &empty)) {
        return defaultValue;
    }
    // An empty optional value skips the refusal and is returned as 0, even where the kind does not
    // admit 0.
    if (CheckNumberByKind(numberKind, number) != 0 && (valueRequired || !empty)) {
        RaiseReceive(__LINE__, "GXFMT116E", numberKind);
    }
    return number;
}

void QZVServiceInParms::GetVersionParm(int id, std::int64_t* first, std::int64_t* second,
                                       bool /*mustBePositive*/, bool zeroAllowed, bool checkRange,
                                       std::int64_t minimum, std::int64_t maximum,
                                       bool valueRequired, bool pairRequired) {
    std::int64_t number = 0;
    bool empty = true;
    // The result is ignored on purpose: a missing optional pair goes on as 0, so it still raises
    // GXFMT125E below when zero is not allowed. As an example of the split, 458757 is 7 * 65536 +
    // 5 and gives first 5 and second 7.
    ReadNumber(id, valueRequired, pairRequired, &number, &empty);  // missing: 0
    // Both parts are 16-bit and never negative, so the positive test has
    // nothing to refuse.
    *first = number & 0xFFFF;
    *second = (number >> 16) & 0xFFFF;
    if (!zeroAllowed && (*first == 0 || *second == 0)) {
        RaiseReceive(__LINE__, "GXFMT125E", static_cast<long long>(number));
    }
    // The range applies to each 16-bit part on its own, while the message shows the combined
    // number.
    auto const outside = [&](std::int64_t part) { return part < minimum || part > maximum; };
    if (checkRange && (outside(*first) || outside(*second))) {
        RaiseReceive(__LINE__, "GXFMT133E", static_cast<long long>(number));
    }
}

void QZVServiceInParms::GetHexParm(int id, unsigned char* buffer, int size, bool valueRequired,
                                   bool pairRequired, char const* defaultText) {
    SValueBuffer value;
    std::uint64_t length = 0;
    bool found = false;
    if (FindParm(value.data, kValueBufferSize, id, &length, ByteLimit(size), valueRequired,
                 pairRequired, &found) == nullptr) {
        // The default is copied as plain text, not decoded from hexadecimal, and is cut to size -
        // 1 bytes plus a terminator.
        CopyBounded(reinterpret_cast<char*>(buffer), size, defaultText);
        return;
    }
    // A value that is no exact hexadecimal encoding of size bytes would give
    // bytes the writer never sent.
    if (size > 0 && (length != 2 * static_cast<std::uint64_t>(size) ||
                     Hex2Vec(value.data, buffer, size) != 0)) {
        RaiseReceive(__LINE__, "GXFMT116E", 2 * size);
    }
}

// With "|" as separator, renaming 5 to 7 turns "5=a|5=b|" into "5=a|7=b|", after which each value
// can be read by its own id. Ids are used as given, without the shift for older peers that
// FindParm applies, and FindParm's record of the last keyword is left alone.
bool QZVServiceInParms::RenameRepeatedParm(int id, int newId) {
    if (m_pszReceived == nullptr || id < 0 || newId < 0 || id >= 1000 || newId >= 1000) {
        return false;
    }
    char idText[12] = {};
    char newText[12] = {};
    std::size_t const idLength =
        static_cast<std::size_t>(std::to_chars(idText, idText + 11, id).ptr - idText);
    std::size_t const newLength =
        static_cast<std::size_t>(std::to_chars(newText, newText + 11, newId).ptr - newText);
    // The new id is written over the old one in place, so a different digit count would overwrite
    // the '=' or leave a digit behind.
    if (idLength != newLength) {
        return false;
    }
    std::string_view const key(idText, idLength);
    std::size_t const first = FindPair(key, 0);
    if (first == std::string_view::npos || m_szSeparator[0] == '\0') {
        return false;
    }
    std::size_t const next =
        std::string_view(m_pszReceived).find(std::string_view(m_szSeparator), first);
    if (next == std::string_view::npos) {
        return false;
    }
    // The search resumes right after the first pair's separator, which is a valid candidate
    // position for FindPair. Further repeats keep the old id.
    std::size_t const second = FindPair(key, next + std::strlen(m_szSeparator));
    if (second == std::string_view::npos) {
        return false;
    }
    // Copies the digits only. A terminator here would end the received text in the middle.
    std::memcpy(m_pszReceived + second, newText, newLength);
    return true;
}
