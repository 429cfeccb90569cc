#include "Keyward/KWDCallerCheck.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Keyward/CKWDAuthPathValue.h"
#include "Keyward/KWDAncestry.h"
#include "Keyward/KWDAuditText.h"
#include "Keyward/KWDAuthSettings.h"
#include "KeywardProtocol/CKWDCryptoUtils.h"
#include "KeywardProtocol/CKWDCryptoUtilsExceptionBase.h"
#include "KeywardProtocol/CKWDRequestBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSONetworkUtils.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZCallerFacts/QZCallerReader.h"
#include "QZCallerFacts/QZCallerWalks.h"
#include "QZCallerFacts/QZConnectorCode.h"
#include "QZCallerFacts/QZExecRecords.h"
#include "QZCallerFacts/QZFilterChain.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"
#include "QZCallerFacts/QZUserLockFolders.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZProcessInvestigator.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {

// The log unit keeps the name it has always had, so that the logs read as before.
constexpr char kUnit[] = "Keyward/Keyward/KWDCallerCheck";
constexpr char const* kStatic = kKWDAuthStaticClass;
constexpr char kScriptNotFull[] = "308E Invalid process path. Full path is required.";
constexpr char kUntrustedShell[] = "309E Script run using untrusted shell.";

// The callers' lock folder: put in place whole when it is set, read by
// every request without a lock (an atomic shared pointer takes a lock of its
// own at each read, which the pool threads met at every request). Every
// value set stays for the process's life, so that a pointer read never
// dangles: a set is rare (the start, tests).
std::atomic<MuscleString const*> g_tempFolder{nullptr};
std::mutex g_tempFolderSet;
std::vector<std::unique_ptr<MuscleString const>>* g_tempFolders = nullptr;

std::string ProcEntry(int pid, char const* entry) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", pid, entry);
    return path;
}

// Where the kernel recorded the shell's last exec (QZExecRecords): the
// command line the rules read of its memory (up to the script's word) must
// be the one the kernel copied at that exec. Empty where it holds, else
// why not; `namedByMemory` where there is no record
// (the rules' reading of the memory is then all there is).
std::string AgainstItsExec(int pid, CQZGOSOProcess::Script const& script, bool& namedByMemory) {
    namedByMemory = true;
    // No records kept (the setting, or a kernel that refused them): the
    // start time is not read for nothing.
    if (!QZExecRecords::Running())
        return std::string();
    unsigned long long start = 0;
    try {
        start = CQZGOSOProcess::GetProcessStartTime(pid);
    } catch (CQZGException const&) {
        return std::string();
    }
    std::optional<QZExecRecords::Exec> const exec = QZExecRecords::Of(pid, start);
    if (!exec)
        return std::string();
    namedByMemory = false;
    std::string const& memory = script.commandLine;
    if (!memory.empty() && memory.size() > exec->arguments.size() &&
        exec->arguments.size() < exec->argumentLength)
        return "its command line up to the script is longer than the kernel's record of its exec "
               "keeps";
    if (memory.empty() || exec->arguments.compare(0, memory.size(), memory) != 0)
        return "its command line in its memory is not the one the kernel copied at its exec";
    return std::string();
}

// The script the process runs, when it counts (CQZGOSOProcess::FindScript,
// in a reader process whose trip ends with `pin`'s process, held to the
// kernel's record of the shell's exec where there is one) and a trusted shell
// runs it; an empty path with the reason otherwise. 308E/309E with `codeEx` for a script that is
// not a full path or a shell that is not trusted.
CQZGOSOProcess::Script CountedScript(int pid, int codeEx, CQZGOSOProcessPin const* pin) {
    CQZGOSOProcess::Script script = QZCallerReader::Script(pid, pin);
    if (script.path.Length() == 0) {
        QZ_AUTH_TRACE(kStatic, "No script of process [%d] counts: %s", pid, script.reason.c_str());
        script.reason =
            "No script of process [" + std::to_string(pid) + "] counts: " + script.reason;
        return script;
    }
    if (!IsFullPath(script.path))
        KWD_AUTH_RAISE(CKWDKeywardUnauthorizedScript, kStatic, codeEx, "%s", kScriptNotFull);
    if (!IsRunByTrustedShell(pid))
        KWD_AUTH_RAISE(CKWDKeywardUnauthorizedScript, kStatic, codeEx, "%s", kUntrustedShell);
    if (std::string const disagrees = AgainstItsExec(pid, script, script.namedByMemory);
        !disagrees.empty()) {
        QZ_AUTH_TRACE(kStatic, "No script of process [%d] counts: %s", pid, disagrees.c_str());
        CQZGOSOProcess::Script none;
        none.reason = "No script of process [" + std::to_string(pid) + "] counts: " + disagrees;
        return none;
    }
    QZ_AUTH_TRACE(kStatic, "The script of process [%d] is %s (held on descriptor %d), named by %s",
                  pid, ShownField(script.path.Cstr(), PATH_MAX).c_str(), script.fd,
                  script.namedByMemory ? "the process's own memory (no record of its exec)"
                                       : "the command line the kernel copied at its exec");
    return script;
}

