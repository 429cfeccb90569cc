// Command-line splitting for process creation and the generic layer.
//
// parse_cmdline splits a line into arguments by the rules process starters on
// this system share: the program name ends at the first blank or tab outside
// single or double quotes (backslashes are plain there); later arguments follow
// the backslash-and-quote rules (2n backslashes and a quote give n backslashes
// and toggle quoting, 2n+1 give n backslashes and a literal quote; the same for
// an escaped blank or tab; inside a quoted stretch the other quote kind is
// plain and the opening quote followed by a double quote gives a literal double
// quote).
//
// With null `argv` and `args` it only counts, so a caller sizes both buffers
// first: `numargs` receives the arguments plus one for the final null pointer,
// `numchars` every character stored including the terminators. Holds no state.
#pragma once

void parse_cmdline(const char* line, char** argv, char* args, int* numargs, int* numchars);
