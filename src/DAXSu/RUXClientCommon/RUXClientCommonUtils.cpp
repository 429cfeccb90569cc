#include "DAXSu/RUXClientCommon/RUXClientCommonUtils.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "DAXSu/RUXClientCommon/CRUXClientExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "PathPatterns/PathPatterns.h"
#include "VQOSLib/xerrnonoteunix.h"

namespace {

constexpr char kClass[] = "RUXClientCommonUtils";
constexpr char kSourceFile[] = "DAXSu/RUXClientCommon/RUXClientCommonUtils";
constexpr size_t kPathSize = 4096;  // terminating NUL included

[[noreturn]] void Raise(int line, char const* code, char const* path, int number, int codeEx) {
    char const* text = std::strcmp(code, "064E") == 0
                           ? "064E Failed to find full path for command [%s]. Error code: %d"
                           : "065E Failed to resolve path for file [%s]. Error code: %d";
    // The system's text follows the number, which stays as the text has it.
    throw CRUXInternalException("CRUXInternalException", kClass,
                                StFormatMsg(text, path, number) + XErrnoNote(number), -1, codeEx,
                                kSourceFile, line, true, true);
}

bool IsExecutableFile(char const* path) {
    struct stat status {};
    return ::stat(path, &status) == 0 && S_ISREG(status.st_mode) && ::access(path, X_OK) == 0;
}

// The canonical form of `path`, which must be a regular executable file.
CQZGUnixFSFileName Canonical(char const* path, char const* asGiven, int line) {
    char resolved[kPathSize] = {};
    if (::realpath(path, resolved) == nullptr) {
        int const err = errno;
        Raise(line, "064E", asGiven, err, err);
    }
    if (!IsExecutableFile(resolved))
        Raise(line, "064E", asGiven, EACCES, EACCES);
    return CQZGUnixFSFileName(resolved);
}

}  // namespace

RUXClientCommonUtils::~RUXClientCommonUtils() = default;

CQZGUnixFSFileName RUXClientCommonUtils::FindPathOf(CQZGUnixFSFileName const& command) {
    char const* const name = command.Cstr();
    if (std::strchr(name, '/') != nullptr)
        return Canonical(name, name, __LINE__);
    char const* const path = std::getenv("PATH");
    if (path == nullptr || std::strlen(path) > kPathSize - 1)
        Raise(__LINE__, "064E", name, -1, -1);
    std::vector<std::string> folders;
    // Every entry counts, an empty one too (it stands for "", so that the
    // candidate is "/" followed by the name, never the current folder).
    std::string const text = path;
    size_t start = 0;
    for (;;) {
        size_t const end = text.find(':', start);
        folders.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    for (std::string const& folder : folders) {
        if (folder.size() + 1 + std::strlen(name) > kPathSize - 1)
            continue;
        std::string const candidate = folder + "/" + name;
        if (IsExecutableFile(candidate.c_str()))
            return Canonical(candidate.c_str(), name, __LINE__);
    }
    Raise(__LINE__, "064E", name, -1, -1);
}

bool RUXClientCommonUtils::DoesPathMatch(CQZGUnixFSFileName const& path, MuscleString patterns) {
    return pathpatterns::ListMatches(patterns.Cstr(), path.Cstr());
}

CQZGUnixFSFileName RUXClientCommonUtils::GetParentFolder(CQZGUnixFSFileName const& path) {
    std::string text(path.Cstr(), path.Length());
    if (text.find('/') == std::string::npos)
        return CQZGUnixFSFileName(".");
    if (text == "/")
        return CQZGUnixFSFileName("/");
    if (!text.empty() && text.back() == '/')
        text.pop_back();
    size_t const slash = text.rfind('/');
    text = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    if (text != "/" && !text.empty() && text.back() == '/')
        text.pop_back();
    return CQZGUnixFSFileName(text.c_str());
}

CQZGUnixFSFileName RUXClientCommonUtils::ResolveToExistingPath(CQZGUnixFSFileName const& path) {
    if (path.Length() == 0)
        return CQZGUnixFSFileName("");
    std::string working(path.Cstr(), path.Length());
    if (working[0] != '/')
        working = "./" + working;
    for (;;) {
        char resolved[kPathSize] = {};
        if (::realpath(working.c_str(), resolved) != nullptr)
            return CQZGUnixFSFileName(resolved);
        if (errno != ENOENT)
            Raise(__LINE__, "065E", path.Cstr(), errno, -1);
        if (working.find('/') == std::string::npos)
            Raise(__LINE__, "065E", path.Cstr(), -2, -2);
        if (working.back() == '/')
            working.resize(working.size() >= 2 ? working.size() - 2 : 0);
        size_t const slash = working.rfind('/');
        if (slash == std::string::npos)
            Raise(__LINE__, "065E", path.Cstr(), -2, -2);
        working.resize(slash + 1);
    }
}

bool RUXClientCommonUtils::IsChildProcess(int pid) {
    int const self = static_cast<int>(::getpid());
    while (pid != self) {
        if (pid <= 0)
            return false;
        pid = CQZGOSOProcess::GetProcessParentPid(pid);
        if (pid == 0)
            return false;
    }
    return true;
}
