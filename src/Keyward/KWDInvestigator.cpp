/*
 * Collects, for one authentication type, what a client process and its counted ancestors show, as
 * an element that the caller owns. The walk in InvestigateProcess has three passes: it fixes the
 * chain of process ids, reads the facts level by level, then confirms each parent link, so that
 * facts from a chain that changed are not returned. Script facts go through CountedScript, which
 * ties the script named in the arguments to a descriptor the shell holds; the script hash is read
 * through that same descriptor. The temporary folder is the shared state here, guarded by a mutex,
 * and it must be set before GetRequestingProcessId builds a lock file name from it.
 */
#include "Keyward/KWDInvestigator.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Keyward/CKWDAuthPathValue.h"
#include "Keyward/KWDAncestry.h"
#include "Keyward/KWDAuthSettings.h"
#include "KeywardProtocol/CKWDCryptoUtils.h"
#include "KeywardProtocol/CKWDCryptoUtilsExceptionBase.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSONetworkUtils.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "QZProviderEngine/QZAuthLog.h"
#include "QZProviderEngine/QZProcessInvestigator.h"
#include "QZProviderEngine/QZSocketPeerProcess.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/KWDInvestigator";
constexpr char const* kStatic = kKWDAuthStaticClass;
constexpr char kScriptNotFull[] = "308E Invalid process path. Full path is required.";
constexpr char kUntrustedShell[] = "309E Script run using untrusted shell.";

std::mutex g_folderLock;
// Empty until the initialiser or the setter has run; a lock file name built before that would
// start at "/ZEL".
MuscleString g_tempFolder;

// Process 900 with entry "fd/3" gives "/proc/900/fd/3". The buffer suits such short entries;
// snprintf would cut a longer one without an error.
std::string ProcEntry(int pid, char const* entry) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", pid, entry);
    return path;
}

CKWDAuthPathValue* PathValue(MuscleString const& path, bool inheritable) {
    auto* value = new CKWDAuthPathValue();
    value->SetValue(path);
    value->SetInheritable(inheritable);
    return value;
}

// The script the process runs, when it counts: run by a trusted shell that
// holds it open. Empty when the process names no script or the shell does
// not hold it; 308E/309E with `codeEx` otherwise; the descriptor through
// which it is held in `heldFd`.
MuscleString CountedScript(int pid, int codeEx, int& heldFd) {
    // Set before anything can return or throw, so a caller never sees a stale descriptor number
    // beside an empty script.
    heldFd = -1;
    MuscleString const script = CQZGOSOProcess::GetScriptFilename(pid);
    if (script.Length() == 0) {
        QZ_AUTH_TRACE(kStatic, "Failed to find script file name for process [%d].", pid);
        return script;
    }
    // Must come before the look-up of the held file: that one calls stat, which would resolve a
    // relative path against this daemon's working directory and not the shell's.
    if (!IsFullPath(script))
        KWD_AUTH_RAISE(CKWDKeywardUnauthorizedScript, kStatic, codeEx, "%s", kScriptNotFull);
    if (!IsRunByTrustedShell(pid))
        KWD_AUTH_RAISE(CKWDKeywardUnauthorizedScript, kStatic, codeEx, "%s", kUntrustedShell);
    heldFd = FindHeldFile(pid, script);
    if (heldFd < 0) {
        // The argument names a file the shell does not run ("bash -c ...
        // /opt/app/script"): it is no fact about the process.
        QZ_AUTH_TRACE(kStatic, "The script file %s is not held open by process [%d]", script.Cstr(),
                      pid);
        return MuscleString();
    }
    return script;
}

