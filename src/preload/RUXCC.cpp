/*
 * Carries the guard's questions to the privileged-command client and hands the results back as
 * plain C values. A command question runs through one process-wide request manager, and its answer
 * is parked in a process-wide slot from which attribute look-ups copy texts. The lay question uses
 * neither of them and returns its verdict directly. Path helpers wrap a short-lived utility
 * object, and a locked map remembers the path of a descriptor. Texts the caller must release come
 * from malloc, so they outlive the C++ objects they were read from.
 */
#include "preload/RUXCC.h"

#include <unistd.h>

#include <fcntl.h>
#include <signal.h>
#include <cstdlib>
#include <cstring>

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "DAXSu/RUXClientCommon/CRUXClientExceptions.h"
#include "DAXSu/RUXClientCommon/CRUXRequestMgr.h"
#include "DAXSu/RUXClientCommon/RUXClientCommonUtils.h"
#include "KeywardProtocol/CKWDExecCmdRequest.h"
#include "KeywardProtocol/CKWDExecCmdResponses.h"
#include "KeywardProtocol/CKWDMessageElement.h"
#include "KeywardProtocol/KWDRequestTypes.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGGuid.h"
#include "Qorlin/QorlinCommon/CQRLNExceptions.h"
#include "Qorlin/QorlinCommon/CQRLNProviderListener.h"
#include "Qorlin/QorlinCommon/CQRLNRequest.h"
#include "Qorlin/QorlinCommon/CQRLNRequestsMgr.h"
#include "Qorlin/QorlinCommon/CQRLNResponse.h"

