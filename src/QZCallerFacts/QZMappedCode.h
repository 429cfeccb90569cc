#pragma once
// The code a process runs besides its image, judged by what it maps and not
// by its environment (which a process may rewrite in its own memory).
//
// Every file that the process maps executable (/proc/<pid>/maps), and every
// regular file it maps otherwise that is an ELF object (its first bytes, as
// /proc/<pid>/map_files opens the file mapped), must be its image, or a
// file that only root or the image's owner can change, in folders that
// only they can change (XIsTrustedPath with the owner beside root; an owner
// as XCountedOwner counts it, so that a file on a user's FUSE mount is that
// user's whatever owner its server reports, and one that cannot be counted
// is no one's and passes nowhere: an image whose owner cannot be counted
// refuses the look, naming the cause): code
// that ran and then took the execute permission from its own pages
// (mprotect) is judged as if it still had it. Data files, devices and
// shared memory that hold no ELF object pass, whoever's they are.
//
// A file that is not at its path here (removed, as a library upgraded under
// a running program, or seen at another path from this mount namespace) is
// judged as the file mapped, opened through map_files: a regular file of
// root's or of the owner's that no one else may write. A path the kernel
// shows with " (deleted)" after it names a removed file only where nothing
// with the mapping's device and inode stands at the whole text: a file may
// be named so. A memory file (memfd) is refused. Every mapping with a path
// is a file's, whatever inode number its file system shows (a FUSE server
// chooses it, 0 among them); mappings are one file, and the image's own,
// only where the device, the number and the path the kernel shows all
// agree. A file that the daemon may not look into (a FUSE file system of a
// user's without allow_other) cannot be examined and does not pass.
//
// The areas are read by the kernel's walk of them where it is loaded and
// ends whole (QZKernelWalk::Mappings: one pass inside the kernel that
// gives each area's file with its inode's mode, owner and change time),
// else from the maps text. With the walk, a file's passing verdict is kept
// across looks (in this process, at most 16,384) where its file system is
// one whose change times tell every change (ext2/3/4, xfs, tmpfs, ramfs,
// f2fs, squashfs, erofs: never FUSE or a network file system), keyed by
// everything it was judged on: the path, the file's device, inode, change
// time, mode and owner (the kernel's of the file mapped now), the device,
// inode and change time of the folder the path names it in (as lstat finds
// it at each look: a change of its entries changes that time), the mount
// table's generation (XMountTableGeneration), and the owners whose files
// pass (root, the image's owner, the process's own user). A folder's passing
// verdict is kept the same way, on the device, inode, change time, mode and
// owner of each folder from "/" down to it (each examined by lstat once a
// look: a rename, a replacement or a change of any of them is a new key),
// the mount table's generation and the owners that pass; not where a link
// is on the way. A file or folder changed less
// than two seconds before it is judged is not kept (a coarse clock may give
// a later change the same time), nor is anything once the clock went back.
// A kept file verdict spares the stat of the file, a kept folder verdict the
// rule's second walk of the folders on the way, and nothing else.
//
// A look at one moment: code copied into anonymous memory, a JIT's memory,
// code that unmapped itself before the look, an object whose file was
// rewritten since it was mapped (its first bytes no longer an ELF object's)
// and code mapped after the look are not seen. Reading map_files needs the
// capabilities of the daemon (root). Plain function without state: safe on
// any thread.

#include <sys/types.h>

#include <optional>
#include <string>

// Empty when every file process `pid` maps passes; else the reason, naming
// the first file that does not ("maps [<path>] executable, <why>", or
// "maps [<path>], an ELF object not executable now, <why>"), also when its
// mappings or its image cannot be read. `ownUser`, when given, is one more
// owner whose files and folders pass beside root and the image's owner (the
// process's own uid, where the application requires that OS user, who can
// run any code as itself). The path is the process's to choose: it is shown
// as it is, for the caller to make fit for a log line.
std::string QZForeignMappedCode(int pid, std::optional<uid_t> ownUser = std::nullopt);

// The verdicts kept across looks (QZMappedCode.cpp, KeptVerdicts): how many
// are kept now, and how many looks at a file found one and did not, in
// this process so far; and all of them dropped. Test hooks.
struct QZMappedVerdicts {
    size_t kept = 0, used = 0, missed = 0;
    size_t foldersUsed = 0;  // the looks at a folder that found its verdict kept
};
QZMappedVerdicts QZMappedVerdictsForTest();
void QZForgetMappedVerdictsForTest();
// Only the looks at the file of `path`, and at its folder, counted (empty:
// every file's and folder's).
void QZWatchMappedVerdictsForTest(std::string path);
// How long before a look a file or folder must have last changed for its
// verdict to be kept (two seconds unless a test sets it).
void QZSetMappedVerdictsSettleForTest(int seconds);
