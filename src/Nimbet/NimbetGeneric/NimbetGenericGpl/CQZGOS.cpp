#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGOS.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTemporaryFolder.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CommonUtilsNoMemoryoException.h"
#include "Owbglbl/Acknowledgements.h"
#include "Owbglbl/SecureRemove.h"
#include "VQOSLib/xcmdlineunix.h"
#include "VQOSLib/xenvunix.h"
#include "VQOSLib/xfilesunix.h"
#include "VQOSLib/xobjectsunix.h"

char const* const CQZGOS::__class__ = "CQZGOS";
MuscleString const CQZGOS::ENVIRONMENT_VARIABLE_ASSIGNMENT("=");

namespace {

char const kSourceFile[] = "../../../Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGOS";
long const kSecondsPerDay = 86400;

// Prepares the log context of this class for the next record or error.
void PrepareLog(int line) {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    logs->PrepareWriter(MuscleString("Nimb"), MuscleString(CQZGOS::__class__),
                        MuscleString(kSourceFile), line, Stringic(), Stringic(), Stringic(),
                        MuscleString());
    logs->SetLogCategory(1);
}

enum class Removal { Secure, Plain };

// The folder walk shared by SecRemoveFiles and DeleteFiles. `olderThan` is the
// modification time an entry must be earlier than (Plain only).
int RemoveMatching(char const* dir, char const* pattern, Removal how, int64_t olderThan) {
    CQZGUnixFSFileName search;
    search.BuildPath(MuscleString(dir), MuscleString(pattern));
    XFindData data;
    XFINDHANDLE handle = XFindFirstFile(search.Cstr(), &data);
    if (handle == XINVALID_FIND_HANDLE)
        return 0;

    bool someFailed = false;
    int endError = 0;
    for (bool more = true; more;) {
        bool const skip = std::strcmp(data.name, ".") == 0 || std::strcmp(data.name, "..") == 0 ||
                          data.isDirectory != 0 ||
                          (how == Removal::Plain && data.modificationTime.seconds >= olderThan);
        if (!skip) {
            CQZGUnixFSFileName path;
            path.BuildPath(MuscleString(dir), MuscleString(data.name));
            int const result =
                how == Removal::Secure ? CQZGOS::SecRemove(path.Cstr()) : XRemove(path.Cstr());
            if (result != 0) {
                int const error = errno;
                someFailed = true;
                PrepareLog(__LINE__);
                CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
                if (how == Removal::Secure) {
                    logs->Write(1, "SecRemoveFiles failed, file %s code (%d,%d).", path.Cstr(),
                                result, error);
                } else {
                    logs->Write(1, "DeleteFiles failed, file %s code (%d,%d).", path.Cstr(), result,
                                error);
                }
            }
        }
        errno = 0;
        more = XFindNextFile(handle, &data);
        if (!more)
            endError = errno;
    }
    XFindClose(handle);
    if (endError != XFIND_NO_MORE_FILES)
        return -3;
    return someFailed ? -1 : 0;
}

}  // namespace

int CQZGOS::SecRemove(char const* path) {
    if (path == nullptr)
        return -1;
    FILE* file = std::fopen(path, "r+b");
    if (file == nullptr)
        return -1;
    if (XGetFileLengthFromName(path) == -1) {
        int const error = errno;
        std::fclose(file);
        PrepareLog(__LINE__);
        return static_cast<int>(g_ThreadError.GetRef().SetError("QZSGS002E", path, error));
    }
    std::fclose(file);
    // Overwrite, sync and removal, each checked: a failure is no secure removal.
    return secremove(path) == 0 ? 0 : -1;
}

int CQZGOS::SecRemoveFiles(char const* dir, char const* pattern) {
    return RemoveMatching(dir, pattern, Removal::Secure, 0);
}

int CQZGOS::DeleteFiles(char const* dir, char const* pattern, unsigned int days) {
    int64_t const now = CQZGTimeStamp(true).Seconds();
    return RemoveMatching(dir, pattern, Removal::Plain,
                          now - static_cast<int64_t>(days) * kSecondsPerDay);
}

