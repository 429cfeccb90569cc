#pragma once
// CQZSVQSVC: one call of one Vault service made for one session instance,
// and its executor.
//
// The session transactions manager (through IQZSServiceCallContext) creates
// one object of a class derived from CQZSVQSVC per call, runs it (Run), lets
// it turn the answer into the caller's result structures (ProcessOutput or,
// record by record, FinalizeOneItem) and destroys it; inside a bundle the
// session instance keeps the object until the bundle has been executed.
//
// Run takes the session's pooled sockets, installs the thread's
// user-interface callbacks, calls the bound wire function (VQSVC<Service>),
// logs the call and its duration, classifies a failure, gives the sockets
// back (closing them after a communication error), turns the connection
// block's error text into the thread's error stack and runs the call again:
// once with fresh sockets after a communication error, and once per kind of
// failure after a successful recovery of the manager. An answer that did not
// unseal (CQZSErrorClassification::IsUnsealFailure) is recovered by a new
// logon of the session, as a communication error is, never by fresh
// sockets alone. At most four passes.
//
// Results: 0; the negative number of the message pushed on the calling
// thread's error stack (CQZGError), which then holds the entries that
// explain the failure; -1; or a value the wire function returned. A wire
// result of 1 (a call that found nothing: the details of a file that is not
// there) stays 1, with nothing pushed and nothing recovered, except for the
// four backup services, whose 1 carries the Vault's text and is reported as
// a failure.
//
// Ownership: the object owns its copies of the caller's input; the caller's
// result structures stay the caller's (the objects only append to them).
// Threads: an object is created, run, read and destroyed by one thread; the
// current call and the RADIUS challenge buffer are per thread. Exceptions:
// Run lets only allocation failures and programming errors out (the
// Unicode layer's exceptions of a wire call become its result).

#include <cstdint>

#include "MultiPlatClient/ServiceCallTypes.h"
#include "MultiPlatClient/UICallbacks.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"

class CQZSCommServerBlock;
class CQZSFileEncryptionTable;
class IQZSServiceCallContext;
struct SQZGBundleParms;

// The 9-character message code at the start of an error text ("OWB..." and
// "GXFMT..." texts), "QZSTM000S" for any other text; 0 and an empty code for
// an empty text. `code` (null, or at least 10 bytes) receives the code.
// Returns the message registry's number of the code.
long ExtractMessageCode(char const* text, char* code);

// Puts the connection block's error text on the thread's error stack at
// level "OWB" with the code ExtractMessageCode finds in it (written to the
// log unless `ignored`), then QZSTM003E without logging. Returns the code's
// number, or -1 when the block holds no text (only QZSTM003E is pushed then).
long ReportCommBlockErrorToStack(Comm_server_block* block, bool ignored);

class CQZSVQSVC {
public:
    // The type-erased wire function: the call information and the input
    // record (Wire<> binds a typed VQSVC<Service>).
    using WireFunction = int (*)(VQSVCInfoSTC* info, void* input);
    template <class TInput, int (*TCall)(VQSVCInfoSTC*, TInput*)>
    static int WireOf(VQSVCInfoSTC* info, void* input) {
        return TCall(info, static_cast<TInput*>(input));
    }

    CQZSVQSVC(IQZSServiceCallContext* manager, MuscleString const& safeName);
    CQZSVQSVC(CQZSVQSVC const&) = delete;
    CQZSVQSVC& operator=(CQZSVQSVC const&) = delete;
    virtual ~CQZSVQSVC();

    // Slot 2: turns the answer into the caller's result; the call's code or
    // the number of a failure to read it.
    virtual long ProcessOutput() = 0;
    // Slot 3: runs the call when no wire function is bound; -1 here.
    virtual int RunOwnRequest() { return -1; }
    // Slot 4: takes one answer record of `length` bytes as it arrives (the
    // index of the request in a bundle, 0 outside one; record type -1 and no
    // record at the end of an answer). 1: not taken (the records stay for
    // ProcessOutput); 0: the object takes the records itself.
    virtual int FinalizeOneItem(unsigned index, int type, char const* record, std::int64_t length);
    // Slot 5: writes a successful call's answer into the metadata caches;
    // -1 here (nothing done), 0 in every class that does.
    virtual long UpdateMetaDataCache(int index);
    // Slot 6: a text Run logs before the call.
    virtual MuscleString GetRunLogText() const { return MuscleString(); }
    // Slot 7: the answer is one file record.
    virtual bool HasFilesListOutput() const { return false; }
    // Slot 8: called by the manager after Run returned 0.
    virtual long PassOutputToCallback() { return 0; }
    // True for a call after whose success the connection's control socket
    // stays with the connection block (it has become a tunnel); the data
    // socket still goes back to the pool.
    virtual bool KeepsControlSocket() const { return false; }
    // Called by Run before each pass and after it with the pass's outcome:
    // what a pass delivered record by record is kept for the result only
    // when the pass succeeded, so a repeated pass adds nothing twice. EndPass
    // returns 0, or the code of a record of the successful pass that could
    // not be read (its error already on the stack), which ends the run with
    // that code.
    virtual void BeginPass() {}
    virtual long EndPass(bool /*succeeded*/) { return 0; }
    // True for calls that the manager's automatic opening of Safes leaves
    // alone.
    virtual bool IsSafeOpenNotNeeded() const;
    // A logon over another instance's connection (the impersonation calls):
    // that instance's communication block, whose pooled connections the run
    // takes in place of the own ones; null for every other call.
    virtual CQZSCommServerBlock* GetImpersonatorServerBlock() const { return nullptr; }
    // Before an impersonation call is repeated after the impersonator logged
    // on again (which replaced its connection's seal).
    virtual void RefreshImpersonatorSeal() {}