// The hash of the script the process runs, from the file on the shell's
// descriptor opened once here; empty with the reason when none counts.
// `counted` is the script's path when one counts, `namedByMemory` whether
// only the shell's memory named it (CountedScript).
MuscleString ScriptHash(int pid, int codeEx, std::string& reason, CQZGOSOProcessPin const* pin,
                        MuscleString& counted, bool& namedByMemory) {
    CQZGOSOProcess::Script const script = CountedScript(pid, codeEx, pin);
    reason = script.reason;
    counted = script.path;
    namedByMemory = script.namedByMemory;
    if (script.path.Length() == 0)
        return MuscleString();
    CKWDOpenedFile const held(ProcEntry(pid, ("fd/" + std::to_string(script.fd)).c_str()));
    if (!held.Is(script.device, script.inode)) {
        reason = "The script descriptor of process [" + std::to_string(pid) + "] no longer holds " +
                 script.path.Cstr();
        return MuscleString();
    }
    return GetOpenFileHash(held, script.path);
}

// A level without a script: the first level's text is kept, and when the
// last level ends with nothing found it is raised as E, without prefixes
// (for a command line without arguments it is the OS layer's text).
template <class E>
void NoScriptOnLevel(char const* name, std::string const& text, int level, bool nothingFound,
                     std::string& firstError) {
    if (level == 0 || firstError.empty())
        firstError = text;
    if (nothingFound)
        KWDAuthRaise<E>(name, kStatic, -1, kUnit, __LINE__, firstError, false);
}

MuscleString LockFileOf(int socket) {
    MuscleString lockFile = GetInvestigatorTempFolder();
    lockFile += MuscleString("/ZEL");
    lockFile << QZSocketPeerProcess::PeerPort(socket);
    return lockFile;
}

// A text of the caller's as it may stand in a field of a log line (its
// delimiters escaped: ShownField), at most `limit` bytes of that form.
std::string Shown(std::string const& text, size_t limit = 200) {
    return ShownField(text, limit);
}

// The uid of process `pid` when `osUsers` (the values of an OS-user
// requirement, or null) names it: its real, effective, saved and
// file-system uids are one, whose login name is one of the values.
std::optional<uid_t> NamedOwnUser(int pid, CKWDAuthElement const* osUsers,
                                  CQZGOSOProcessPin const* pin) {
    if (osUsers == nullptr || osUsers->IsEmpty())
        return std::nullopt;
    try {
        CQZGOSOProcess::Uids const uids = CQZGOSOProcessPin::UidsOf(pid, pin);
        MuscleString const name = CQZGOSOProcess::GetProcessOwnerName(uids);
        for (auto const& value : osUsers->GetValues())
            if (name.Length() > 0 && std::strcmp(value->GetValue().Cstr(), name.Cstr()) == 0)
                return static_cast<uid_t>(CQZGOSOProcess::GetProcessUid(uids));
    } catch (CQZGException const&) {
        // No one user, or none of that uid's name: nothing more passes.
    }
    return std::nullopt;
}

// The processes whose code the confirmation reads: the peer and, where
// another process is the caller (the script shell the command-line client
// runs for), that one too.
std::vector<int> CodeProcesses(CKWDAuthDescriptors const& descriptors) {
    int const peer = descriptors.GetPeer()->Pid();
    int const caller = descriptors.GetProcessId();
    if (caller > 0 && caller != peer)
        return {peer, caller};
    return {peer};
}

// The question of the code of `pids` (the peer first) sent to a reader
// (QZCallerReader::CodeAhead) for the pinned peer, each process's own
// user's files passing where `osUsers` names that user (NamedOwnUser):
// asked once the caller is known, or anew at its confirmation where what
// was asked no longer holds. The peer's own is the question the pool thread
// sent when it took the connection, where that one was of this process and
// is the one asked here (QZConnectorCode::Take); the others are sent now.
CKWDAuthDescriptors::CodeAsked AskCode(CKWDAuthDescriptors const& descriptors,
                                       std::vector<int> pids, CKWDAuthElement const* osUsers) {
    std::vector<QZCallerReader::CodeOf> asked;
    for (int pid : pids)
        asked.push_back({pid, NamedOwnUser(pid, osUsers, descriptors.PeerPin())});
    CKWDAuthDescriptors::CodeAsked code{
        std::move(pids), osUsers, QZConnectorCode::Take(descriptors.GetPeer()->pin, asked.front()),
        nullptr};
    if (code.early)
        asked.erase(asked.begin());
    if (!asked.empty())
        code.errand = QZCallerReader::CodeAhead(asked, descriptors.PeerPin());
    return code;
}

// The facts of a question of AskCode, in the order of its processes;
// `meanwhile` runs beside the trip still to be answered last.
std::vector<QZCallerReadOps::CodeFacts> AnswerCode(CKWDAuthDescriptors::CodeAsked& code,
                                                   QZCallerReader::Meanwhile const& meanwhile) {
    std::vector<QZCallerReadOps::CodeFacts> facts;
    if (code.early)
        facts = QZCallerReader::CodeAnswer(*code.early,
                                           code.errand ? QZCallerReader::Meanwhile() : meanwhile);
    if (code.errand) {
        std::vector<QZCallerReadOps::CodeFacts> rest =
            QZCallerReader::CodeAnswer(*code.errand, meanwhile);
        facts.insert(facts.end(), std::make_move_iterator(rest.begin()),
                     std::make_move_iterator(rest.end()));
    }
    return facts;
}

// A fact the asking thread reads while a reader reads the rest
// (QZCallerReader::Meanwhile): its value, or what its read raised, raised
// where the fact is judged, so that the refusals come in the same order as
// when each fact was read where it is judged.
template <class T>
class KWDReadBeside {
public:
    template <class F>
    void Read(F&& read) {
        try {
            m_value = read();
        } catch (...) {
            m_failure = std::current_exception();
        }
    }
    T const& Get() const {
        if (m_failure)
            std::rethrow_exception(m_failure);
        return m_value;
    }

private:
    T m_value{};
    std::exception_ptr m_failure;
};

