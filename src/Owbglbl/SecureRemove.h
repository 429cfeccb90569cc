// Secure removal of a file: its bytes are overwritten with zeros and forced
// to the device before the file is deleted. Used for temporary copies of
// transferred files. No state; thread-safe.
#pragma once

// Returns 0 after the file was overwritten, synced and removed.
// Returns -1 and leaves the file unchanged when it cannot be opened for
// writing, is not a regular file (a symbolic link is not followed), or its
// size cannot be read. Returns -1 as well when writing the zeros, syncing them
// or removing the file failed (the removal is still attempted), so a caller
// never takes a half-done removal for a secure one.
int secremove(const char* path);
