#pragma once
// The local side of the files the daemon's configuration downloads from the
// Vault: the download folder must be the daemon's own private folder (owned
// by the process's user, no access for group or others, no symbolic link),
// so that nobody can place a file or a link where a download lands; a
// completed download is then given its mode through a descriptor opened
// without following links, and moved into its target folder by a rename
// there. When the two folders lie on different file systems (where a rename
// fails with EXDEV) the target is replaced whole with the content
// (XReplaceFile: a new file beside the target, locked while it is written,
// flushed to the disk and renamed over the target), so the target is never
// seen half-written and a copy that a killed move left is removed at the
// daemon's next start (KWDRemoveAbandonedCopies).
//
// Plain functions; thread-safe. Failure: -1 with errno (nothing throws but
// std::bad_alloc, as the copy across file systems holds the content); a
// failed move leaves the target as it was and no temporary file behind.

#include <sys/types.h>

#include <string>

// 0 when `folder` is a folder of the process's user without group or other
// access and not a symbolic link; else -1 with errno (ENOTDIR, ELOOP, EPERM
// or the lookup's error).
int QZCheckPrivateFolder(std::string const& folder);

// Gives the downloaded regular file at `path` the mode `mode`; -1 with
// errno (ELOOP for a link, EINVAL for no regular file).
int QZSetDownloadedFileMode(std::string const& path, mode_t mode);

// Moves `from` over `to` (an existing file is replaced); 0 or -1 with errno.
int QZMoveDownloadedFile(std::string const& from, std::string const& to);