// CKWDKeywardInjectedCode when the process is traced, was started with a
// library to load before its own that is not root's to place, or maps
// code of a file that others may have changed (`facts`, its reads' facts,
// QZCallerReader::Code, where its own user's files pass when an OS-user
// requirement names that user). What is judged is the code mapped now,
// whatever the environment said: the environment is the caller's to
// rewrite.
void RefuseTraced(int pid, int tracer) {
    if (tracer > 0)
        KWD_AUTH_RAISE(CKWDKeywardInjectedCode, kStatic, -1, "Process %d is traced by process %d",
                       pid, tracer);
    if (tracer != 0)
        KWD_AUTH_RAISE(CKWDKeywardInjectedCode, kStatic, -1,
                       "Process %d is traced by a process that has no pid in the daemon's pid "
                       "namespace",
                       pid);
}

// CKWDKeywardInjectedCode when a seccomp filter of the process can answer
// its system calls by user notification: another process then answers them
// (a descriptor it puts in the process's table among them), and who holds
// the filter's listener cannot be known, so no such filter is an exception,
// whoever laid it (a container's interception of system calls too). The
// chains are read only where the process's status shows it under filters
// (its first thread's seccomp mode: a filter laid before the program's exec
// is on the thread the exec leaves first); chains
// that cannot be read are refused as well. `pidfd` is the process's (-1:
// none, refused where it shows filters); `mode` its seccomp mode as the
// kernel's walk of its table read it last (-1: not told, and its status
// file is read).
void RefuseNotified(int pid, int pidfd, int mode) {
    if ((mode >= 0 ? mode : CQZGOSOProcess::GetSeccompMode(pid)) != SECCOMP_MODE_FILTER)
        return;
    std::string why = "no pidfd of the process";
    std::optional<bool> const notifies =
        pidfd < 0 ? std::nullopt : QZFilterChain::AnyCanNotify(pidfd, &why);
    if (!notifies)
        KWD_AUTH_RAISE(CKWDKeywardInjectedCode, kStatic, -1,
                       "The seccomp filters of process %d cannot be read: %s", pid, why.c_str());
    if (*notifies)
        KWD_AUTH_RAISE(CKWDKeywardInjectedCode, kStatic, -1,
                       "Process %d runs under a seccomp filter that can answer its system calls "
                       "by user notification, which another process answers (%s)",
                       pid, why.c_str());
}

// `tracerOf` null: the process's tracer is judged where it is confirmed
// (ConfirmRequestingProcess), not here.
void RefuseInjectedCode(int pid, KWDReadBeside<int> const* tracerOf,
                        QZCallerReadOps::CodeFacts const& facts) {
    if (tracerOf != nullptr)
        RefuseTraced(pid, tracerOf->Get());
    if (!facts.variable.empty())
        KWD_AUTH_RAISE(CKWDKeywardInjectedCode, kStatic, -1,
                       "Process %d was started with %s naming [%s], which is not a file of root's "
                       "in folders that only root may write",
                       pid, facts.variable.c_str(), Shown(facts.entry).c_str());
    if (!facts.foreign.empty())
        KWD_AUTH_RAISE(CKWDKeywardInjectedCode, kStatic, -1, "Process %d %s", pid,
                       ShownText(KWDAuditKeptFields(facts.foreign, 1000)).c_str());
}

// One level of the walk as a requirement kind reads it: the process of that
// level (the caller at level 0, its counted ancestors above), what the walk
// read of it, and the element its values go to. At the confirmation: the
// calling process, no element, and the OS-user values where the caller's own
// user is what they are compared with.
struct KindLevel {
    CKWDAuthDescriptors& descriptors;
    CKWDAuthElement* element;        // null at the confirmation
    CKWDAuthElement const* osUsers;  // null but at the confirmation
    int pid;
    int level;
    bool last;                    // the last level of the walk
    MuscleString const& program;  // its executable path as the walk read it (may be empty)
    std::string& firstError;      // the first level's reason where no level counts
};

// The levels of the walk a kind reads of those asked.
enum class Levels {
    kAsked,            // as many as the request asks
    kOne,              // the caller alone, whatever is asked
    kOwn,              // at most the caller: a hash requirement cannot say "inheritable"
    kOwnOrTheWrapped,  // the same, except in trusted wrapper mode, where the wrapper's
                       // shell is level 0 and the application's script level 1
    kPeerAndCaller,    // no walk: the connection's process and the calling process
                       // (the script's shell) that it runs for
};

// When a kind is read and judged: where its requirement's element is
// investigated (InvestigateProcess), or for every request, whatever its
// requirements, where the caller is confirmed (ConfirmRequestingProcess).
// The second is for what must still hold at the answer: it is read after
// every other fact of the caller, just before the confirmation that the
// caller still holds the connection (which also tells that it was read from
// the pinned process), so that nothing the caller loads in between goes
// unseen by more than the read itself.
enum class When { kWithItsRequirement, kAtConfirmation };

// What a kind reads for one caller, a program (the client library's
// callers) or the script the command-line client runs for: how many levels
// of those asked, and what it reads of the process of one level and how it
// judges it (its function adds the values that count to the element, or
// raises why the request is refused). No function: nothing is read of a
// process for the kind.
struct Reading {
    Levels levels;
    void (*read)(KindLevel&);
};

