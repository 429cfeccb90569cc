#pragma once
// The command guard's question to the daemon after it laid an approved
// program's rules on a thread, and the daemon's answer: whether the
// thread's seccomp filter chain, read by the daemon from outside the
// process, holds the guard's filter of the preload type as its newest in a
// chain of the filters counted.
//
// XML: "GuardLayRequest" inside "RequestBase", holding "ThreadId" (the
// laying thread as its own pid namespace numbers it), "PreloadType" and
// "Filters"; "GuardLayResponse" inside "ResponseBase", holding "Verdict"
// (EVerdict). Attributes of the same names; other names go to the bases.
//
// The thread only picks which thread of the caller is read: the caller is
// the process the daemon finds holding the connection, never one the
// request names. Not synchronised.

#include "KeywardProtocol/CKWDRequestBase.h"
#include "KeywardProtocol/CKWDResponseBase.h"

class CKWDGuardLayRequest : public CKWDElementLevel<CKWDGuardLayRequest, CKWDRequestBase> {
public:
    CKWDGuardLayRequest();
    CKWDGuardLayRequest(int threadId, int preloadType, int filters);
    CKWDGuardLayRequest(CKWDGuardLayRequest const&) = default;
    CKWDGuardLayRequest& operator=(CKWDGuardLayRequest const&) = default;
    ~CKWDGuardLayRequest() override;

    Stringic GetMessageElementType() const override;
    CKWDRequestBase* Clone() const override { return new CKWDGuardLayRequest(*this); }

    int GetThreadId() const { return m_threadId; }
    int GetPreloadType() const { return m_preloadType; }
    int GetFilters() const { return m_filters; }

    static Stringic const XML_KEY_THREAD_ID;     // "ThreadId"
    static Stringic const XML_KEY_PRELOAD_TYPE;  // "PreloadType"
    static Stringic const XML_KEY_FILTERS;       // "Filters"

    static Stringic const& LevelNodeName() { return MESSAGE_ELEMENT_TYPE_GUARD_LAY_REQUEST; }

protected:
    friend class CKWDElementLevel<CKWDGuardLayRequest, CKWDRequestBase>;
    CKWDFields Fields();

private:
    int m_threadId = 0;
    int m_preloadType = 0;
    int m_filters = 0;
};

class CKWDGuardLayResponse : public CKWDElementLevel<CKWDGuardLayResponse, CKWDResponseBase> {
public:
    // What the daemon read; any other number received reads as kUnread.
    enum EVerdict : int {
        VERDICT_LAID = 0,      // the guard's filter is the thread's newest, counted as asked
        VERDICT_NOT_LAID = 1,  // it is not, the count differs, or the thread is not the caller's
        VERDICT_UNREAD = 2,    // the daemon cannot read filter chains here
    };

    CKWDGuardLayResponse();
    explicit CKWDGuardLayResponse(EVerdict verdict);
    CKWDGuardLayResponse(CKWDGuardLayResponse const&) = default;
    CKWDGuardLayResponse& operator=(CKWDGuardLayResponse const&) = default;
    ~CKWDGuardLayResponse() override;

    Stringic GetMessageElementType() const override;
    CKWDResponseBase* Clone() const override { return new CKWDGuardLayResponse(*this); }

    EVerdict GetVerdict() const;

    static Stringic const XML_KEY_VERDICT;  // "Verdict"

    static Stringic const& LevelNodeName() { return MESSAGE_ELEMENT_TYPE_GUARD_LAY_RESPONSE; }

protected:
    friend class CKWDElementLevel<CKWDGuardLayResponse, CKWDResponseBase>;
    CKWDFields Fields();

private:
    int m_verdict = VERDICT_UNREAD;
};
