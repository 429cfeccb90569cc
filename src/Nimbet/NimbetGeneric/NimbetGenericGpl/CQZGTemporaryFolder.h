#pragma once
// The process's private temporary folder: the place the log files fall back
// to when their configured folder neither exists nor can be created.
//
// GetTemporaryFolderName(length, buffer): the first call in the process
// creates a new folder, private to the user, in the current working
// directory from the template "NIMBETXXXXXX" (mkdtemp). Every call copies at
// most length - 2 characters of the folder's name into the buffer and sets
// its byte at length - 1 to zero. Returns 0, or the errno of the failed
// creation; a failed creation is reported by every later call too (the
// buffer then holds the template, which names no folder), so a caller never
// takes a missing folder for a usable one.
// Thread-safe: the first creation is serialised; the folder is created at
// most once per process and never removed by the program.

int GetTemporaryFolderName(unsigned long length, char* buffer);
