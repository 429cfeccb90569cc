#pragma once
// CQZGCredFileStream: the parameter stream of one credential file, with the
// syntax every credential file is read and written in: "=" assigns, "," and
// ";" separate values (the legacy form also the blank), "#" starts a comment,
// no sections in use. The stream is strict: a key its descriptor does not
// list is refused with code 23 when the stream is checked, which is how the
// legacy form is recognised.
//
// A credential file is never read or written through a symbolic link, nor
// read from anything but a regular file: Load refuses with code 3 and Save
// (when writing the file) with code 4, both with errno ELOOP (or EINVAL for
// a file of another type) as the extended code and a reason that says so.
// Saving is the parameter layer's atomic replacement (a new 0600 file for a
// path that had none).
//
// Ownership and threads as CQZGParmsStreamFile.

#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"

class CQZGParmsException;

class CQZGCredFileStream : public CQZGParmsStreamFile {
public:
    enum class Form { kCurrent, kLegacy };

    explicit CQZGCredFileStream(MuscleString const& path, Form form = Form::kCurrent);
    ~CQZGCredFileStream() override;

    long Load() override;
    long Save() override;

    // Sets (or with null clears) the text Save appends to instead of the file.
    void SetOutputString(MuscleString* output);
    // Names the file the stream is saved to (a stream made without a path
    // reads nothing, then writes there).
    void SetPath(MuscleString const& path);

    // 0 when nothing is at the path or it is a regular file; otherwise the
    // errno the refusal carries (ELOOP for a link).
    static int CheckPath(char const* path);

    // Why a credential file that is a symbolic link is refused: the text
    // its refusal carries after the path.
    static constexpr char kLinkReason[] =
        "it is a symbolic link, and credential files are never read or written through links";

    // Whether `e` is this stream's refusal of a file that is a symbolic link,
    // with the file's path and the reason (without the path) then.
    static bool IsLinkRefusal(CQZGParmsException const& e, std::string& path, std::string& reason);
    // The keys of the credential file at `path` given again (the first value
    // counts), one text each with the file and line and never a value. Reads
    // the file once more; a file that does not read gives none (its own
    // reader reports it). Never throws.
    static std::vector<std::string> RepeatedKeyWarnings(MuscleString const& path);

private:
    bool m_bToOutput = false;
};