// A level without a script: the first level's text is kept, and when the
// last level ends with nothing found it is raised as E, without prefixes
// (it is the OS layer's text).
template <class E>
void NoScriptOnLevel(char const* name, CQZGException const& caught, int level, bool nothingFound,
                     std::string& firstError) {
    // Level 0 is the requesting process itself, so its text is the one worth reporting. If levels
    // 0 and 1 both lack a script, the error raised at level 1 carries level 0's text.
    if (level == 0)
        firstError = caught.GetMessage();
    // Otherwise the function returns normally and the walk goes on, or ends with the values that
    // other levels gave.
    if (nothingFound)
        KWDAuthRaise<E>(name, kStatic, -1, kUnit, __LINE__, firstError, false);
}

}  // namespace

void InitInvestigatorTempFolder() {
    // The folder is fetched before the setter takes the lock; if fetching it throws, the stored
    // value stays as it was.
    SetInvestigatorTempFolder(QZProcessInvestigator().GetTempFolder());
}

MuscleString GetInvestigatorTempFolder() {
    // The returned object is built while the lock is still held, so a concurrent set cannot be
    // seen half done.
    std::lock_guard<std::mutex> hold(g_folderLock);
    return g_tempFolder;
}

void SetInvestigatorTempFolder(MuscleString const& folder) {
    std::lock_guard<std::mutex> hold(g_folderLock);
    g_tempFolder = folder;
}

int GetRequestingProcessId(int socket, int) {
    MuscleString lockFile = GetInvestigatorTempFolder();
    // With folder "/tmp" and peer port 40112 the name is "/tmp/ZEL40112".
    lockFile += MuscleString("/ZEL");
    lockFile += MuscleString(std::to_string(CQZGOSOSocket::GetSocketPeerNumber(socket)).c_str());
    return QZSocketPeerProcess::FindPeerProcess(socket, lockFile);
}

