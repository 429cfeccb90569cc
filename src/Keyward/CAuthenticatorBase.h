#pragma once
// Decides whether the process at the other end of a request's connection is
// the application the request names: it reads the application's
// requirements from its metadata, gathers what is found about the caller
// for each required type (the derived authenticators say from where), and
// compares the two.
//
// Paths and hashes come only from the verified calling process: the process
// is found from the kernel (KWDCallerCheck). A call stack the request
// carries counts only with a level 0 frame whose file is the process's own
// image (the same device and inode as /proc/<pid>/exe opened here); other
// frames may name only files that process maps. For a kind of file
// paths (KWDKindValues) the level 0 path is the one value of the process
// itself, the others are inheritable; for a kind of file hashes the
// element holds the hash of the image opened through
// /proc/<pid>/exe and beside it those of the other frames' files (all must
// match). The daemon hashes each file itself (regular files, no link
// followed, whole, given up once the caller has ended or the request's
// time is up), whatever hash the frame brings. An executable path the
// request merely claims is never taken: a found element that is not
// complete counts as missing.
//
// Use: construct, Authenticate, CheckRequirements, destroy; one request, one
// thread, no locks. Nothing outlives the request.
//
// Failure of Authenticate: CKWDKeywardUnauthorizedScript,
// CKWDKeywardProcessEventsLost (335E, a caller above whom the daemon lost
// process events), CKWDKeywardFailedToObtainCertificateSN (330E, a
// required client certificate serial that a relay did not forward) and
// QZPeerProcessSearchTimedOut (339E, a caller without a lock holder not
// found among its user's processes by the request's deadline) pass as they
// are;
// every other CQZGException becomes CKWDAppAuthenticationFailure ("087E
// Application authentication failure", codes -1 and -1), also when the
// request has no "AppID" descriptor, with the finding (Finding: the
// application <id> and the reason) that the request's audit writes as
// "087E Application authentication failure for Application <id>
// (<reason>)"; when the daemon ran short of descriptors meanwhile, the
// internal error 001E (41) with the finding of the 001E line.
// CheckRequirements first confirms the caller (ConfirmRequestingProcess of
// KWDCallerCheck: the identified process still holds the connection's
// socket close-on-exec, carries no injected code; where the OS user was
// found from the caller, a user the OS-user requirement names has its own
// files pass in its processes).
// Failure of CheckRequirements: the same exception and finding, with the
// reason (the confirmation's text, 001E diagnostic 21 for a required type
// without a complete found element, the 133E or 308E text of a mismatch)
// in the finding only.

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Keyward/CKWDAuthDescriptors.h"
#include "Keyward/CKWDAuthRequirements.h"
#include "Keyward/KWDAuditWriter.h"
#include "Keyward/KWDCaller.h"
#include "Keyward/KWDCallerCheck.h"

class CKWDOMObjectApp;
class CKWDRequestBase;

KWD_DECLARE_AUTH_EXCEPTION(CKWDAppAuthenticationFailure);
// A call stack without a level 0 frame of the calling process's image, or
// with a frame naming a file that the process does not map.
KWD_DECLARE_AUTH_EXCEPTION(CKWDKeywardUnverifiedCallStack);

class CAuthenticatorBase {
public:
    // Metadata texts whose requirements are kept (CreateApplicationRequirements).
    static constexpr size_t kKeptRequirements = 256;

    CAuthenticatorBase() = default;
    virtual ~CAuthenticatorBase();
    CAuthenticatorBase(CAuthenticatorBase const&) = delete;
    CAuthenticatorBase& operator=(CAuthenticatorBase const&) = delete;

    void Authenticate(CKWDRequestBase& request, CKWDOMObjectApp const& application);
    void CheckRequirements();

