#pragma once
// Trace records of the OS objects: one line to the log manager under the
// trace category (8), with the product code "Nimb", the writing class's name,
// its source file and line, and an empty request context. A log that does
// not take the trace category drops it.
//
// Thread-safe (the context is the calling thread's own). Never throws
// beyond what the log manager throws.

void OSOTrace(char const* className, char const* file, int line, char const* format, ...)
    __attribute__((format(printf, 4, 5)));

#define OSO_TRACE(className, file, ...) OSOTrace((className), (file), __LINE__, __VA_ARGS__)