namespace {

constexpr int kTimeoutSeconds = 40;
// The lay's question is answered from the daemon's own reading, with no
// Vault behind it.
constexpr char kLayTimeoutSeconds[] = "10";
constexpr int kSends = 2;  // the question, and once more after the Vault password prompt
constexpr char kSourceFile[] = "preload/RUXCC";
constexpr char kStaticClass[] = "STATIC";

// Built on first use (never before the library's static objects), kept to
// the end of the process.
CRUXRequestMgr& Manager() {
    static CRUXRequestMgr manager;
    return manager;
}

// Holds the answer between the entry points. A new run empties it first and RUXCC_Terminate
// empties it last, so a look-up outside that span finds null.
std::unique_ptr<CKWDResponseBase>& StoredAnswer() {
    static std::unique_ptr<CKWDResponseBase> answer;
    return answer;
}

// Uses malloc because callers release the text with free(). One extra byte holds the end: a text
// of length 3 takes 4 bytes, with copy[3] as the terminator. Null means there was no memory.
char* NewText(char const* text, size_t length) {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

char* NewText(MuscleString const& text) {
    return NewText(text.Cstr(), text.Length());
}

// Runs `work`; any exception is a failure (`failed`). Exceptions of other
// families are caught too: they would otherwise cross the program's C
// frames.
template <class Work, class Result>
Result Guarded(Work&& work, Result failed) {
    // Result is deduced from `failed` alone, which is why callers cast nullptr to a pointer type:
    // a bare nullptr would make Result std::nullptr_t, and the pointer `work` returns would not
    // convert to it.
    try {
        return work();
    } catch (...) {
        return failed;
    }
}

// A refusal the user is to read, on standard error.
void Tell(std::string const& message) {
    // Message and newline are joined so that one write call carries both, without passing through
    // the stdio buffers of the host program.
    std::string const text = message + "\n";
    ssize_t const ignored = ::write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

void CreateRSInformationMap(CKWDStringMap& map, char const* rsUuid, char const* const* extraInfo) {
    Manager().CreateInformationMapInternal(map);
    CRUXRequestMgr::AddValueToMap(map, MuscleString("DAXSU_RS_UUID"),
                                  MuscleString(rsUuid != nullptr ? rsUuid : ""), false);
    // Steps over name/value pairs and stops at the first null in either place. For {"A", "1", "B",
    // "2", null} it adds A and B, then ends at index 4; pair[0] is tested first, so nothing past
    // the closing null is read.
    for (char const* const* pair = extraInfo;
         pair != nullptr && pair[0] != nullptr && pair[1] != nullptr; pair += 2)
        CRUXRequestMgr::AddValueToMap(map, MuscleString(pair[0]), MuscleString(pair[1]), false);
}

std::unique_ptr<CKWDExecCmdRequest> CreateRSExecCmdRequest(char const* command, int argc,
                                                           char** argv, char const* rsUuid,
                                                           bool resolvePath,
                                                           char const* const* extraInfo) {
    // With the nothrow form, lack of memory becomes a CRUXInternalException, whose message
    // RUXCC_RunExecRSCmdRequest prints; a std::bad_alloc would end there as a silent -1.
    std::unique_ptr<CKWDExecCmdRequest> request(new (std::nothrow) CKWDExecCmdRequest());
    if (!request)
        RUX_THROW(CRUXInternalException, kStaticClass, kSourceFile,
                  "024E Failed to create %s object", "CKWDExecCmdRequest");
    request->SetCommand(resolvePath ? CRUXRequestMgr::ResolveCommandPath(command)
                                    : MuscleString(command));
    request->SetCommandArguments(CRUXRequestMgr::ArgvToListString(argc, argv));
    CKWDStringMap information;
    CreateRSInformationMap(information, rsUuid, extraInfo);
    request->SetDaxsuInformationMap(information);
    request->SetRUXRequestType(CKWDExecCmdRequest::RUX_REQUEST_EXEC_RS_CMD);
    return request;
}

void RunExecRSCmdRequest(char const* command, int argc, char** argv, char const* rsUuid,
                         bool resolvePath, char const* const* extraInfo) {
    // The request is complete before the terminal is touched, so a failure while building it
    // leaves no terminal settings to undo.
    std::unique_ptr<CKWDExecCmdRequest> request =
        CreateRSExecCmdRequest(command, argc, argv, rsUuid, resolvePath, extraInfo);
    CQZGOSOUnixTerminal* terminal = Manager().GetUnixTerminal();
    terminal->SetTerminalProperties();
    try {
        // The slot takes ownership of the returned answer, while the request stays owned by this
        // function and must live until the dialog ends.
        StoredAnswer().reset(Manager().ManageClientServerDialog(request.get(), kSends));
    } catch (...) {
        // The settings are put back on the failing path too, or the user's shell would keep them.
        // The bare throw preserves the exception's type, by which the caller decides what to
        // print.
        terminal->RevertTerminalProperties();
        throw;
    }
    terminal->RevertTerminalProperties();
}

// The open-file map. Its texts are never freed, so that a path handed out
// stays valid whatever is saved later; it lives until the process ends.
struct OpenFiles {
    std::mutex lock;
    // Each text is its own heap object, so growing the map does not move it. Entries are neither
    // replaced nor erased, which keeps pointers into them valid.
    std::map<int, std::unique_ptr<std::string>> paths;
};

OpenFiles& TheOpenFiles() {
    // Allocated and not deleted, so no destructor runs at exit and paths already handed out
    // survive the destruction of static objects.
    static OpenFiles* files = new OpenFiles();
    return *files;
}

constexpr size_t kCurrentFolderMax = 259;

// Callers pass a temporary file name that dies at the end of their return expression, so its text
// has to be copied here.
char* Released(CQZGUnixFSFileName const& text) {
    return NewText(text);
}

}  // namespace

extern "C" {

char* RUXCC_GetUUID() {
    return Guarded(
        []() -> char* {
            CQZGGuid guid;
            guid.Generate();
            Stringic const text = guid.ToStr();
            return NewText(text.Cstr(), text.Length());
        },
        static_cast<char*>(nullptr));
}

int RUXCC_Init(char const* uuid, int port) {
    return Guarded(
        [&]() {
            // Only root's listener is trusted: the guarded user chooses this
            // process's environment, so ZEL_PROVIDER_UID does not count here.
            CQRLNProviderListener::AcceptRootOnly();
            // The flag turns true only after Init returns. A first call passes true as the last
            // argument and later ones false, but if Init throws, the next call passes true again.
            // RUXCC_Terminate does not reset it.
            static bool terminalOpened = false;
            Manager().Init(Stringic(uuid != nullptr ? uuid : ""), port, kTimeoutSeconds, true,
                           !terminalOpened);
            terminalOpened = true;
            return 0;
        },
        -1);
}

int RUXCC_RunExecRSCmdRequest(char const* command, int argc, char** argv, char const* rsUuid,
                              int resolvePath, char const* const* extraInfo) {
    // Dropped before anything can fail, so that a failed run cannot leave the previous command's
    // answer to be read as its own.
    StoredAnswer().reset();
    return Guarded(
        [&]() {
            // Only these two exception types are printed. Both are thrown on to Guarded, which
            // makes them -1; any other type becomes -1 without a message.
            try {
                RunExecRSCmdRequest(command, argc, argv, rsUuid, resolvePath != 0, extraInfo);
            } catch (CQRLNListenerRefused const& e) {
                // The user is told why nothing may start: someone else
                // listens at the service's port.
                Tell(e.GetMessage());
                throw;
            } catch (CRUXInternalException const& e) {
                // ... or the client's own refusal: the lock names of every
                // port tried taken (in which folder, by whom), a command
                // that does not resolve, a text that cannot travel as it
                // stands, an answer of a type it does not know, no
                // terminal for the Vault password.
                Tell(e.GetMessage());
                throw;
            }
            // A dialog may end without an exception and still yield no answer; that counts as a
            // failure as well.
            return StoredAnswer() ? 0 : -1;
        },
        -1);
}

int RUXCC_Terminate() {
    int const result = Guarded(
        []() {
            Manager().Terminate();
            return 0;
        },
        -1);
    // Stands outside Guarded so that the answer is freed even when ending the manager throws.
    StoredAnswer().reset();
    return result;
}

int RUXCC_ConfirmLay(int port, int tid, int preloadType, int filters) {
    int const verdict = Guarded(
        [&]() {
            CQRLNProviderListener::AcceptRootOnly();
            // No handler of the client core's: the program keeps its own.
            sigset_t signals;
            sigfillset(&signals);
            CQRLNRequestsMgr* manager = CQRLNRequestsMgr::Instance();
            manager->Init(&signals, 1);
            CQRLNRequest request(new CKWDGuardLayRequest(
                {.threadId = tid, .preloadType = preloadType, .filters = filters}));
            // Port and time-out travel as texts, so port 4000 becomes "4000". Both belong to this
            // one request and must be set before RunRequest.
            request.SetAttribute(CQRLNRequest::ConnectionParms::CONNECTION_PARM_PORT,
                                 MuscleString(std::to_string(port).c_str()));
            request.SetAttribute(CQRLNRequest::ConnectionParms::CONNECTION_PARM_TIMEOUT,
                                 MuscleString(kLayTimeoutSeconds));
            std::unique_ptr<CQRLNResponse> answer(manager->RunRequest(&request));
            // A missing answer, a missing protocol response and one of another type all end as
            // null here, and so as -1. `lay` is read while `answer` still owns the response; only
            // the number leaves the lambda.
            auto const* lay =
                answer ? dynamic_cast<CKWDGuardLayResponse const*>(answer->GetProtocolResponse())
                       : nullptr;
            return lay != nullptr ? static_cast<int>(lay->Values().Verdict()) : -1;
        },
        -1);
    // A second Guarded, so that the client core is ended even if the question threw. By now the
    // request and the answer are destroyed, and a failure here does not change the verdict.
    Guarded(
        []() {
            CQRLNRequestsMgr::Terminate();
            return 0;
        },
        -1);
    return verdict;
}

char** RUXCC_GetResponseAttribute(char const* name) {
    return Guarded(
        [&]() -> char** {
            CKWDResponseBase* answer = StoredAnswer().get();
            if (answer == nullptr || name == nullptr)
                return nullptr;
            Stringic const type = answer->GetMessageElementType();
            CKWDAttributeValues values;
            if (type == CKWDMessageElement::MESSAGE_ELEMENT_TYPE_EXEC_CMD_RESPONSE ||
                type == CKWDMessageElement::MESSAGE_ELEMENT_TYPE_EXEC_RS_CMD_RESPONSE)
                values = answer->GetAttribute(Stringic(name));
            // The zeroed extra slot keeps the array null-ended at every step. With 2 values there
            // are 3 slots; if the second copy fails, the array holds text, null, null, and the
            // release below frees exactly one text and the array.
            char** array = static_cast<char**>(std::calloc(values.size() + 1, sizeof(char*)));
            if (array == nullptr)
                return nullptr;
            for (size_t i = 0; i < values.size(); ++i) {
                array[i] = NewText(values[i].Cstr(), values[i].Length());
                if (array[i] == nullptr) {
                    RUXCC_ReleaseAttributeData(&array);
                    return nullptr;
                }
            }
            return array;
        },
        static_cast<char**>(nullptr));
}

void RUXCC_ReleaseAttributeData(char*** array) {
    if (array == nullptr || *array == nullptr)
        return;
    // Stops at the first null slot, so the array must be null-ended. An empty value is still a
    // non-null text and does not end the walk.
    for (char** item = *array; *item != nullptr; ++item)
        std::free(*item);
    std::free(*array);
    *array = nullptr;
}

void RUXCC_ReleaseString(char** text) {
    // The pointer is nulled after the release, so a second call with the same variable does
    // nothing.
    if (text == nullptr || *text == nullptr)
        return;
    std::free(*text);
    *text = nullptr;
}

char* RUXCC_FindPathOf(char const* name) {
    return Guarded([&]() { return Released(RUXClientCommonUtils().FindPathOf(name)); },
                   static_cast<char*>(nullptr));
}

int RUXCC_DoesPathMatch(char const* path, char const* patterns) {
    // 0 stands for a failure as well as for no match; the caller cannot tell them apart.
    return Guarded(
        [&]() {
            return RUXClientCommonUtils().DoesPathMatch(
                       path != nullptr ? path : "",
                       MuscleString(patterns != nullptr ? patterns : ""))
                       ? 1
                       : 0;
        },
        0);
}

char* RUXCC_GetParentFolder(char const* path) {
    return Guarded([&]() { return Released(RUXClientCommonUtils().GetParentFolder(path)); },
                   static_cast<char*>(nullptr));
}

char* RUXCC_ResolveToExistingPath(char const* path) {
    return Guarded([&]() { return Released(RUXClientCommonUtils().ResolveToExistingPath(path)); },
                   static_cast<char*>(nullptr));
}

int RUXCC_IsChildProcess(int pid) {
    // As with the path match, a failed check reads as "not a child".
    return Guarded([&]() { return RUXClientCommonUtils().IsChildProcess(pid) ? 1 : 0; }, 0);
}

int RUXCC_SaveOpenFile(int fd, char const* path) {
    // Tested first because std::string must not be built from a null pointer.
    if (path == nullptr)
        return -1;
    return Guarded(
        [&]() {
            OpenFiles& files = TheOpenFiles();
            std::lock_guard<std::mutex> hold(files.lock);
            // Saving "/a" and then "/b" for descriptor 5 leaves "/a" in place, and both calls
            // return 0.
            files.paths.try_emplace(fd, std::make_unique<std::string>(path));
            return 0;
        },
        -1);
}

char* RUXCC_GetOpenFile(int fd) {
    if (fd == AT_FDCWD) {
        char folder[kCurrentFolderMax + 1] = {};
        // The buffer has 260 bytes including the terminator, so a path of 259 characters fits and
        // one of 260 makes getcwd fail.
        if (getcwd(folder, sizeof folder) == nullptr)
            return nullptr;
        return NewText(folder, std::strlen(folder));
    }
    OpenFiles& files = TheOpenFiles();
    std::lock_guard<std::mutex> hold(files.lock);
    auto const found = files.paths.find(fd);
    // The pointer is used after the lock is gone, which holds only while no code erases or
    // replaces an entry. It points into a std::string and must not go to RUXCC_ReleaseString.
    return found == files.paths.end() ? nullptr : found->second->data();
}

}  // extern "C"
