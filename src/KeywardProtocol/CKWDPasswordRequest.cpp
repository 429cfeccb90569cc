#include "KeywardProtocol/CKWDPasswordRequest.h"

#include <strings.h>

#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "KeywardProtocol/CKWDProtocolExceptions.h"

namespace {
constexpr char kUnit[] = "KWDRequest";
}

Stringic const CKWDPasswordRequest::XML_KEY_PASSWORD_REQUEST("PasswordRequest");
Stringic const CKWDPasswordRequest::XML_KEY_REQUIRED_PASSWORD_PROPERTIES("RequiredProps");
Stringic const CKWDPasswordRequest::XML_KEY_REQUIRED_PASSWORD_PROPERTY("Prop");
Stringic const CKWDPasswordRequest::XML_KEY_PASSWORD_QUERY_TYPE("QueryType");
Stringic const CKWDPasswordRequest::XML_KEY_PASSWORD_QUERY("Query");
Stringic const CKWDPasswordRequest::XML_KEY_PASSWORD_LOCK_TIME("LockTime");
Stringic const CKWDPasswordRequest::XML_KEY_REQUEST_REASON("Reason");
Stringic const CKWDPasswordRequest::XML_KEY_FAIL_REQUEST_ON_PASSWORD_CHANGE(
    "FailRequestOnPasswordChange");
Stringic const CKWDPasswordRequest::XML_KEY_PASSWORD_QUERY_FORMAT("QueryFormat");
Stringic const CKWDPasswordRequest::PASSWORD_QUERY_FORMAT_EXACT("exact");
Stringic const CKWDPasswordRequest::PASSWORD_QUERY_FORMAT_REGEXP("regexp");
Stringic const CKWDPasswordRequest::PASSWORD_QUERY_SEPERATOR(";");
Stringic const CKWDPasswordRequest::PASSWORD_QUERY_ASSIGNMENT("=");
Stringic const CKWDPasswordRequest::PASSWORD_QUERY_SAFE_NAME("Safe");
Stringic const CKWDPasswordRequest::PASSWORD_QUERY_FOLDER_NAME("Folder");
Stringic const CKWDPasswordRequest::PASSWORD_QUERY_OBJECT_NAME("Object");

CKWDPasswordRequest::CKWDPasswordRequest() = default;

CKWDPasswordRequest::CKWDPasswordRequest(CKWDMapList descriptors, CKWDStringList requiredProperties,
                                         EPasswordQueryType queryType, Stringic query,
                                         int lockTimeSec, Stringic reason,
                                         EPasswordQueryFormat queryFormat,
                                         bool failOnPasswordChange)
    : CKWDElementLevel(descriptors),
      m_requiredProperties(std::move(requiredProperties)),
      m_queryType(queryType),
      m_query(query),
      m_lockTimeSec(lockTimeSec),
      m_reason(reason),
      m_queryFormat(queryFormat),
      m_failOnPasswordChange(failOnPasswordChange) {}

CKWDPasswordRequest::~CKWDPasswordRequest() = default;

Stringic CKWDPasswordRequest::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_PASSWORD_REQUEST;
}

CKWDFields CKWDPasswordRequest::Fields() {
    using F = CKWDField;
    return {
        F(XML_KEY_REQUIRED_PASSWORD_PROPERTIES, &m_requiredProperties, F::kAll,
          &XML_KEY_REQUIRED_PASSWORD_PROPERTY),
        F(XML_KEY_PASSWORD_QUERY_TYPE, &m_queryType),
        F(XML_KEY_PASSWORD_QUERY, static_cast<MuscleString*>(&m_query)),
        F(XML_KEY_PASSWORD_LOCK_TIME, &m_lockTimeSec),
        F(XML_KEY_REQUEST_REASON, static_cast<MuscleString*>(&m_reason)),
        // Set by name below: it also takes the format names.
        F(XML_KEY_PASSWORD_QUERY_FORMAT, &m_queryFormat, F::kWire | F::kGet),
        F(XML_KEY_FAIL_REQUEST_ON_PASSWORD_CHANGE, &m_failOnPasswordChange),
    };
}

void CKWDPasswordRequest::SetAttribute(Stringic const& name, MuscleString const& value) {
    if (!IsAttrField(name, XML_KEY_PASSWORD_QUERY_FORMAT)) {
        CKWDElementLevel::SetAttribute(name, value);
        return;
    }
    if (strcasecmp(value.Cstr(), PASSWORD_QUERY_FORMAT_EXACT.Cstr()) == 0)
        m_queryFormat = PASSWORD_QUERY_FORMAT_EXACT_VALUE;
    else if (strcasecmp(value.Cstr(), PASSWORD_QUERY_FORMAT_REGEXP.Cstr()) == 0)
        m_queryFormat = PASSWORD_QUERY_FORMAT_REGEXP_VALUE;
    else
        SetIntAttribute(m_queryFormat, name, value);
}

CKWDStringMap CKWDPasswordRequest::ParsePasswordQuery(Stringic const& query) {
    auto invalid = [&] {
        KWD_RAISE(CKWDPasswordQueryInvalidException, kKWDStaticClass, -1, KWD_MSG_502E,
                  query.Cstr());
    };
    std::string_view const text(query.Cstr(), query.Length());
    std::size_t const length = text.size();
    if (text.ends_with(';') && !text.ends_with("\\;"))
        KWD_RAISE(CKWDPasswordQueryInvalidException, kKWDStaticClass, -1, KWD_MSG_503E,
                  query.Cstr());
    CKWDStringMap result;
    std::size_t start = 0;
    for (;;) {
        std::size_t separator = text.find(';', start);
        if (separator == 0)
            invalid();
        while (separator != std::string_view::npos && text[separator - 1] == '\\')
            separator = text.find(';', separator + 1);
        std::size_t const end = separator == std::string_view::npos ? length : separator;
        std::string_view const pair = text.substr(start, end - start);
        std::size_t const assignment = pair.find('=');
        // The last test refuses a query that is one pair with an empty value.
        if (assignment == std::string_view::npos || assignment == 0 || assignment == length - 1)
            invalid();
        // The value with each "\;" read as ";": as it stands where it has
        // none (the most), its key and it made in the map's own node.
        std::string_view value = pair.substr(assignment + 1);
        std::string unescaped;
        if (value.find("\\;") != std::string_view::npos) {
            unescaped.reserve(value.size());
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';')
                    ++i;
                unescaped += value[i];
            }
            value = unescaped;
        }
        if (!result
                 .emplace(std::piecewise_construct,
                          std::forward_as_tuple(pair.data(), static_cast<unsigned>(assignment)),
                          std::forward_as_tuple(value.data(), static_cast<unsigned>(value.size())))
                 .second)
            invalid();
        if (end == length)
            return result;
        start = end + 1;
    }
}
