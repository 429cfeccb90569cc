#pragma once
// CQZSVQSVCwithServerReply: the base of every service object whose answer
// carries records. Its output collector receives the answer of the wire
// call (the host forms and their item table); the derived class reads it in
// ProcessOutput. The collector is emptied before every pass, so a repeated
// pass never leaves the previous pass's answer behind, and freed with the
// object.
//
// Without a bound wire function the object sends a request prepared by its
// parameters (m_pRequestText with m_uRequestParmCount pairs) through
// SendOwnRequest, which the two classes of that kind override.
//
// Ownership, threads and failures: as CQZSVQSVC.

#include <string>

#include "Nimbet/NimbetServer/CQZSVQSVC.h"

class QZVServiceInParms;

class CQZSVQSVCwithServerReply : public CQZSVQSVC {
public:
    CQZSVQSVCwithServerReply(IQZSServiceCallContext* manager, MuscleString const& safeName);
    ~CQZSVQSVCwithServerReply() override;

    // 0: derived classes read the collector.
    long ProcessOutput() override { return 0; }
    // Sends the prepared request: -1 with "Internal Error (3604)" in the
    // connection block when there is none, -1 when its separators do not
    // match its pair count (the check's text), else SendOwnRequest's 0 or -1.
    int RunOwnRequest() override;
    // Hands the collector to the instance's one-shot output callback (taken
    // and cleared); its result, 0 without one.
    long PassOutputToCallback() override;
    void BeginPass() override;
    // Slot 9: sends the prepared request; -1 here.
    virtual int SendOwnRequest() { return -1; }

    UITSOutput const& GetOutputCollector() const { return m_OutputCollector; }

protected:
    // Keeps a copy of the request text that `request` holds (and its pair
    // count) as the request RunOwnRequest checks and SendKeptRequest sends.
    void KeepOwnRequest(QZVServiceInParms& request);
    // The kept request through the transport under `transaction`, the answer
    // into the output collector: 0 or -1.
    int SendKeptRequest(long transaction);

    UITSOutput m_OutputCollector{};

private:
    std::string m_OwnRequest;
};
