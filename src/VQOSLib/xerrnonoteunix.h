// The system's text of an error number, to stand beside the number where a
// message shows one: "Error code: 2 (No such file or directory)", so that an
// administrator need not look the number up. The number itself stays where
// the message has it, for whatever reads it.
//
// Thread-safe (the text is read with strerror_r into the result); nothing
// throws but std::bad_alloc.
#pragma once

#include <string>

// " (<text>)" for a positive error number the system has a text for;
// "" for 0, a negative value (a result code, not an errno) and a number
// without a text of its own.
std::string XErrnoNote(int error);