    long Run();

    Stringic const& GetSafeName() const { return m_SafeName; }
    // The texts of the call's log context, in the order the log writer takes
    // them: the session's user, its Vault, the Safe (GetSafeName) and the
    // session instance.
    Stringic const& GetLogSessionTextI18N() const;
    Stringic const& GetLogSessionText() const;
    Stringic const& GetLogInstanceText() const;
    // Seals the session state back into the session when `flag` is set (the
    // pre-call copy asked for it) and clears the flag, so one copy is saved
    // at most once: the save's result, 0 when nothing was to be saved.
    long SaveSessionStateIfFlagged(bool& flag);
    MuscleString const& GetServiceName() const { return m_ServiceName; }
    long GetRc() const { return m_Rc; }
    IQZSServiceCallContext* GetManager() const { return m_pSessionTransactionsMgr; }
    WireFunction GetWireFunction() const { return m_pfnService; }
    // The update sequence number the transport left with the answer.
    std::uint32_t GetMDCStamp() const {
        return static_cast<std::uint32_t>(m_CallInfo.lAnswerValue);
    }
    // The connection block's error texts into the thread's error stack.
    long ReportCommBlockError(bool ignored);

    // The call Run executes on the calling thread (null outside a run).
    static void SetCurrentCall(CQZSVQSVC* call);
    static CQZSVQSVC* GetCurrentCall();
    // The transport's item callback (UIOutputFinalizeOneItem) while a call
    // runs: hands each record to the thread's current call (inside a bundle
    // to the kept call of the request index) when the instance delivers
    // answers record by record; 1 otherwise.
    static int StaticFinalizeOneItem(unsigned index, int type, char const* record, long length,
                                     UIContext* context);
    // The process-wide table of Vault-to-Vault retrievals.
    static CQZSFileEncryptionTable& GetFilesEncryptionInfo();
    // The calling thread's RADIUS challenge buffer (null: none): the password
    // logon sets it before it logs on; the RADIUS callback fills it.
    static void SetRadiusChallengeBuffer(RADIUS_CHALLENGE* buffer);
    static RADIUS_CHALLENGE* GetRadiusChallengeBuffer();
    // The client layer's thread stops using the library: its copy of the
    // transport's callback table goes.
    static void ReleaseThreadData();

protected:
    // Fills m_CallInfo for `input` (zeroed first, size, block, context,
    // client identity) with the bundle condition of `bundle`: the generated
    // members copy it whole, the hand-written ones only its mapped kind
    // (`kindOnly`).
    void PrepareCallInfo(void* input, SQZGBundleParms const* bundle, bool kindOnly);
    // Binds a typed wire function under "VQSVC" + `service`.
    template <class TInput, int (*TCall)(VQSVCInfoSTC*, TInput*)>
    void BindWire(char const* service, TInput* input) {
        m_pfnService = &WireOf<TInput, TCall>;
        m_pInputRecord = input;
        m_ServiceName = "VQSVC";
        m_ServiceName += MuscleString(service);
    }
    // The Vault's protocol version kept in the connection block.
    BINVERSIONINFO const* VaultVersion() const;
    // The request time-out of this exchange in seconds, which the transport
    // reads for WaitForNotification only (0 or less: its 30 seconds).
    void SetWaitForNotificationTimeout(std::int32_t seconds) {
        m_UIContext.iNotificationWait = seconds;
    }
    // Runs `read` (0, or a code of its own); a protocol or Unicode exception
    // out of it becomes the call's code and an external error of level "QZVO"
    // on the thread's error stack, written to the log. Returns that code.
    template <class TRead>
    long ReadGuarded(TRead&& read) {
        long const code = CatchReadFailure(read);
        if (code != 0)
            m_Rc = code;
        return code;
    }
    // The same without touching the call's code (records taken while the
    // answer arrives, whose failure EndPass reports).
    template <class TRead>
    long CatchReadFailure(TRead&& read) {
        try {
            return read();
        } catch (QZVaultProtocolBaseException const& e) {
            return PushReadFailure(e);
        } catch (CQZGI18NBaseException const& e) {
            return PushReadFailure(e);
        }
    }

    // A line of the call's log context: `format` with its arguments, or the
    // catalogue text of message `code` with its arguments.
    void LogLine(unsigned long category, char const* format, ...) const
        __attribute__((format(printf, 3, 4)));
    void LogCatalogue(unsigned long category, char const* code, ...) const;

    IQZSServiceCallContext* m_pSessionTransactionsMgr;  // not owned
    Stringic m_SafeName;
    VQSVCInfoSTC m_CallInfo{};
    WireFunction m_pfnService = nullptr;
    void* m_pInputRecord = nullptr;
    char const* m_pRequestText = nullptr;  // owned by the caller's parameters
    std::uint32_t m_uRequestParmCount = 0;
    long m_Rc = 0;
    MuscleString m_ServiceName;
    UIContext m_UIContext{};
    Comm_server_block* m_pCommBlock;  // the instance's, not owned

private:
    long PushReadFailure(CQZGElaboratedComponentException const& failure);
    struct RunState;
    // One pass's steps (CQZSVQSVC.cpp).
    struct Pass;
    bool RunPass(RunState& state, long& result);
    void PrepareLog(int line) const;

    bool m_bCounted = false;  // counted in the manager's live objects
};
