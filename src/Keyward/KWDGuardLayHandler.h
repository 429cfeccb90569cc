#pragma once
// The handler of "GuardLayRequest": the command guard asks, after it laid
// an approved program's rules on a thread and before the program starts,
// whether that thread holds the guard's filter. The caller is the process
// the kernel shows holding the connection's client socket, pinned before
// anything is read (QZSocketPeerProcess) and confirmed after the reading;
// the thread the request names is read only as one of that process's
// threads (QZGuardLay::Judge reads the pinned process's threads alone).
// The answer is "GuardLayResponse" with the verdict: laid, not laid
// (386W on the console: the thread's chain is not what the guard lays, or
// another process steers the caller, as the password requests' caller
// check judges it: a tracer of any of its threads, or a seccomp filter that
// can answer its calls by user notification, KWDRefuseSteered), or
// unread (the chain cannot be read on this host; the trace says why).
//
// Whether this daemon reads chains at all is told at its start (the marker
// of KWDEntry.h): the guard decides by that, not by an answer.
//
// One handler per request (CreateHandler of the registered prototype).
// Failure: 385E (CKWDKeywardRequestNotValidException) when the caller is
// not identified, or not confirmed after the reading.

#include "Keyward/CKWDBaseRequestHandler.h"
#include "KeywardProtocol/KWDRequestTypes.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class KWDGuardLayHandler : public CKWDBaseRequestHandler {
public:
    KWDGuardLayHandler() = default;
    explicit KWDGuardLayHandler(CKWDRequestBase* request);
    ~KWDGuardLayHandler() override;

    Stringic GetServiceName() override;
    IServiceHandler* CreateHandler(CKWDRequestBase* request, int protocolVersion) override;

protected:
    void PrepareRequest() override;
    void ProcessRequest() override;
    CKWDResponseBase* CreateResponse() override;

private:
    KWDGuardLayRow::Answer::EVerdict m_verdict = KWDGuardLayRow::Answer::VERDICT_NOT_LAID;
};