CKWDAuthElement* InvestigateProcess(Stringic const& type, CKWDAuthDescriptors* descriptors,
                                    int levels, bool isScript) {
    // Held by a smart pointer until the end, because most steps below can throw; the element is
    // then freed and the caller gets nothing.
    auto element = std::make_unique<CKWDAuthElement>(type, 0);
    std::string firstError;
    int pid = descriptors->GetProcessId();
    // The hosts list belongs to the machine, not to a process: a second level would add the same
    // values again.
    if (type == KWDAuthType::kIp)
        levels = 1;
    // A hash requirement cannot say "inheritable": only the process's own
    // executable or script counts, except in trusted wrapper mode, where the
    // wrapper's shell is level 0 and the application's script level 1.
    if (type == KWDAuthType::kHash && levels > 1 &&
        (!isScript || KWDGetAuthSettings().IsTrustedCliWrappersEmpty()))
        levels = 1;
    // Each level above 0 is a parent whose facts must count (KWDAncestry.h),
    // confirmed again once all are read. Where one does not, the walk ends
    // below it: a requirement that needs it is not met.
    std::vector<int> chain{pid};
    // With one level the body never runs, so no parent is looked up.
    while (static_cast<int>(chain.size()) < levels) {
        std::string reason;
        int parent = KWDCountedParent(chain.back(), reason);
        try {
            // Called for its exception alone; the path is discarded and read again in the pass
            // below. An unreadable parent thus shortens the chain here instead of failing the
            // whole request there.
            if (parent > 0)
                CQZGOSOProcess::GetProcessFilename(parent);
        } catch (CQZGException const& e) {
            reason = "the program of process [" + std::to_string(parent) +
                     "] cannot be read: " + e.GetMessage();
            parent = -1;
        }
        if (parent < 0) {
            QZ_AUTH_TRACE(kStatic, "The facts above process [%d] do not count: %s", chain.back(),
                          reason.c_str());
            // The level count must follow the chain, since the next pass indexes by it. If 3
            // levels are asked and the second parent does not count, the chain holds 2 processes
            // and level 1 becomes the last.
            levels = static_cast<int>(chain.size());
            break;
        }
        chain.push_back(parent);
    }
    for (int level = 0; level < levels; ++level) {
        QZ_AUTH_TRACE(kStatic, "Investigating process on level %d", level);
        bool const last = level == levels - 1;
        if (type == KWDAuthType::kPath && !isScript) {
            MuscleString const path = CQZGOSOProcess::GetProcessFilename(pid);
            if (path.Length() > 0)
                element->AddValue(PathValue(path, level > 0));
        } else if (type == KWDAuthType::kPath) {
            // Only a process without arguments is tolerated. A script that is not a full path or
            // not run by a configured shell ends the whole investigation, at whichever level it is
            // met.
            try {
                int held = -1;
                // The extended code tells the two uses of CountedScript apart: -2 for a path
                // requirement, -1 for a hash.
                MuscleString const script = CountedScript(pid, -2, held);
                if (script.Length() > 0)
                    element->AddValue(PathValue(script, level > 0));
            } catch (CommonUtilsProcessHasNoArgs const& e) {
                NoScriptOnLevel<CKWDKeywardNoScriptFileArgs>("CKWDKeywardNoScriptFileArgs", e,
                                                             level, last && element->IsEmpty(),
                                                             firstError);
            }
        } else if (type == KWDAuthType::kIp) {
            std::list<Stringic> const hosts = KWDGetAuthSettings().GetHostsList();
            std::string joined;
            for (Stringic const& host : hosts) {
                if (!joined.empty())
                    joined += ";";
                joined += host.Cstr();
                element->AddValue(new CKWDAuthValue(host, false));
            }
            QZ_AUTH_TRACE(kStatic, "The machine's hosts list contains: %s", joined.c_str());
        } else if (type == KWDAuthType::kOsUser) {
            element->AddValue(new CKWDAuthValue(CQZGOSOProcess::GetProcessOwnerName(pid), false));
        } else if (type == KWDAuthType::kHash && !isScript) {
            MuscleString const hash = GetProcessExecutableHash(pid);
            if (hash.Length() > 0)
                element->AddValue(new CKWDAuthValue(hash, false));
        } else if (type == KWDAuthType::kHash) {
            try {
                MuscleString const hash = GetProcessScriptHash(pid);
                if (hash.Length() > 0)
                    element->AddValue(new CKWDAuthValue(hash, true));
            } catch (CQZGException const& e) {
                // Two failures count as a level without a script: no arguments, and a script file
                // that cannot be hashed. Everything else, 308E and 309E included, is rethrown with
                // its own type.
                if (dynamic_cast<CommonUtilsProcessHasNoArgs const*>(&e) == nullptr &&
                    dynamic_cast<CKWDCRYPTOCredFileHashFailure const*>(&e) == nullptr)
                    throw;
                NoScriptOnLevel<CKWDKeywardFailedToFindHash>("CKWDKeywardFailedToFindHash", e,
                                                             level, last && element->IsEmpty(),
                                                             firstError);
            }
        } else {
            // Raised on the first level read, after the chain was built.
            KWD_AUTH_RAISE(CKWDAuthInternalErrorException, kStatic, -1,
                           "132E Unsupported authentication type");
        }
        // The guard keeps the index inside the chain. With chain {900, 850}, level 0 reads 900 and
        // moves on to 850; level 1 is the last and moves no further.
        if (!last)
            pid = chain[static_cast<size_t>(level) + 1];
    }
    // Must stay after the reading: a parent checked only beforehand could have ended, and its id
    // could have passed to another process, while its facts were read.
    for (size_t level = 1; level < chain.size(); ++level)
        KWDConfirmCountedParent(chain[level - 1], chain[level]);
    // Ownership passes to the caller only here, once nothing can throw any more.
    return element.release();
}

MuscleString GetProcessExecutableHash(int pid) {
    MuscleString const path = CQZGOSOProcess::GetProcessFilename(pid);
    MuscleString hash;
    // The image the process runs, even when its path has been replaced since.
    if (path.Length() > 0)
        hash = GetOpenFileHash(ProcEntry(pid, "exe"), path);
    QZ_AUTH_TRACE(kStatic, "The calculated hash of the application: %s", hash.Cstr());
    return hash;
}

