// Small checks and conversions of 8-bit texts: addresses, ports, numbers and
// hexadecimal text, the quality test of generated random passwords, whether a
// file is worth compressing, date texts, shortening paths for display and
// the local and Vault forms of file names.
//
// Plain functions, no state; thread-safe. The checks return 1 or 0 and
// report nothing; a null text is never valid.
#pragma once

#include <ctime>

// 1 for four dot-separated decimal groups of 1 to 3 digits, each at most 255
// (at most 15 characters), else 0.
int isIPAddress(const char* text);
// 1 for a dotted quad of four decimal numbers below 256 with optional spaces
// around them (at most 518 characters); the text is then rewritten in place as
// "%d.%d.%d.%d". Else 0 and the text unchanged.
int ValidIPMask(char* text);
// 1 for exactly 12 hexadecimal digits, else 0.
int isMACAddress(const char* text);
// 1 when every character is a decimal digit (also for the empty text).
int isPortNumber(const char* text);
// 1 when the text's leading decimal number (read as strtol does, taken as a
// 32-bit int) is not 0, or the text is exactly "0"; else 0.
int IsNumeric(const char* text);
// 1 when every character is a hexadecimal digit (also for the empty text).
int IsHexadecimal(const char* text);
// 1 when the text has at least 39 characters and its first 39 hold no run of
// three equal characters (a run of the first three alone is not looked at)
// and at least five distinct byte values.
int IsValidRandomPassword(const char* text);
// 0 when the file's extension (from the last "." after the last "/") is one
// of the compressed kinds (.zip .cab .jar .chm .jpg .jpeg .gif .png .gz, any
// case), 1 otherwise.
int ShouldCompressFile(const char* fileName);
// Local midnight at the start of the day "d/m/y" (a year of 1900 or less
// counts from 1900), daylight saving taken as not in force; -1 for a text
// that is not three numbers separated by slashes or a time that cannot be
// represented.
std::time_t DateTotime_t(const char* date);
// Shortens a backslash path in place to at most maxLength characters for
// display: "head...\file" when at least minKept leading characters can stay
// (a negative minKept counts as 3), else the file name alone, cut to
// maxLength. Returns the new length.
int TrimPathName(char* path, int maxLength, int minKept);
// Every slash and backslash becomes a slash; returns the text.
char* VQConvertFileName(char* fileName);
// Every slash and backslash becomes a backslash, then the text is lower-cased;
// returns the text.
char* VQConvertFileNameToVQ(char* fileName);
