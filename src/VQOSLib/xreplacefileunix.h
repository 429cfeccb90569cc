// Replacing a file's whole content atomically: the one way every file of the
// system that must never be seen half-written (parameter files, credential
// files, key files, XML documents, the cache) is rewritten.
//
// XReplaceFile writes the bytes into a new file in the folder of the path,
// gives it the old file's mode, owner and group (a new file gets
// `newFileMode`), flushes it to the disk, renames it over the name and
// flushes the folder, so that after a crash at any point the path names
// either the whole old content or the whole new one.
//
// Nothing another user could have placed is followed, so that a privileged
// writer cannot be turned onto another file: the folder is opened once and
// every step after goes through that descriptor (the new file made there
// exclusively, never through a link; the rename within it). The folder must
// be one no other user can change: every element from "/" passes the
// trusted-path rule (XIsTrustedPath, with this process's user beside root),
// and the folder itself is owned by root or this user and writable by no
// group or other user, sticky or not (an existing file in it that belongs to
// another user would otherwise pass its ownership on to the new content). A
// symbolic link at the name is followed only when the whole path passes the
// trusted-path rule; the file it names is then replaced in its own folder,
// under the same rule, and the link stays. Anything else fails with EPERM
// (ENOENT for a link to nothing) at the preparation, before a file is made.
//
// When the old owner or group cannot be given to the new file (a process that
// is neither root nor the owner), the call fails with EPERM and the old file
// is left as it was: a rewrite must never hand a file to another user.
//
// The new file is "<name>.XXXXXX" beside the target (six letters or digits),
// locked with flock for as long as this call writes it: a process killed
// part-way leaves it unlocked, and XRemoveAbandonedReplacements removes such
// files at a later start, never one that a living writer holds.
//
// Thread-safe (no shared state). Failure: -1 with errno, `*stage` (when given)
// saying which step failed; no temporary file is left. Up to the rename
// (kPrepare, kWrite, kRename) the target is untouched. A failed flush of the
// folder after the rename (kSync) fails the save too, as nothing then says
// that the rename will outlive a crash: the name holds the new content, a
// crash may leave the old or the new one (each whole), and with `keepFd`
// the new file's descriptor is handed over as on success, so that a caller
// that holds a lock on the file can move it to the new one. Nothing throws.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

enum class XReplaceStage {
    kPrepare,  // the target's status, the temporary file, its mode and owner
    kWrite,    // writing and flushing the new content, the hook before the rename
    kRename,   // the rename over the target
    kSync,     // the flush of the folder after the rename
};

struct XReplaceFileOptions {
    // Mode of a file that did not exist before.
    mode_t newFileMode = 0600;
    // Called once the new file is written and on the disk, before it takes the
    // target's place: `fd` is the new file, `before` the old file's status or
    // null when there was none. A non-zero result aborts with errno as set.
    int (*beforeRename)(int fd, struct stat const* before, void* context) = nullptr;
    void* context = nullptr;
};

// 0 on success. With `keepFd` non-null the new file's descriptor (read-write,
// close-on-exec) is handed to the caller, who closes it, on success and on a
// failure at kSync; otherwise it is closed.
int XReplaceFile(const char* path, const void* data, size_t size,
                 XReplaceFileOptions const& options = {}, int* keepFd = nullptr,
                 XReplaceStage* stage = nullptr);

// XReplaceFile in its steps, for a content written in parts that is never
// whole in memory: Begin is the preparation (the folder opened, the new file
// made, locked, given its mode and owner), Write appends to the new file,
// Commit flushes it, calls `beforeRename`, renames it over the name and
// flushes the folder, as XReplaceFile does. A replacement that is not
// committed (Abandon, the destructor, a step that fails) removes its new
// file and leaves the target untouched. Each step gives 0, or -1 with errno
// and `*stage` as XReplaceFile's. Not thread-safe: one writer a replacement.
class XReplacement {
public:
    XReplacement() = default;
    ~XReplacement();
    XReplacement(XReplacement const&) = delete;
    XReplacement& operator=(XReplacement const&) = delete;

    int Begin(const char* path, XReplaceFileOptions const& options = {},
              XReplaceStage* stage = nullptr);
    int Write(const void* data, size_t size, XReplaceStage* stage = nullptr);
    // `keepFd` as XReplaceFile's.
    int Commit(int* keepFd = nullptr, XReplaceStage* stage = nullptr);
    void Abandon() noexcept;
    bool IsOpen() const { return m_fd >= 0; }

private:
    int Failed(XReplaceStage* stage, XReplaceStage at, int error);

    int m_dirFd = -1;
    int m_fd = -1;  // the new file, from Begin to Commit
    std::string m_name;
    std::string m_temporary;
    struct stat m_before {};
    bool m_exists = false;
    XReplaceFileOptions m_options;
};

// Removes what replacements of `path` left behind when their process ended
// before the rename: the files "<name>.XXXXXX" beside the target (the same
// folder and link rules as XReplaceFile) that are regular files of this
// process's user and whose lock can be taken, so that no writer is alive.
// Nothing is followed through a link. 0 with `*removed` (when given) the
// number removed; -1 with errno when the folder is refused or unreadable.
int XRemoveAbandonedReplacements(const char* path, int* removed = nullptr);
