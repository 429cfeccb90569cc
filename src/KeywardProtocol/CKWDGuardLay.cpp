/*
 * Carries the numbers of the guard's question and the verdict of its answer between objects and
 * XML. Each class hands out a table of rows pointing at its own int members, and the field
 * mechanism works through those pointers. A new field therefore needs a member, a key and a row
 * here.
 */
#include "KeywardProtocol/CKWDGuardLay.h"

Stringic const CKWDGuardLayRequest::XML_KEY_THREAD_ID("ThreadId");
Stringic const CKWDGuardLayRequest::XML_KEY_PRELOAD_TYPE("PreloadType");
Stringic const CKWDGuardLayRequest::XML_KEY_FILTERS("Filters");

CKWDGuardLayRequest::CKWDGuardLayRequest() = default;

CKWDGuardLayRequest::CKWDGuardLayRequest(int threadId, int preloadType, int filters)
    : CKWDElementLevel(CKWDMapList()),
      m_threadId(threadId),
      m_preloadType(preloadType),
      m_filters(filters) {}

CKWDGuardLayRequest::~CKWDGuardLayRequest() = default;

Stringic CKWDGuardLayRequest::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_GUARD_LAY_REQUEST;
}

CKWDFields CKWDGuardLayRequest::Fields() {
    return {CKWDField(XML_KEY_THREAD_ID, &m_threadId),
            CKWDField(XML_KEY_PRELOAD_TYPE, &m_preloadType),
            CKWDField(XML_KEY_FILTERS, &m_filters)};
}

Stringic const CKWDGuardLayResponse::XML_KEY_VERDICT("Verdict");

CKWDGuardLayResponse::CKWDGuardLayResponse() = default;

CKWDGuardLayResponse::CKWDGuardLayResponse(EVerdict verdict)
    : CKWDElementLevel(0u), m_verdict(verdict) {}

CKWDGuardLayResponse::~CKWDGuardLayResponse() = default;

Stringic CKWDGuardLayResponse::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_GUARD_LAY_RESPONSE;
}

CKWDGuardLayResponse::EVerdict CKWDGuardLayResponse::GetVerdict() const {
    // The member is a plain int, which a row can point at and a read can fill with other numbers.
    // Only 0 and 1 pass unchanged; a received 7 comes back as VERDICT_UNREAD.
    return m_verdict == VERDICT_LAID || m_verdict == VERDICT_NOT_LAID
               ? static_cast<EVerdict>(m_verdict)
               : VERDICT_UNREAD;
}

CKWDFields CKWDGuardLayResponse::Fields() {
    return {CKWDField(XML_KEY_VERDICT, &m_verdict)};
}
