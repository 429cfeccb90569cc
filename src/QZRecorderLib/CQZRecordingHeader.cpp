#include "QZRecorderLib/CQZRecordingHeader.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "QZRecorderLib/CQZConverter.h"
#include "QZRecorderLib/CQZRecorder.h"
#include "QZRecorderLib/CQZRecorderException.h"
#include "QZRecorderLib/CQZRecorderLogger.h"

namespace {

constexpr char kSourceFile[] = "QZRecorderLib/QZRecorderLib/RecordingHeader";
constexpr size_t kNumberWidth = 12;

std::string Number(uint64_t value) {
    char buffer[32] = {};
    std::snprintf(buffer, sizeof buffer, "%012" PRId64, static_cast<int64_t>(value));
    return buffer;
}

bool AllDigits(std::string const& text, size_t from, size_t count) {
    if (count == 0 || from + count > text.size())
        return false;
    for (size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

}  // namespace

CQZRecordingHeader::CQZRecordingHeader(MuscleString const& sessionName,
                                       MuscleString const& properties, bool encrypted)
    : m_sessionName(sessionName), m_properties(properties), m_encrypted(encrypted) {}

CQZRecordingHeader::~CQZRecordingHeader() = default;

MuscleString CQZRecordingHeader::GetReservedHeaderData() const {
    std::string block = m_encrypted ? ENCRYPTED_MARK : "";
    block.resize(kReservedLength, ' ');
    return MuscleString(block.c_str());
}

std::string CQZRecordingHeader::Serialize() const {
    QZRecorderLog(CQZRecorderLogger::LOG_CATEGORY_TRACE, "STATIC", kSourceFile, __LINE__,
                  "003I [%s] Recording component starting serializing recording header data",
                  m_sessionName.Cstr());
    char const* const separator = CQZRecorder::RECORDER_FIELDS_SEPARATOR;
    MuscleString const reserved = GetReservedHeaderData();
    std::string const a = Number(reserved.Length()) + separator + reserved.Cstr() + separator;
    std::string const b =
        std::string(CQZConverter::IntToString(static_cast<int>(m_properties.Length())).Cstr()) +
        separator;
    std::string const p = m_properties.Cstr();
    std::string out = Number(0) + separator + CQZRecorder::HEADER_TYPE_STR + separator +
                      Number(a.size() + b.size() + p.size()) + separator + a + b + p +
                      CQZRecorder::RECORDER_CRLF;
    QZRecorderLog(CQZRecorderLogger::LOG_CATEGORY_TRACE, "STATIC", kSourceFile, __LINE__,
                  "004I [%s] Recording component ending serializing recording header data",
                  m_sessionName.Cstr());
    return out;
}

void CQZRecordingHeader::Deserialize() {
    QZ_RECORDER_THROW("STATIC", -1, "024E Method [%s] is not implemented", "Deserialize");
}

bool CQZRecordingHeader::ReadHeaderData(std::string const& data, std::string& reserved,
                                        std::string& properties) {
    if (!AllDigits(data, 0, kNumberWidth) || data.size() <= kNumberWidth ||
        data[kNumberWidth] != '|')
        return false;
    uint64_t const reservedLength =
        std::strtoull(data.substr(0, kNumberWidth).c_str(), nullptr, 10);
    size_t at = kNumberWidth + 1;
    if (reservedLength > data.size() - at)
        return false;
    reserved = data.substr(at, reservedLength);
    if (reserved.find_first_of(std::string("|\0", 2)) != std::string::npos)
        return false;
    at += reservedLength;
    if (at >= data.size() || data[at] != '|')
        return false;
    ++at;
    size_t const bar = data.find('|', at);
    if (bar == std::string::npos || bar == at || bar - at > 10 || !AllDigits(data, at, bar - at))
        return false;
    uint64_t const propertiesLength = std::strtoull(data.substr(at, bar - at).c_str(), nullptr, 10);
    at = bar + 1;
    if (propertiesLength != data.size() - at)
        return false;
    properties = data.substr(at);
    return true;
}

bool CQZRecordingHeader::IsEncryptedReserved(std::string const& reserved) {
    size_t const mark = std::strlen(ENCRYPTED_MARK);
    return reserved.size() >= mark && reserved.compare(0, mark, ENCRYPTED_MARK) == 0;
}
