#pragma once
// The file rules of the command guard, as the file entries apply them.
//
//   extended protection (bit 2 of the shell preload type): nothing whose
//     canonical path contains /opt/TOLXzel may be opened or changed
//     (RUXPL006E);
//   writable paths (bit 8 of the command preload type): a change is allowed
//     where the canonical path matches the mandatory list, or matches no
//     pattern of the deny list and one of the allow list (RUXPL019E).
//
// Paths are judged in canonical form (GetPathFromFD): a symbolic link by its
// target, a file that does not exist yet by the folder that will hold it;
// a path that cannot be resolved so is refused. A change is any create,
// write, append, truncate or O_TMPFILE open, and every entry that creates,
// removes, renames, links or changes a file's mode or owner. Reading is never
// tested against the lists. With PRELOAD_TYPE missing every check refuses
// (RUXPL002E). Each check returns true to allow; a refusal has set errno
// (EACCES, or ENOENT for a missing file or folder). Calls run inside the
// guard (GatewellState.h).

namespace gatewell {

// Whether open flags change the file.
bool IsChangeOpen(int flags);
// Open flags of a stream mode ("r", "w+", "a", ...).
int StreamModeFlags(char const* mode);

// Protection, then the writable-path rule with its report.
bool CheckPath(char const* path);
// The same for `path` relative to `fd` (null or "": the descriptor); the
// writable-path refusal without a message.
bool CheckFD(int fd, char const* path);
// The protection rule alone (the source of a link, a link's target text).
bool CheckPathForExtendedProtection(char const* path);
bool CheckFDForExtendedProtection(int fd, char const* path);
// The writable-path rule alone; `report` writes RUXPL019E.
bool CheckFDForWritablePath(int fd, char const* path, bool report);
// The rules of an open: the file must exist (or, for a create, its folder),
// then protection, then for a change the writable-path rule.
bool CheckFDForOpen(int fd, char const* path, int flags);
// Whether a stat of `path` relative to `fd` keeps the write bits: false when
// the writable-path rule would refuse a change (or PRELOAD_TYPE is
// missing).
bool KeepsWriteBits(int fd, char const* path);

}  // namespace gatewell
