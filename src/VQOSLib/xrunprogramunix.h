// Runs a program directly (no shell, no search of PATH) and collects what it
// writes to standard output; its error output goes to /dev/null. Used by the
// host facts and the service control of the OS layer.
//
// Thread-safe (each call has its own pipe and child). Never throws.
#pragma once

#include <string>
#include <vector>

// Runs `path` with `arguments` (the first is the program's own name) and waits
// for it. True when the program could be started; `exitStatus` then holds its
// exit code (128 + the signal number when a signal ended it, 127 when the
// program could not be executed) and `output` what it wrote, at most its
// first 16 MiB (the rest is read and dropped).
bool XRunProgramCapture(const std::string& path, const std::vector<std::string>& arguments,
                        std::string* output, int* exitStatus);