int CQZGOS::CommandLineToArgv(MuscleString const& commandLine, char**& argv, int& argc,
                              MuscleString& program) {
    argv = nullptr;
    argc = 0;
    // Counted first, so that the work buffers fit whatever the line holds.
    int entries = 0, chars = 0;
    parse_cmdline(commandLine.Cstr(), nullptr, nullptr, &entries, &chars);
    std::vector<char*> workArgv;
    std::vector<char> workChars;
    try {
        workArgv.resize(static_cast<size_t>(entries) + 1);
        workChars.resize(static_cast<size_t>(chars) + 1);
    } catch (std::bad_alloc const&) {
        return -1;
    }
    parse_cmdline(commandLine.Cstr(), workArgv.data(), workChars.data(), &entries, &chars);

    int const count = entries > 0 ? entries - 1 : 0;  // the last entry is the null pointer
    char** result =
        static_cast<char**>(std::malloc(sizeof(char*) * (static_cast<size_t>(count) + 1)));
    if (result == nullptr)
        return -1;
    for (int i = 0; i <= count; ++i)
        result[i] = nullptr;
    for (int i = 0; i < count; ++i) {
        result[i] = strdup(workArgv[i]);
        if (result[i] == nullptr) {
            FreeArgs(result, count);
            return -1;
        }
    }
    argv = result;
    argc = count;
    program = count > 0 ? argv[0] : "";
    return 0;
}

void CQZGOS::FreeArgs(char**& argv, int argc) {
    if (argv == nullptr)
        return;
    for (int i = 0; i < argc; ++i) {
        std::free(argv[i]);
        argv[i] = nullptr;
    }
    std::free(argv);
    argv = nullptr;
}

int CQZGOS::GetEnvironmentVariable(char const* name, char* buffer, unsigned long size) {
    return XGetEnvironmentVariable(name, buffer, size);
}

bool CQZGOS::SetEnvironmentVariable(char const* name, char const* value) {
    return XSetEnvironmentVariable(name, value);
}

char* CQZGOS::PrepareEnvironmentVariables(std::map<Stringic, Stringic>& variables) {
    if (variables.empty())
        return nullptr;
    size_t size = 1;
    for (auto const& [name, value] : variables) {
        size += name.Length() + ENVIRONMENT_VARIABLE_ASSIGNMENT.Length() + value.Length() + 1;
    }
    char* block = static_cast<char*>(std::calloc(size, 1));
    if (block == nullptr) {
        CommonUtilsNoMemoryoException e("CommonUtilsNoMemoryoException", __class__, errno,
                                        kSourceFile, 472, false, false);
        e.SetErrorStr("Cannot allocate arguments");
        throw e;
    }
    char* p = block;
    for (auto const& [name, value] : variables) {
        for (MuscleString const* part :
             {static_cast<MuscleString const*>(&name), &ENVIRONMENT_VARIABLE_ASSIGNMENT,
              static_cast<MuscleString const*>(&value)}) {
            std::memcpy(p, part->Cstr(), part->Length());
            p += part->Length();
        }
        *p++ = '\0';
    }
    return block;  // the final NUL is already there
}

int CQZGOS::GetAcknowledgementString(MuscleString& text) {
    size_t size = 0;
    int result = GetAcknowledgementInformation(ACK_GROUP_ALL, nullptr, &size);
    if (result < 0)
        return result;
    std::vector<char> buffer(size + 1, '\0');
    size_t capacity = buffer.size();
    result = GetAcknowledgementInformation(ACK_GROUP_ALL, buffer.data(), &capacity);
    text = buffer.data();
    return result;
}

int CQZGOS::InitOSInterface() {
    return -1;
}

int CQZGOS::TermOSInterface() {
    XCleanupVQOSLib();
    return 0;
}

int CQZGOS::GetTempFolderName(unsigned long length, char* buffer) {
    return GetTemporaryFolderName(length, buffer);
}

bool CQZGOS::IsWin2008() {
    return false;
}
