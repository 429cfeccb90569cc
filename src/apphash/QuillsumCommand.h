#pragma once
// The command line of quillsum, the application hash tool: one command,
// "gethash", with the mandatory option -FilePath (1 to 256 characters; asked
// for on the terminal when no option is given). It prints the file's hash as
// the daemon computes it when it authenticates an application by file hash
// (the SHA-1 of the file's bytes, 40 upper-case hex digits) on standard
// output, and "Command ended successfully" on standard error.
//
// Exit status: 0 the hash was printed, or the usage was asked for ("-?");
// 1 the usage was printed after an error in the command line; 2 a command
// other than "gethash"; 10 a path that is too long; 11 an empty or missing
// path; 255 (-1) the cryptography library does not start or the file cannot
// be hashed. Messages go to standard error.
//
// Runs once per process: it starts and stops the OS layer and the
// cryptography library and sets the product prefix "HSQ".

int QuillsumMain(int argc, char** argv);