// A requirement kind: what the elements and the authenticators read of it
// (KWDRequirementKind.h), when it is read, and its reading for a program's
// request and for a script's.
struct RequirementKind {
    KWDRequirementKind kind;
    When when;
    Reading program;
    Reading script;
};

// The image's path: the kernel's, checked to name here the file the
// process runs (the caller's own through the request's image, read once).
// The caller's own path must be found; an ancestor's is only added when it
// is, and then inheritable.
void ReadProgramPath(KindLevel& at) {
    try {
        MuscleString const path = at.program.Length() > 0 ? at.program
                                  : at.level == 0         ? at.descriptors.Image().Path()
                                                  : CQZGOSOProcess::GetProcessFilename(at.pid);
        at.element->AddValue(new CKWDAuthPathValue(path, at.level > 0));
    } catch (CommonUtilsFailedToFindExePath const& e) {
        if (at.level == 0)
            throw;
        QZ_AUTH_TRACE(kStatic, "No path of process [%d] counts: %s", at.pid,
                      e.GetMessage().c_str());
    }
}

// The script a trusted shell runs by its own rules and holds open
// (CountedScript): a full path, or the request is refused (308E/309E); a
// level without one keeps its reason, and no level with one refuses the
// request with the first level's.
void ReadScriptPath(KindLevel& at) {
    try {
        CQZGOSOProcess::Script const script = CountedScript(at.pid, -2, at.descriptors.PeerPin());
        if (script.path.Length() > 0 && at.level == 0)
            at.descriptors.SetScript(script.path, script.namedByMemory);
        if (script.path.Length() > 0)
            at.element->AddValue(new CKWDAuthPathValue(script.path, at.level > 0));
        else
            NoScriptOnLevel<CKWDKeywardNoScriptFileArgs>(
                "CKWDKeywardNoScriptFileArgs", script.reason, at.level,
                at.last && at.element->IsEmpty(), at.firstError);
    } catch (CommonUtilsProcessHasNoArgs const& e) {
        NoScriptOnLevel<CKWDKeywardNoScriptFileArgs>("CKWDKeywardNoScriptFileArgs", e.GetMessage(),
                                                     at.level, at.last && at.element->IsEmpty(),
                                                     at.firstError);
    }
}

// The hash of the caller's image as the request opened it: the file whose
// path counts (GetProcessExecutableHash), or the request is refused.
void ReadProgramHash(KindLevel& at) {
    MuscleString const hash = GetProcessExecutableHash(at.descriptors.Image());
    if (hash.Length() > 0)
        at.element->AddValue(new CKWDAuthValue(hash, false));
}

// The hash of the file on the script descriptor of a trusted shell
// (ScriptHash), judged as the script's path is; a hash that cannot be made
// is that level's reason.
void ReadScriptHash(KindLevel& at) {
    try {
        std::string reason;
        MuscleString script;
        bool namedByMemory = false;
        MuscleString const hash =
            ScriptHash(at.pid, -1, reason, at.descriptors.PeerPin(), script, namedByMemory);
        if (script.Length() > 0 && at.level == 0)
            at.descriptors.SetScript(script, namedByMemory);
        if (hash.Length() > 0)
            at.element->AddValue(new CKWDAuthValue(hash, true));
        else
            NoScriptOnLevel<CKWDKeywardFailedToFindHash>("CKWDKeywardFailedToFindHash", reason,
                                                         at.level, at.last && at.element->IsEmpty(),
                                                         at.firstError);
    } catch (CQZGException const& e) {
        if (dynamic_cast<CommonUtilsProcessHasNoArgs const*>(&e) == nullptr &&
            dynamic_cast<CKWDCRYPTOCredFileHashFailure const*>(&e) == nullptr)
            throw;
        NoScriptOnLevel<CKWDKeywardFailedToFindHash>("CKWDKeywardFailedToFindHash", e.GetMessage(),
                                                     at.level, at.last && at.element->IsEmpty(),
                                                     at.firstError);
    }
}

// The login name of the process's effective user; a process of no one user,
// or of a uid without a name, refuses the request.
void ReadOwnerName(KindLevel& at) {
    at.element->AddValue(
        new CKWDAuthValue(CQZGOSOProcess::GetProcessOwnerName(
                              CQZGOSOProcessPin::UidsOf(at.pid, at.descriptors.PeerPin())),
                          false));
}

// This host's names and addresses as the daemon's settings list them, each
// a value: the caller is on this host.
void ReadHostAddresses(KindLevel& at) {
    std::list<Stringic> const hosts = KWDGetAuthSettings().GetHostsList();
    std::string joined;
    for (Stringic const& host : hosts) {
        if (!joined.empty())
            joined += ";";
        joined += host.Cstr();
        at.element->AddValue(new CKWDAuthValue(host, false));
    }
    QZ_AUTH_TRACE(kStatic, "The machine's hosts list contains: %s", joined.c_str());
}

