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
// SendRequest, which the two classes of that kind override.
//
// Ownership, threads and failures: as CQZSVQSVC.

#include "Nimbet/NimbetServer/CQZSVQSVC.h"

class CQZSVQSVCwithServerReply : public CQZSVQSVC {
public:
    CQZSVQSVCwithServerReply(IQZSServiceCallContext* manager, MuscleString const& safeName);
    ~CQZSVQSVCwithServerReply() override;

    // 0: derived classes read the collector.
    long ProcessOutput() override { return 0; }
    // Sends the prepared request: -1 with "Internal Error (3604)" in the
    // connection block when there is none, -1 when its separators do not
    // match its pair count (the check's text), else SendRequest's 0 or -1.
    int ExecuteRequest() override;
    // Hands the collector to the instance's one-shot output callback (taken
    // and cleared); its result, 0 without one.
    long OnRunSucceeded() override;
    void BeginPass() override;
    // Slot 9: sends the prepared request; -1 here.
    virtual int SendRequest() { return -1; }

    UITSOutput const& GetOutputCollector() const { return m_OutputCollector; }

protected:
    UITSOutput m_OutputCollector{};
};
