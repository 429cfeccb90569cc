#pragma once
// What the two sources of CQZGOSOProcess share, its facts
// (CQZGOSOProcess.cpp) and the shells' rules for their script
// (CQZGOSOProcessScript.cpp): the reads of another process's /proc files and
// the small helpers around them. Internal to OSObjects: no other component
// includes it. Plain functions without state; none throws.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/QZGShortText.h"
#include "OSObjects/CQZGOSOProcess.h"

namespace osoprocess_detail {

// /proc/<pid>/stat is one short line (the command name is at most 15
// characters); more than this is not a stat line.
constexpr size_t kStatLimit = 4096;
// A reason or failure text with one outside value in it is cut to this.
constexpr size_t kReasonLimit = 355;

// "/proc/<pid>/<entry>".
std::string ProcPath(int pid, char const* entry);
// The same in a buffer of its own, for the entries named several times a
// request (none longer than kShortEntry characters: a longer one is cut).
constexpr size_t kShortEntry = 40;
QZGShortText<64> ShortProcPath(int pid, char const* entry);

// Closes a descriptor on every way out of a scope.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd != -1)
            ::close(fd);
    }
};

// `format` with `value` for its "%s", cut to kReasonLimit characters.
// `value` is the daemon's own (a number, a word of its rules).
std::string Reason(char const* format, char const* value);
// The same with a text the caller chose for its "%s" (a path, a command
// name, a variable's name): written as a field (ShownField), so that it
// can neither end the reason's parentheses nor make it other than UTF-8; cut
// only between whole characters and escapes, within kReasonLimit bytes.
std::string FieldReason(char const* format, std::string_view value);

// Whether the two are one file (device and inode).
bool SameFile(struct stat const& a, struct stat const& b);

// The target of a link; false when it cannot be read or is cut.
// `reader` reads the link (readlink unless a test replaced it).
bool ReadLink(char const* path, std::string& target,
              CQZGOSOProcess::LinkReader reader = &::readlink);
inline bool ReadLink(std::string const& path, std::string& target,
                     CQZGOSOProcess::LinkReader reader = &::readlink) {
    return ReadLink(path.c_str(), target, reader);
}

// How the kernel hands out a /proc entry's text.
enum class ProcText {
    // Composed anew as one record at the first read (stat, status,
    // fdinfo/<fd>): the whole text is composed and as much of it handed out
    // as the read asks for, so a read that returns less than it asked for
    // has handed out the rest of the text.
    OneRecord,
    // Handed out a record at a time, as many whole records as fit the read
    // (maps): a record that does not fit waits for the next read, so only a
    // read that returns nothing ends it.
    Paged,
    // Copied from the process's memory (environ): a read copies until it is
    // full or the text has ended (a page it cannot read ends the read with
    // nothing), so a read that returns less than it asked for, but some,
    // has reached the end.
    Memory,
};

// The whole of a small /proc file of the process, at most `limit` bytes;
// false when it cannot be opened or read (`err` says why). A refusal for
// want of a descriptor is noted (CQZGOSODescriptorShortage). With `length`,
// the bytes read are the first `*length` of `text`, which keeps its size
// beyond them (a text kept from one reading to the next is not zeroed again).
bool ReadProcFile(int pid, char const* entry, size_t limit, std::string& text, int& err,
                  ProcText kind = ProcText::OneRecord, size_t* length = nullptr);

// Field `field` (3 or more, numbered as proc(5) numbers them) of a
// /proc/<pid>/stat line, as a number; false when the line has no such
// field or it is no number. The fields are read after the command name's
// last ")": the name is the process's own choice and may hold blanks and
// parentheses, which must not shift the fields.
bool ParseStatField(std::string const& text, int field, long long& value);

}  // namespace osoprocess_detail