// The code the connection's process and the calling process carry
// (RefuseInjectedCode): their environments and maps read in one trip to a
// reader, the one asked ahead (AskRequestingProcessCode) where it asked for
// these processes and OS-user values, the calling process's tracer (where it
// is not the connection's) read by this thread meanwhile; the connection's
// process's tracer is the last fact its confirmation reads
// (ConfirmRequestingProcess). A tracer that comes after its read goes unseen
// wherever that read is made, and could as well come after the answer.
void JudgeMappedCode(KindLevel& at) {
    CKWDAuthDescriptors& descriptors = at.descriptors;
    QZSocketPeerProcess::Peer const* peer = descriptors.GetPeer();
    std::vector<int> pids = CodeProcesses(descriptors);
    bool const both = pids.size() > 1;
    std::optional<CKWDAuthDescriptors::CodeAsked> code;
    if (std::optional<CKWDAuthDescriptors::CodeAsked>& ahead = descriptors.CodeAskedAhead()) {
        if (ahead->pids == pids && ahead->osUsers == at.osUsers)
            code = std::move(ahead);
        ahead.reset();
    }
    if (!code)
        code = AskCode(descriptors, std::move(pids), at.osUsers);
    KWDReadBeside<int> callerTracer;
    std::vector<QZCallerReadOps::CodeFacts> const facts = AnswerCode(*code, [&] {
        if (both)
            callerTracer.Read([&] { return CQZGOSOProcess::GetTracerPid(at.pid); });
    });
    RefuseInjectedCode(peer->Pid(), nullptr, facts.front());
    if (both)
        RefuseInjectedCode(at.pid, &callerTracer, facts.back());
}

using Values = KWDKindValues;
using Letters = KWDKindLetters;
using Relay = KWDKindRelay;

// The requirement kinds: what each is (its name, what its values are, how
// one is compared, the levels an authenticator asks, what a provider's and
// a web service's relay pass, the kind of its host names, whether it names
// the caller's user), what it reads of the calling process and how it
// judges it. A new kind is a row here and its function above.
//   {{name, values, letters, levels asked, proxy, web service, host names,
//     names the user}, when, a program's reading, a script's reading}
constexpr RequirementKind kRequirementKinds[] = {
    {{"pathauth", Values::kPath, Letters::kExact, 2, Relay::kOneOf, Relay::kNot, nullptr, false},
     When::kWithItsRequirement,
     {Levels::kAsked, ReadProgramPath},
     {Levels::kAsked, ReadScriptPath}},
    {{"hashauth", Values::kHash, Letters::kExact, 2, Relay::kNot, Relay::kNot, nullptr, false},
     When::kWithItsRequirement,
     {Levels::kOwn, ReadProgramHash},
     {Levels::kOwnOrTheWrapped, ReadScriptHash}},
    {{"osuserauth", Values::kText, Letters::kExact, 1, Relay::kEach, Relay::kOneOf, nullptr, true},
     When::kWithItsRequirement,
     {Levels::kAsked, ReadOwnerName},
     {Levels::kAsked, ReadOwnerName}},
    // Read of no process: a relay passes host names beside the addresses.
    {{"hostnameauth", Values::kText, Letters::kExact, 1, Relay::kNot, Relay::kNot, nullptr, false},
     When::kWithItsRequirement,
     {},
     {}},
    {{"ipauth", Values::kText, Letters::kAnyCase, 1, Relay::kOneOf, Relay::kOneOf, "hostnameauth",
      false},
     When::kWithItsRequirement,
     {Levels::kOne, ReadHostAddresses},
     {Levels::kOne, ReadHostAddresses}},
    // Read of no process: only a web service knows its client's certificate.
    {{"certificatesnauth", Values::kSerial, Letters::kExact, 1, Relay::kNot, Relay::kOneOfOr330E,
      nullptr, false},
     When::kWithItsRequirement,
     {},
     {}},
    // The code the caller maps: no requirement names it, every request has it judged.
    {{nullptr, Values::kText, Letters::kExact, 0, Relay::kNot, Relay::kNot, nullptr, false},
     When::kAtConfirmation,
     {Levels::kPeerAndCaller, JudgeMappedCode},
     {Levels::kPeerAndCaller, JudgeMappedCode}},
};

// The kind of any name no row has.
constexpr RequirementKind kAnyOtherKind{
    {nullptr, Values::kText, Letters::kExact, 1, Relay::kNot, Relay::kNot, nullptr, false},
    When::kWithItsRequirement,
    {},
    {}};