MuscleString GetProcessScriptHash(int pid) {
    int held = -1;
    MuscleString const script = CountedScript(pid, -1, held);
    MuscleString hash;
    // Opening "/proc/900/fd/3" reaches the file the shell has open, so a script replaced at its
    // path after the check does not change what is hashed.
    if (script.Length() > 0)
        hash = GetOpenFileHash(ProcEntry(pid, ("fd/" + std::to_string(held)).c_str()), script);
    QZ_AUTH_TRACE(kStatic, "The calculated hash of the application: %s", hash.Cstr());
    return hash;
}

MuscleString GetOpenFileHash(std::string const& file, MuscleString const& shown) {
    QZ_AUTH_TRACE_CODED(kStatic, "264I Calculating hash value for file [%s]", shown.Cstr());
    return CKWDCryptoUtils::GetFileHash(Stringic(file.c_str()), 0, 0);
}

MuscleString GetPathHash(MuscleString const& path) {
    // Unlike the process hashes, this opens the path itself and hashes whatever file lies there at
    // that moment.
    return GetOpenFileHash(path.Cstr(), path);
}

bool IsFullPath(MuscleString const& path) {
    return path.Length() > 0 && path[0] == '/';
}

bool IsRunByTrustedShell(int pid) {
    MuscleString const path = CQZGOSOProcess::GetProcessFilename(pid);
    // An empty path raises instead of giving false, so the same 309E text carries code -3 here and
    // the caller's own code for a shell that is not configured.
    if (path.Length() == 0)
        KWD_AUTH_RAISE(CKWDKeywardUnauthorizedScript, kStatic, -3, "%s", kUntrustedShell);
    bool const trusted = IsTrustedShell(path);
    QZ_AUTH_TRACE(kStatic, "Process filename [%s] is %s", path.Cstr(),
                  trusted ? "valid" : "invalid");
    return trusted;
}

bool IsTrustedShell(MuscleString const& path) {
    // Compared as text, with no links resolved here: a shell configured under another name for the
    // same file does not match.
    return KWDGetAuthSettings().GetTrustedCliShells().count(path.Cstr()) != 0;
}

int FindHeldFile(int pid, MuscleString const& path) {
    // Follows symbolic links, so a script named through a link is compared by its target. A
    // missing file, a directory or a device gives -1.
    struct stat wanted {};
    if (::stat(path.Cstr(), &wanted) != 0 || !S_ISREG(wanted.st_mode))
        return -1;
    std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir(ProcEntry(pid, "fd").c_str()), &::closedir);
    if (!fds)
        return -1;
    // Borrowed from the directory stream, which closes it; it must not be closed separately.
    int const dir = ::dirfd(fds.get());
    while (dirent* entry = ::readdir(fds.get())) {
        // Skips "." and ".."; the other names are descriptor numbers.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        struct stat held {};
        // Flag 0 follows the descriptor's link to the open file. Device and inode together
        // identify a file: had the script been replaced by a rename since the shell opened it, the
        // path would show a new inode and nothing would match.
        if (::fstatat(dir, entry->d_name, &held, 0) == 0 && held.st_dev == wanted.st_dev &&
            held.st_ino == wanted.st_ino)
            return std::atoi(entry->d_name);
    }
    return -1;
}

bool IsProcessRunningPath(int, MuscleString const&) {
    return false;
}

std::list<Stringic> ResolveHostNamesOfAddress(bool withAliases, Stringic const& address) {
    try {
        // Only the failed name look-up becomes an empty list; other exceptions pass through.
        return CQZGOSONetworkUtils::ResolveHostnamesFromIP(withAliases, address);
    } catch (NetworkGetHostNameException const&) {
        return {};
    }
}
