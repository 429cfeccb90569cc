#include "QZCache/QZCacheRecordText.h"

#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZCacheLogger.h"

namespace {

constexpr char kUnit[] = "QZCache/QZCacheRecordText";
constexpr char kEscaped[] = "\\;=|";

}  // namespace

bool QZRecordValueIsStorable(std::string_view value) {
    return value.find_first_of(std::string_view("\x1F\x1E\0", 3)) == std::string_view::npos;
}

CQZRecordWriter::CQZRecordWriter(std::string className, std::string identifier)
    : m_className(std::move(className)), m_identifier(std::move(identifier)) {}

void CQZRecordWriter::Check(char const* element, std::string_view value) const {
    if (QZRecordValueIsStorable(value))
        return;
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE | CQZCacheLogger::LOG_CATEGORY_ERRORS,
                          m_className, kUnit, __LINE__,
                          "036E Value of element [%s] of object [%s] holds a record separator; "
                          "the object is not cached.",
                          element, m_identifier.c_str());
    QZ_CACHE_RAISE(OMSerializeDataException, m_className, QZ_CACHE_MSG_028E);
}

CQZRecordWriter& CQZRecordWriter::Keyed(char const* key, std::string_view value) {
    Check(key, value);
    if (!m_first)
        m_text += kQZRecordElementSeparator;
    m_first = false;
    m_text += key;
    m_text += value;
    return *this;
}

CQZRecordWriter& CQZRecordWriter::Bare(std::string_view value) {
    return Keyed("", value);
}

CQZRecordWriter& CQZRecordWriter::Terminate() {
    m_text += kQZRecordElementSeparator;
    return *this;
}

CQZRecordReader::CQZRecordReader(std::string_view record, std::string className)
    : m_record(record), m_className(std::move(className)) {}

void CQZRecordReader::Refuse(int line) const {
    QZCacheRaise<OMDeserializeDataException>("OMDeserializeDataException", m_className,
                                             StFormatMsg(QZ_CACHE_MSG_027E), kUnit, line);
}

std::string_view CQZRecordReader::Next() {
    if (m_next == std::string_view::npos)
        Refuse(__LINE__);
    size_t const end = m_record.find(kQZRecordElementSeparator, m_next);
    std::string_view const element = m_record.substr(
        m_next, end == std::string_view::npos ? std::string_view::npos : end - m_next);
    m_next = end == std::string_view::npos ? std::string_view::npos : end + 1;
    // A value that the writer would refuse is refused here too: a record
    // read in must be one that can be written out again.
    if (!QZRecordValueIsStorable(element))
        Refuse(__LINE__);
    return element;
}

std::string CQZRecordReader::Keyed(char const* key) {
    std::string_view const element = Next();
    std::string_view const expected(key);
    if (element.substr(0, expected.size()) != expected)
        Refuse(__LINE__);
    return std::string(element.substr(expected.size()));
}

std::string CQZRecordReader::Bare() {
    return std::string(Next());
}

void QZRecordEscape(std::string_view text, std::string& out) {
    for (char c : text) {
        if (std::string_view(kEscaped).find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
}

bool QZRecordSplitPairs(std::string_view text, char terminator,
                        std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string name;
    std::string value;
    bool inValue = false;
    auto finish = [&] {
        if (!name.empty() || inValue)
            pairs.emplace_back(std::move(name), std::move(value));
        name.clear();
        value.clear();
        inValue = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            if (++i == text.size())
                return false;
            (inValue ? value : name) += text[i];
        } else if (c == terminator) {
            finish();
        } else if (c == '=' && !inValue) {
            inValue = true;
        } else {
            (inValue ? value : name) += c;
        }
    }
    finish();
    return true;
}