constexpr bool SameName(char const* a, char const* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The row named `type`, null for none (the names of the rows are their
// own: written as they stand, lower case).
constexpr RequirementKind const* RowNamed(char const* type) {
    for (RequirementKind const& row : kRequirementKinds)
        if (row.kind.type != nullptr && SameName(row.kind.type, type))
            return &row;
    return nullptr;
}

// The index of the one row of the caller's addresses, whose host names are
// a row's; past the table where the rows do not hold that.
constexpr size_t AddressesIndex() {
    size_t const none = std::size(kRequirementKinds);
    size_t found = none;
    for (size_t i = 0; i < none; ++i) {
        char const* const hostNames = kRequirementKinds[i].kind.hostNames;
        if (hostNames == nullptr)
            continue;
        if (found != none || RowNamed(hostNames) == nullptr)
            return none;
        found = i;
    }
    return found;
}
constexpr size_t kAddresses = AddressesIndex();
static_assert(kAddresses < std::size(kRequirementKinds),
              "one kind holds the caller's addresses, and its host names are a kind");

// A provider's relay reads every required descriptor first (its 007E): a
// 330E in place of it is a web service's.
constexpr bool ProxyHasNo330E() {
    for (RequirementKind const& row : kRequirementKinds)
        if (row.kind.proxy == Relay::kOneOfOr330E)
            return false;
    return true;
}
static_assert(ProxyHasNo330E(), "KWDKindRelay::kOneOfOr330E is a web service's");

// The row that holds `kind`: a kind is only ever one of the rows' (or the
// kind of any other name).
RequirementKind const& RowOf(KWDRequirementKind const& kind) {
    for (RequirementKind const& row : kRequirementKinds)
        if (&row.kind == &kind)
            return row;
    return kAnyOtherKind;
}

Reading const& ReadingOf(RequirementKind const& row, bool isScript) {
    return isScript ? row.script : row.program;
}

int LevelsOf(Levels levels, int asked, bool isScript) {
    switch (levels) {
        case Levels::kOne:
        case Levels::kPeerAndCaller:
            return 1;
        case Levels::kOwnOrTheWrapped:
            if (isScript && !KWDGetAuthSettings().IsTrustedCliWrappersEmpty())
                return asked;
            [[fallthrough]];
        case Levels::kOwn:
            return std::min(asked, 1);
        case Levels::kAsked:
            break;
    }
    return asked;
}

}  // namespace

KWDRequirementKind const& KWDRequirementKindOf(Stringic const& type) {
    for (RequirementKind const& row : kRequirementKinds)
        if (row.when == When::kWithItsRequirement && type == row.kind.type)
            return row.kind;
    return kAnyOtherKind.kind;
}

KWDRequirementKind const& KWDAddressesKind() {
    return kRequirementKinds[kAddresses].kind;
}

void InitInvestigatorTempFolder() {
    MuscleString const folder = QZProcessInvestigator().GetTempFolder();
    SetInvestigatorTempFolder(folder);
    // The users' own lock folders, where a lock name another user took in
    // the shared folder is free.
    QZUserLockFolders::Prepared const prepared = QZUserLockFolders::Prepare(folder.Cstr());
    if (!prepared.ready)
        CKWDKeywardLogger::Write(
            QZRegCompLoggerBase::LOG_CATEGORY_CONSOLE | QZRegCompLoggerBase::LOG_CATEGORY_ERRORS,
            kStatic, kUnit, __LINE__,
            "355W No users' own caller lock folders: %s; a caller lock name "
            "that another user takes in [%s] costs a scan of the caller's "
            "processes",
            prepared.note.c_str(), folder.Cstr());
    else if (!prepared.note.empty())
        CKWDKeywardLogger::Write(QZRegCompLoggerBase::LOG_CATEGORY_CONSOLE, kStatic, kUnit,
                                 __LINE__, "356I Users' own caller lock folders: %s",
                                 prepared.note.c_str());
}

MuscleString GetInvestigatorTempFolder() {
    MuscleString const* const folder = g_tempFolder.load(std::memory_order_acquire);
    return folder != nullptr ? *folder : MuscleString();
}

void SetInvestigatorTempFolder(MuscleString const& folder) {
    std::lock_guard<std::mutex> const hold(g_tempFolderSet);
    if (g_tempFolders == nullptr)
        g_tempFolders = new std::vector<std::unique_ptr<MuscleString const>>();
    g_tempFolders->push_back(std::make_unique<MuscleString const>(folder));
    g_tempFolder.store(g_tempFolders->back().get(), std::memory_order_release);
}

MuscleString GetRequestingLockFile(int socket) {
    return LockFileOf(socket);
}

int GetRequestingProcessId(int socket, int) {
    return QZSocketPeerProcess::FindPeerProcess(socket, LockFileOf(socket));
}

int IdentifyRequestingProcess(CKWDAuthDescriptors& descriptors) {
    int const socket = descriptors.GetSocket();
    auto peer = std::make_unique<QZSocketPeerProcess::Peer>(
        QZSocketPeerProcess::IdentifyPeerProcess(socket, LockFileOf(socket)));
    int const pid = peer->Pid();
    descriptors.SetPeer(std::move(peer));
    return pid;
}

void AskRequestingProcessCode(CKWDAuthDescriptors& descriptors, CKWDAuthElement const* osUsers) {
    if (descriptors.GetPeer() == nullptr)
        return;
    descriptors.CodeAskedAhead() = AskCode(descriptors, CodeProcesses(descriptors), osUsers);
}

void ConfirmRequestingProcess(CKWDAuthDescriptors& descriptors, CKWDAuthElement const* osUsers) {
    QZSocketPeerProcess::Peer const* peer = descriptors.GetPeer();
    if (peer == nullptr)
        return;
    int const caller = descriptors.GetProcessId();
    // The kinds judged for every request (the code the caller maps).
    MuscleString const noProgram;
    std::string noError;
    KindLevel at{descriptors, nullptr, osUsers, caller, 0, true, noProgram, noError};
    bool const isScript = descriptors.GetSDKType() == CKWDRequestBase::SDK_TYPE_OTHER;
    for (RequirementKind const& kind : kRequirementKinds)
        if (kind.when == When::kAtConfirmation)
            ReadingOf(kind, isScript).read(at);
    if (caller > 0 && caller != peer->Pid()) {
        // The last of the script shell's facts (as ConfirmPeerProcess's is
        // of the peer's).
        if (std::string const foreign = QZSocketPeerProcess::ForeignUserNamespace(caller);
            !foreign.empty())
            KWD_AUTH_RAISE(CKWDKeywardParentNotCounted, kStatic, -1,
                           "The facts of process [%d] do not count: %s", caller, foreign.c_str());
    }
    // Last: the peer's user namespace, then whether it still holds the
    // socket, which also tells that what was read above was read from the
    // pinned process, and whether it is traced (JudgeMappedCode left that to
    // this last look).
    int tracer = 0;
    int seccompMode = -1;
    bool everyThread = false;
    std::optional<QZCallerWalks::Lineage> lineage;
    QZSocketPeerProcess::ConfirmPeerProcess(*peer, &tracer, &seccompMode, &lineage, &everyThread);
    // A parent that counted by the kernel's counts of its execs alone is
    // held to them as the walk of this last look read them.
    if (int const parent = descriptors.GetParentByLineage(); parent > 0)
        KWDConfirmLineage(peer->Pid(), parent, lineage);
    // A tracer of any of its threads (the walk tells every thread's where
    // it could read them, the status the first thread's): threads share the
    // memory a tracer of one reads. Then whose system calls another process
    // answers (the pinned process, by its pidfd; a script's shell's filters
    // are its client's too, since a child inherits its maker's): its mode as
    // the last look read it.
    KWDRefuseSteered(peer->pin, tracer, everyThread, seccompMode);
}

void KWDRefuseTraced(CQZGOSOProcessPin const& pin, int tracer, bool everyThread) {
    int const pid = pin.Pid();
    RefuseTraced(pid, tracer);
    // The kernel's walk by the pin's pidfd read every thread's tracer, and
    // the confirmation that told it held the pin after it: nothing more is
    // read.
    if (everyThread)
        return;
    // A process of one thread has no tracer but the one read above: the
    // listing of its threads and their status files are read only where it
    // runs more.
    int const threads =
        CQZGOSOProcess::ThreadCount(pid) == 1 ? 0 : CQZGOSOProcess::GetAnyThreadTracerPid(pid);
    // Read by the pid: what was read is the pinned process's only while it
    // still runs.
    if (!pin.Same())
        KWD_AUTH_RAISE(CKWDKeywardInjectedCode, kStatic, -1,
                       "Process %d ended while its threads' tracers were read", pid);
    RefuseTraced(pid, threads);
}

void KWDRefuseSteered(CQZGOSOProcessPin const& pin, int tracer, bool everyThread, int seccompMode) {
    KWDRefuseTraced(pin, tracer, everyThread);
    RefuseNotified(pin.Pid(), pin.HasPidfd() ? pin.Pidfd() : -1, seccompMode);
}

bool KWDByLineage(CKWDAuthDescriptors const& descriptors, int child, int parent) {
    CQZGOSOProcessPin const* const pin = descriptors.PeerPin();
    return pin != nullptr && pin->Pid() == child && parent > 0 &&
           descriptors.GetParentByLineage() == parent;
}

std::string RequestGone(CKWDAuthDescriptors const& descriptors) {
    if (CQZGOSOProcessPin const* pin = descriptors.PeerPin(); pin != nullptr && !pin->Same())
        return "the calling process has ended";
    QZSocketPeerProcess::Accepted const* serving = QZSocketPeerProcess::Serving();
    if (serving != nullptr && serving->deadline.time_since_epoch().count() != 0 &&
        std::chrono::steady_clock::now() >= serving->deadline)
        return "the request's time-out has passed";
    return std::string();
}

CKWDAuthElement* InvestigateProcess(Stringic const& type, CKWDAuthDescriptors* descriptors,
                                    int levels, bool isScript) {
    return InvestigateProcess(type, KWDRequirementKindOf(type), descriptors, levels, isScript);
}

CKWDAuthElement* InvestigateProcess(Stringic const& type, KWDRequirementKind const& kind,
                                    CKWDAuthDescriptors* descriptors, int levels, bool isScript) {
    auto element = std::make_unique<CKWDAuthElement>(type, kind, 0);
    Reading const& reading = ReadingOf(RowOf(kind), isScript);
    if (reading.read == nullptr) {
        if (levels > 0)
            KWD_AUTH_RAISE(CKWDAuthInternalErrorException, kStatic, -1,
                           "132E Unsupported authentication type");
        return element.release();
    }
    levels = LevelsOf(reading.levels, levels, isScript);
    std::string firstError;
    // Each level above 0 is a parent whose facts must count (KWDAncestry.h),
    // confirmed again once all are read. Where one does not, the walk ends
    // below it: a requirement that needs it is not met.
    std::vector<int> chain{descriptors->GetProcessId()};
    // The executable paths read while the chain was walked, by level (empty
    // where none was): the path value of that level, which the confirmation
    // of the parents below makes sure is still what each runs.
    std::vector<MuscleString> paths(1);
    while (static_cast<int>(chain.size()) < levels) {
        std::string reason;
        // The caller's parent is read once a request (the confirmation
        // below reads it again after every walk).
        bool const first = chain.size() == 1;
        int parent = first ? descriptors->GetCountedParent() : 0;
        MuscleString path;
        if (parent <= 0) {
            // Confirmed below once the facts are read, with every event
            // queued by then. A parent whose fork the record cannot hold
            // does not count here (the walk ends below it, refusing nothing
            // the levels under it meet); only the command-line client's
            // script, which must count, is tied by the kernel's counts of
            // execs (CAuthenticatorBase::CallingProcess).
            parent = KWDCountedParent(chain.back(), reason, nullptr, descriptors->PeerPin(),
                                      QZProcessEvents::Look::kAheadOfConfirmation);
            try {
                if (parent > 0)
                    path = CQZGOSOProcess::GetProcessFilename(parent);
            } catch (CQZGException const& e) {
                reason = KWDUnreadableFact("program", parent, e);
                parent = -1;
            }
            if (first && parent > 0)
                descriptors->SetCountedParent(parent);
        }
        if (parent < 0) {
            QZ_AUTH_TRACE(kStatic, "The facts above process [%d] do not count: %s", chain.back(),
                          reason.c_str());
            levels = static_cast<int>(chain.size());
            break;
        }
        chain.push_back(parent);
        paths.push_back(path);
    }
    for (int level = 0; level < levels; ++level) {
        QZ_AUTH_TRACE(kStatic, "Investigating process on level %d", level);
        size_t const at = static_cast<size_t>(level);
        KindLevel read{*descriptors, element.get(),       nullptr,   chain[at],
                       level,        level == levels - 1, paths[at], firstError};
        reading.read(read);
    }
    for (size_t level = 1; level < chain.size(); ++level)
        KWDConfirmCountedParent(chain[level - 1], chain[level], descriptors->PeerPin(),
                                KWDByLineage(*descriptors, chain[level - 1], chain[level]));
    return element.release();
}

MuscleString GetProcessExecutableHash(CKWDProcessImage& image) {
    // The image the process runs, opened once: its hash is that of this
    // file, whatever its path names now or later. The path is only the name
    // the hash is shown by: the kernel's name of the image, read after it was
    // opened (a path requirement checks that name at its own use; the hash
    // rests on no path). An image whose hash is kept for its identity (as
    // stat of the process's entry finds it) is not opened: the hash kept is
    // that of the file of that identity.
    if (struct stat const* taken = image.Taken()) {
        MuscleString const kept = CKWDCryptoUtils::KeptFileHash(*taken);
        if (kept.Length() > 0) {
            MuscleString const path = image.Link();
            QZ_AUTH_TRACE(kStatic, "The calculated hash of the application: %s (%s, kept)",
                          kept.Cstr(),
                          ShownField(std::string_view(path.Cstr(), path.Length())).c_str());
            return kept;
        }
    }
    // Not kept: the image opened as the file taken, without an fstat of its
    // own, the hash's read telling whether it is that file.
    CKWDOpenedFile const& file = image.FileAsTaken();
    MuscleString const path = image.Link();
    MuscleString const hash = file.IsOpen() ? GetOpenFileHash(file, path) : MuscleString();
    if (hash.Length() == 0) {
        image.NotTheImage();
        KWD_AUTH_RAISE(CKWDKeywardFailedToFindHash, kStatic, -1,
                       "The image of process [%d] cannot be opened or changed while it was read",
                       image.Pid());
    }
    QZ_AUTH_TRACE(kStatic, "The calculated hash of the application: %s", hash.Cstr());
    return hash;
}

MuscleString GetProcessScriptHash(int pid) {
    std::string reason;
    MuscleString script;
    bool namedByMemory = false;
    MuscleString const hash = ScriptHash(pid, -1, reason, nullptr, script, namedByMemory);
    QZ_AUTH_TRACE(kStatic, "The calculated hash of the application: %s", hash.Cstr());
    return hash;
}

MuscleString GetOpenFileHash(int fd, MuscleString const& shown) {
    QZ_AUTH_TRACE_CODED(kStatic, "264I Calculating hash value for file [%s]",
                        Shown(shown.Cstr(), PATH_MAX).c_str());
    return CKWDCryptoUtils::GetFileHash(fd, Stringic(shown));
}

MuscleString GetOpenFileHash(CKWDOpenedFile const& file, MuscleString const& shown) {
    QZ_AUTH_TRACE_CODED(kStatic, "264I Calculating hash value for file [%s]",
                        Shown(shown.Cstr(), PATH_MAX).c_str());
    if (!file.Examined())
        return CKWDCryptoUtils::GetTakenFileHash(file.Fd(), Stringic(shown), file.Status());
    return CKWDCryptoUtils::GetFileHash(file.Fd(), Stringic(shown), file.Status());
}

MuscleString GetPathHash(MuscleString const& path) {
    QZ_AUTH_TRACE_CODED(kStatic, "264I Calculating hash value for file [%s]",
                        Shown(path.Cstr(), PATH_MAX).c_str());
    return CKWDCryptoUtils::GetFileHash(Stringic(path), 0, 0);
}

bool IsFullPath(MuscleString const& path) {
    return path.Length() > 0 && path[0] == '/';
}

bool IsRunByTrustedShell(int pid) {
    // The running image, whatever the kernel names it: "/bin/sh" is
    // configured, "/usr/bin/dash" runs.
    struct stat image {};
    std::string name;
    char target[PATH_MAX + 1];
    ssize_t const length = ::readlink(ProcEntry(pid, "exe").c_str(), target, PATH_MAX);
    if (length > 0)
        name.assign(target, static_cast<size_t>(length));
    if (::stat(ProcEntry(pid, "exe").c_str(), &image) != 0 || name.empty())
        KWD_AUTH_RAISE(CKWDKeywardUnauthorizedScript, kStatic, -3, "%s", kUntrustedShell);
    bool const trusted = KWDIsTrustedShellFile(static_cast<uint64_t>(image.st_dev),
                                               static_cast<uint64_t>(image.st_ino));
    QZ_AUTH_TRACE(kStatic, "Process filename [%s] is %s", Shown(name, PATH_MAX).c_str(),
                  trusted ? "valid" : "invalid");
    return trusted;
}

bool IsTrustedShell(MuscleString const& path) {
    struct stat file {};
    return ::stat(path.Cstr(), &file) == 0 &&
           KWDIsTrustedShellFile(static_cast<uint64_t>(file.st_dev),
                                 static_cast<uint64_t>(file.st_ino));
}

bool IsProcessRunningPath(int, MuscleString const&) {
    return false;
}

std::list<Stringic> ResolveHostNamesOfAddress(bool withAliases, Stringic const& address) {
    try {
        return CQZGOSONetworkUtils::ResolveHostnamesFromIP(withAliases, address);
    } catch (NetworkGetHostNameException const&) {
        return {};
    }
}
