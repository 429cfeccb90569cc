#include "Nimbet/NimbetGenericPrivate/CQZGCredFileStream.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGenericPrivate/CQZGCredFileStream";

// "<the text of code 3 or 4 for the path>: <why>" (IsLinkRefusal reads it back).
[[noreturn]] void Refuse(MuscleString const& path, int code, int error, int line) {
    std::string message = CQZGParmsException::FormatText(code, {path.Cstr()});
    message += error == ELOOP ? std::string(": ") + CQZGCredFileStream::kLinkReason
                              : ": it is not a regular file";
    throw CQZGParmsException("CQZGParmsException", typeid(CQZGCredFileStream*).name(), message,
                             code, error, kSourceFile, line);
}

}  // namespace

CQZGCredFileStream::CQZGCredFileStream(MuscleString const& path, Form form)
    : CQZGParmsStreamFile("CredFileFromFactory", path, "=", form == Form::kLegacy ? ",; " : ",;",
                          "#", "[", "]", "", "", false, true) {}

CQZGCredFileStream::~CQZGCredFileStream() = default;

int CQZGCredFileStream::CheckPath(char const* path) {
    struct stat status {};
    if (lstat(path, &status) != 0)
        return 0;  // nothing there: the reader or writer says what it finds
    if (S_ISLNK(status.st_mode))
        return ELOOP;
    if (!S_ISREG(status.st_mode))
        return EINVAL;
    return 0;
}

bool CQZGCredFileStream::IsLinkRefusal(CQZGParmsException const& e, std::string& path,
                                       std::string& reason) {
    if (e.GetCodeEx() != ELOOP || (e.GetCode() != 3 && e.GetCode() != 4) ||
        e.GetClassName() != typeid(CQZGCredFileStream*).name())
        return false;
    // The code's text around an empty path: "Parms file [" and "] open failed".
    std::string const around = CQZGParmsException::FormatText(e.GetCode(), {""});
    std::string const head = around.substr(0, around.find(']'));
    std::string const tail = around.substr(head.size()) + ": " + kLinkReason;
    std::string const& message = e.GetMessage();
    if (message.size() < head.size() + tail.size() || message.compare(0, head.size(), head) != 0 ||
        message.compare(message.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    path = message.substr(head.size(), message.size() - head.size() - tail.size());
    reason = kLinkReason;
    return true;
}

std::vector<std::string> CQZGCredFileStream::RepeatedKeyWarnings(MuscleString const& path) {
    try {
        CQZGCredFileStream stream(path);
        stream.Load();
        return stream.RepeatedParameterWarnings({}, false);
    } catch (CQZGException const&) {
        return {};
    }
}

long CQZGCredFileStream::Load() {
    if (int const error = CheckPath(m_FileName.Cstr()); error != 0)
        Refuse(m_FileName, 3, error, __LINE__);
    return CQZGParmsStreamFile::Load();
}

long CQZGCredFileStream::Save() {
    if (!m_bToOutput) {
        if (int const error = CheckPath(m_FileName.Cstr()); error != 0)
            Refuse(m_FileName, 4, error, __LINE__);
    }
    return CQZGParmsStreamFile::Save();
}

void CQZGCredFileStream::SetOutputString(MuscleString* output) {
    m_bToOutput = output != nullptr;
    CQZGParmsStreamFile::SetOutputString(output);
}

void CQZGCredFileStream::SetPath(MuscleString const& path) {
    m_FileName = path;
}