    CKWDAuthDescriptors* GetDescriptors() const { return m_pAuthDescriptors.get(); }
    // Who asked, for the audit (KWDCaller.h): after CheckRequirements what
    // was established of the caller before it was confirmed; after a
    // refusal what had been found by then; nothing before Authenticate.
    std::optional<KWDCaller> Caller();
    // Why the caller was refused, after a refusal (KWDAuditWriter.h: the
    // audit writes it to the console within the caller's bound); nothing
    // before.
    std::optional<KWDCheckFinding> Finding() const { return m_finding; }
    CKWDAuthRequirements const* GetRequirements() const { return m_pAuthRequirements.get(); }

protected:
    // One element per required type.
    virtual void PopulateAuthDescriptors(CKWDRequestBase& request) = 0;
    // For a kind of file paths or hashes (`kind`, the kind of `type` as
    // its requirement holds it), the element the request's call stack gives
    // (complete), or for the client library its claimed executable path
    // (incomplete); nothing for other kinds.
    virtual void GetAuthElementFromRequest(CKWDRequestBase& request, Stringic const& type,
                                           KWDRequirementKind const& kind);
    virtual void CreateRequestAuthDescriptors(CKWDRequestBase& request);

    // New descriptors: the first of `appIds`, the request's socket, port
    // and SDK type; no process yet.
    void StartDescriptors(CKWDRequestBase const& request, std::list<Stringic> const& appIds);
    // The requirements the application's metadata states. A metadata text
    // loaded before is not parsed again: its requirements are kept by the
    // text (at most kKeptRequirements texts, the oldest set going first),
    // so a changed metadata text is loaded anew. A text that fails to load
    // is not kept.
    void CreateApplicationRequirements(CKWDOMObjectApp const& application);
    // The type's element from the calling process, up to the levels its
    // kind asks, unless a complete one is there; a claimed (incomplete)
    // element is dropped.
    void InvestigateAuthElement(Stringic const& type, KWDRequirementKind const& kind);
    // The found element of `type` (of `kind`) from what a relay forwarded:
    // the values of its remote descriptor, of the class its kind's values
    // are, every one to be permitted where the relay passes them so
    // (`relayed`, KWDKindRelay::kEach); complete.
    static std::unique_ptr<CKWDAuthElement> RelayedElement(Stringic const& type,
                                                           KWDRequirementKind const& kind,
                                                           KWDKindRelay relayed,
                                                           std::list<Stringic> const& values);
    // Values of the element's class holding `texts`, added to it.
    static void AddRelayedValues(CKWDAuthElement& element, std::list<Stringic> const& texts);
    // The calling process (found once per request): the client of the
    // connection, or for the command-line client (the installed one only)
    // its parent, when the parent's program was in place before the client
    // was forked (KWDAncestry.h); refused otherwise. Once found, the
    // question of its code goes to a reader (AskRequestingProcessCode).
    int CallingProcess();

    std::unique_ptr<CKWDAuthDescriptors> m_pAuthDescriptors;
    // Shared with other requests of an application with the same metadata.
    std::shared_ptr<CKWDAuthRequirements const> m_pAuthRequirements;

private:
    // Keeps the finding (the reason) and raises CKWDAppAuthenticationFailure,
    // or the internal error 001E (41) when the daemon ran short of
    // descriptors while it read the caller.
    [[noreturn]] void Refuse(CQZGException const& reason);

    std::string m_appIdForLog;
    // The steps (child, parent) above the command-line client that
    // CallingProcess took, confirmed once the facts are read.
    std::vector<std::pair<int, int>> m_countedSteps;
    // Whether the element of the kind that names the caller's user
    // (KWDRequirementKind::namesOwnUser) was found from the calling process
    // itself (not forwarded by a relay): its requirement then names the
    // caller's own user, whose files the confirmation lets pass.
    bool m_osUserOfCaller = false;
    // Taken by CheckRequirements before the confirmation covers it.
    std::optional<KWDCaller> m_caller;
    std::optional<KWDCheckFinding> m_finding;
};
