#pragma once
// The code a process runs besides its image, judged by what it maps and not
// by its environment (which a process may rewrite in its own memory).
//
// Every file that the process maps executable (/proc/<pid>/maps) must be
// its image, or a file that only root or the image's owner can change, in
// folders that only they can change (XIsTrustedPath with the owner beside
// root). A file no longer at its path here (removed, as a library upgraded
// under a running program, or seen at another path from this mount
// namespace) is judged as the file mapped, opened through
// /proc/<pid>/map_files: a regular file of root's or of the owner's that
// no one else may write. A memory file (memfd) is refused.
//
// A look at one moment: code copied into anonymous memory, a JIT's memory
// and code mapped after the look are not seen. Reading map_files needs the
// capabilities of the daemon (root). Plain function without state: safe on
// any thread.

#include <string>

// Empty when every file process `pid` maps executable passes; else the
// reason, naming the first file that does not ("maps [<path>] executable,
// <why>"), also when its mappings or its image cannot be read. The path is
// the process's to choose: it is shown as it is, for the caller to make
// fit for a log line.
std::string QZForeignMappedCode(int pid);
