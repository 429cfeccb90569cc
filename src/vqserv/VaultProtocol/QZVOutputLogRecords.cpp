#include "vqserv/VaultProtocol/QZVOutputLogRecords.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "vqserv/VaultProtocol/QZVOutputRecordKinds.h"

using namespace qzv_kinds;

namespace {

constexpr QZVOutputFieldRow kLogSumOutputRows[] = {
    QZVField<Number<std::int64_t, &VERSION_3_51>>("i64RecordId"),
    QZVField<Number<std::int64_t, &VERSION_3_51>>("i64IssuerUserId"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("Time"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("TsMsgCode"),
    QZVField<Text<4000, &VERSION_6_00>>("TsMsgData"),
    QZVFormOf<TextForm<501, &VERSION_4_60>>("TsMsgData500", "TsMsgData"),
    QZVFormOf<TextFixedForm<501, &VERSION_3_50>>("TsMsgData350", "TsMsgData"),
    QZVField<Numbers<std::int64_t, 5, &VERSION_3_51>>("i64RelatedObjectIdVec"),
    QZVField<Text<11, &VERSION_6_00>>("ClientId"),
    QZVFormOf<TextForm<11, &VERSION_5_00>>("ClientId500", "ClientId"),
    QZVFormOf<TextFixedForm<11, &VERSION_4_50>>("ClientId450", "ClientId"),
    QZVField<Number<std::int32_t, &VERSION_4_60>>("ExternalLogOperationTime"),
    QZVField<Number<std::int32_t, &VERSION_4_60>>("iOptions"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("iUserTypeId"),
    QZVField<Text<21, &VERSION_6_00>>("UserTypeName"),
    QZVFormOf<TextForm<21, &VERSION_5_00>>("UserTypeName500", "UserTypeName"),
    QZVField<Text<37, &VERSION_7_00>>("ExternalIdentifier"),
};
constexpr std::span<QZVOutputFieldRow const> kLogSumOutputParts[] = {kLogSumOutputRows};

constexpr std::size_t kTextBuffer = 4000;
constexpr std::size_t kKeptValue = 28;
constexpr std::size_t kPatternLimit = 260;

bool IsOneOf(std::int64_t code, std::initializer_list<int> codes) {
    for (int c : codes) {
        if (code == c) {
            return true;
        }
    }
    return false;
}

// For the actions given, the text in the code page ends at the first
// `item` (its separator becomes the end of the text); the text is set from
// the code page either way.
void CutAtItem(CQZGI18NString& text, std::int64_t code, std::initializer_list<int> codes,
               char const* item) {
    std::array<char, kTextBuffer> buffer{};
    text.GetAscii(buffer.data(), static_cast<int>(buffer.size()), true);
    if (IsOneOf(code, codes)) {
        if (char* at = std::strstr(buffer.data(), item)) {
            *at = 0;
        }
    }
    text.SetAscii(buffer.data(), -2);
}

void AdaptLogTextForOldPeers(QZVOutputRecordBase& record, BINVERSIONINFO const* peer,
                             char* buffer) {
    if (buffer != nullptr) {
        return;
    }
    CQZGI18NString& text = *record.FindField("TsMsgData")->GetI18NValue();
    if (BinVersionIsLess(peer, &VERSION_7_21) != 0 &&
        IsOneOf(record.GetNumber("TsMsgCode"), {105, 106, 107})) {
        int const at = text.Find(CQZGI18NString(I18N_ENCODING_UTF8, "/N="));
        if (at >= 0) {
            text.Truncate(at);
        }
    }
    if (BinVersionIsLess(peer, &VERSION_5_00) != 0) {
        if (record.GetNumber("TsMsgCode") > 299) {
            record.SetNumber("TsMsgCode", 299);
        }
        std::array<char, kTextBuffer> a{};
        std::array<char, kTextBuffer> b{};
        text.GetAscii(a.data(), static_cast<int>(a.size()), true);
        char const* separator = (record.GetNumber("iOptions") & 1) != 0 ? "\x1E" : "/";
        LogSumOutputNG::ShortenTagValues(a.data(), separator, "U=", b.data(), b.size());
        std::memcpy(a.data(), b.data(), a.size());
        LogSumOutputNG::ShortenTagValues(a.data(), separator, "Ur=", b.data(), b.size());
        text.SetAscii(b.data(), -2);
    }
    std::int64_t const code = record.GetNumber("TsMsgCode");
    if (BinVersionIsLess(peer, &VERSION_4_00) != 0) {
        CutAtItem(text, code, {51, 99, 295}, "/N=");
    }
    if (BinVersionIsLess(peer, &VERSION_3_51) != 0) {
        CutAtItem(text, code, {51, 98, 99, 295, 296}, "/I=");
    }
}

}  // namespace

QZVOutputRecordTable const kLogSumOutputTable{kLogSumOutputParts, &AdaptLogTextForOldPeers};

int LogSumOutputNG::ShortenTagValues(char const* text, char const* separator, char const* tag,
                                     char* out, std::size_t outSize) {
    if (outSize == 0) {
        return 0;
    }
    std::string const pattern = (std::string(separator) + tag).substr(0, kPatternLimit);
    std::size_t const separatorLength = std::strlen(separator);
    std::size_t const tagLength = std::strlen(tag);
    std::string result;
    std::size_t copied = 0;
    char const* occurrence =
        std::strncmp(text, tag, tagLength) == 0 ? text : std::strstr(text, pattern.c_str());
    while (occurrence != nullptr) {
        std::size_t const at = static_cast<std::size_t>(occurrence - text);
        result.append(text + copied, at - copied);
        std::size_t value = at;
        if (at == 0 && std::strncmp(text, tag, tagLength) == 0) {
            result.append(tag);
            value += tagLength;
        } else {
            result.append(pattern);
            value += pattern.size();
        }
        char const* next = separatorLength == 0 ? nullptr : std::strstr(text + value, separator);
        if (next == nullptr) {
            result.append(text + value, std::min(std::strlen(text + value), kKeptValue));
            copied = std::strlen(text);
            break;
        }
        std::size_t const end = static_cast<std::size_t>(next - text);
        result.append(text + value, std::min(end - value, kKeptValue));
        copied = end;
        occurrence = std::strstr(next, pattern.c_str());
    }
    if (occurrence == nullptr && copied < std::strlen(text)) {
        result.append(text + copied);
    }
    std::size_t const kept = std::min(result.size(), outSize - 1);
    std::memcpy(out, result.data(), kept);
    out[kept] = 0;
    return 0;
}
