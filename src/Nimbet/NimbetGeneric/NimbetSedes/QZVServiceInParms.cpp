#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

namespace {

constexpr char kThrower[] = "QZVServiceInParms";
constexpr char kSourceFile[] = "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms";
// The transport's refusal of a separator inside a value, word for word, so that
// a service call reports the same text whichever check finds it.
constexpr char kSeparatorInValue[] = "OWBCM068S Illegal use of separator in transaction.\n";

void WipeString(std::string& text) {
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace

QZVServiceInParms::QZVServiceInParms() = default;

QZVServiceInParms::QZVServiceInParms(char const* separator, BINVERSIONINFO const* vaultVersion)
    : m_pVaultVersion(vaultVersion) {
    SetSeparator(separator);
}

QZVServiceInParms::~QZVServiceInParms() {
    WipeString(m_strParms);
}

void QZVServiceInParms::SetSeparator(char const* separator) {
    std::memset(m_szSeparator, 0, sizeof m_szSeparator);
    if (separator != nullptr) {
        std::memcpy(m_szSeparator, separator, strnlen(separator, kMaxSeparatorLength));
    }
}

std::string& QZVServiceInParms::GetParmsBuffer(int reserve) {
    if (reserve > 0) {
        Reserve(static_cast<std::size_t>(reserve));
    }
    return m_strParms;
}

void QZVServiceInParms::Reserve(std::size_t capacity) {
    if (capacity <= m_strParms.capacity()) {
        return;
    }
    // Move to the larger block by hand, so that the old one is wiped first.
    std::string grown;
    grown.reserve(capacity);
    grown.assign(m_strParms);
    WipeString(m_strParms);
    m_strParms.swap(grown);
}

void QZVServiceInParms::AppendRaw(char const* bytes, std::size_t count) {
    std::size_t const needed = m_strParms.size() + count;
    if (needed > m_strParms.capacity()) {
        Reserve(std::max(needed, 2 * m_strParms.capacity()));
    }
    m_strParms.append(bytes, count);
}

void QZVServiceInParms::CutBack(std::size_t length) {
    if (length < m_strParms.size()) {
        explicit_bzero(m_strParms.data() + length, m_strParms.size() - length);
        m_strParms.resize(length);
    }
}

std::size_t QZVServiceInParms::IdText(int id, char* out) {
    if (id < 0 || id >= VQSVC_KEYWORD_TABLE_SIZE) {
        char text[96];
        std::snprintf(text, sizeof text, "Internal error: keyword id %d is out of range.", id);
        RaiseVaultProtocolExceptionText<QZVaultProtocolAssertionException>(kThrower, kSourceFile,
                                                                           __LINE__, text);
    }
    if (KeyWordIdStrs[id][0] != '\0') {
        std::size_t const length = strnlen(KeyWordIdStrs[id], VQSVC_KEYWORD_ID_TEXT_SIZE - 1);
        std::memcpy(out, KeyWordIdStrs[id], length);
        return length;
    }
    return static_cast<std::size_t>(std::to_chars(out, out + 9, id).ptr - out);
}

void QZVServiceInParms::AppendKeyWordPrefix(int id) {
    char prefix[VQSVC_KEYWORD_ID_TEXT_SIZE + 1];
    std::size_t length = IdText(id, prefix);
    prefix[length++] = '=';
    m_nPairStart = m_strParms.size();
    AppendRaw(prefix, length);
}

void QZVServiceInParms::AppendSeparator() {
    std::size_t const separatorLength = std::strlen(m_szSeparator);
    std::size_t const pairStart = std::min(m_nPairStart, m_strParms.size());
    AppendRaw(m_szSeparator, separatorLength);
    // The first separator from the start of the pair must be the one just
    // appended: a value holding the separator (or ending in the first bytes of
    // a longer one that its own bytes complete) would give the reader a pair
    // boundary inside the value, and with it a keyword of the value's choice.
    std::size_t const end = m_strParms.size() - separatorLength;
    if (separatorLength > 0 && m_strParms.find(m_szSeparator, pairStart, separatorLength) != end) {
        CutBack(end);
        RaiseVaultProtocolExceptionText<QZVaultInputSendException>(kThrower, kSourceFile, __LINE__,
                                                                   kSeparatorInValue);
    }
    m_nPairStart = m_strParms.size();
    ++m_iPairsCount;
}

template <class TWrite>
void QZVServiceInParms::WritePair(int id, TWrite write) {
    std::size_t const before = m_strParms.size();
    try {
        AppendKeyWordPrefix(id);
        write();
        AppendSeparator();
    } catch (...) {
        CutBack(before);
        m_nPairStart = before;
        throw;
    }
}

void QZVServiceInParms::AddLongParm(int id, std::int64_t value) {
    WritePair(id, [&] {
        char digits[24];
        auto const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        AppendRaw(digits, static_cast<std::size_t>(end - digits));
    });
}

void QZVServiceInParms::AddOptionalLongParm(int id, std::int64_t value, bool present) {
    if (present) {
        AddLongParm(id, value);
    } else {
        AddParm(id, nullptr);
    }
}

void QZVServiceInParms::AddStdStringParm(int id, std::string const& value) {
    WritePair(id, [&] { AppendRaw(value.data(), value.size()); });
}

void QZVServiceInParms::AddParm(int id, char const* value) {
    WritePair(id, [&] {
        if (value != nullptr) {
            AppendRaw(value, std::strlen(value));
        }
    });
}

void QZVServiceInParms::AddCountedParm(int id, char const* value, std::uint32_t count) {
    WritePair(id, [&] {
        if (value != nullptr) {
            AppendRaw(value, count);
        }
    });
}

void QZVServiceInParms::AddBoolParm(int id, int value) {
    AddParm(id, value != 0 ? "Y" : "N");
}

void QZVServiceInParms::AddPathParm(int id, char const* folder, char const* file) {
    WritePair(id, [&] {
        if (folder != nullptr) {
            AppendRaw(folder, std::strlen(folder));
        }
        AppendRaw("\\", 1);
        if (file != nullptr) {
            AppendRaw(file, std::strlen(file));
        }
    });
}

char const* QZVServiceInParms::ConvertI18N(CQZGI18NString const& value,
                                           BINVERSIONINFO const* minVersion) const {
    // Without a Vault version the version test cannot find the Vault older.
    bool const older = m_pVaultVersion != nullptr && minVersion != nullptr &&
                       BinVersionIsLess(m_pVaultVersion, minVersion) != 0;
    return older ? value.GetAscii() : value.GetUTF8();
}

void QZVServiceInParms::RaiseConversionFailed(int id) const {
    char idText[VQSVC_KEYWORD_ID_TEXT_SIZE] = {};
    IdText(id, idText);
    char name[VQSVC_KEYWORD_NAME_SIZE] = {};
    if (VQSVCGetKeyWordName(idText, name) == nullptr) {
        name[0] = '\0';
    }
    RaiseVaultProtocolException<QZVaultInputSendException>(
        kThrower, kSourceFile, __LINE__, "GXFMT114E", name,
        "the Unicode string gave no text in the encoding of the Vault's version.");
}

void QZVServiceInParms::AddI18NParm(int id, CQZGI18NString const* value,
                                    BINVERSIONINFO const* minVersion) {
    WritePair(id, [&] {
        if (value == nullptr) {
            return;
        }
        char const* text = ConvertI18N(*value, minVersion);
        if (text == nullptr && value->GetLength() != 0) {
            RaiseConversionFailed(id);
        }
        if (text != nullptr) {
            AppendRaw(text, std::strlen(text));
        }
    });
}

void QZVServiceInParms::AddI18NObjectParm(int id, CQZGI18NDestructibleString const* value,
                                          BINVERSIONINFO const* minVersion) {
    WritePair(id, [&] {
        if (value == nullptr) {
            return;
        }
        char const* text = value->GetNarrowCopy();
        if (text == nullptr) {
            text = ConvertI18N(value->GetText(), minVersion);
        }
        if (text == nullptr && value->GetLength() != 0) {
            RaiseConversionFailed(id);
        }
        if (text != nullptr) {
            AppendRaw(text, std::strlen(text));
        }
    });
}

void QZVServiceInParms::AddI18NPathParm(int id, CQZGI18NString const* folder,
                                        CQZGI18NString const* file,
                                        BINVERSIONINFO const* minVersion) {
    WritePair(id, [&] {
        if (folder == nullptr || file == nullptr) {
            return;
        }
        char const* folderText = ConvertI18N(*folder, minVersion);
        if (folderText == nullptr && folder->GetLength() != 0) {
            RaiseConversionFailed(id);
        }
        // The folder's text lives in the folder's own buffer; copy it before
        // the file is converted (the two may be one string).
        std::string const folderCopy = folderText != nullptr ? folderText : "";
        char const* fileText = ConvertI18N(*file, minVersion);
        if (fileText == nullptr && file->GetLength() != 0) {
            RaiseConversionFailed(id);
        }
        AppendRaw(folderCopy.data(), folderCopy.size());
        AppendRaw("\\", 1);
        if (fileText != nullptr) {
            AppendRaw(fileText, std::strlen(fileText));
        }
    });
}

void QZVServiceInParms::AddVersionParm(int id, std::int64_t first, std::int64_t second) {
    std::uint64_t const value = ((static_cast<std::uint64_t>(second) & 0xFFFF) << 16) |
                                (static_cast<std::uint64_t>(first) & 0xFFFF);
    AddLongParm(id, static_cast<std::int64_t>(value));
}
