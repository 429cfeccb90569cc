// A small flat interface over PCRE2: each compiled expression and its last
// error live in one handle. Plus three text functions: a shell-style wildcard
// turned into an anchored expression, a text escaped so that it matches
// itself, and the removal of such escapes.
//
// Results: 0 success, -1 bad arguments, -2 out of memory, -3 PCRE failure,
// -4 target buffer too small. Every failure that concerns a handle is
// recorded in it (internal code, message, details) until the next failure;
// success leaves the last error in place. The text functions report only
// through the caller's error buffer.
//
// Matching is bounded: a match that needs more than QZREGEXP_MATCH_LIMIT
// backtracking steps fails with -3, so no pattern can hold a thread.
//
// A handle is owned by its creator and freed with QZRegExpFree. A handle may
// be used by one thread at a time (it records errors); the text functions
// have no state and are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

struct pcre2_real_code_8;

// Compile options are PCRE2's (PCRE2_* of pcre2.h); the provider passes the
// case-insensitive one.
inline constexpr std::uint32_t QZREGEXP_CASELESS = 0x00000008u;  // PCRE2_CASELESS

// Wildcard flag: leave out the anchors "^" and "$".
inline constexpr int QZREGEXP_WILDCARD_UNANCHORED = 0x1;

inline constexpr std::uint32_t QZREGEXP_MATCH_LIMIT = 1000000;

enum : int {
    QZREGEXP_OK = 0,
    QZREGEXP_BAD_ARGUMENTS = -1,
    QZREGEXP_NO_MEMORY = -2,
    QZREGEXP_PCRE_FAILURE = -3,
    QZREGEXP_TARGET_TOO_SMALL = -4,
};

inline constexpr std::size_t QZREGEXP_ERROR_SIZE = 250;

struct QZRegExpHandle {
    pcre2_real_code_8* pCompiled;  // null when compiling failed
    std::int32_t iInternalError;   // the PCRE result that failed, or the wrapper's own code
    char szErrorMessage[QZREGEXP_ERROR_SIZE];  // the short text
    char szErrorDetails[QZREGEXP_ERROR_SIZE];  // short text, codes, source file and line
};

// Allocates a zero-filled handle and compiles the pattern into it. Returns 0,
// -1, -2 or the compile result; on a compile failure *ppHandle is still set
// and holds the error.
int QZRegExpCreate(const char* pattern, std::uint32_t options, QZRegExpHandle** ppHandle);
// Compiles into an existing handle, releasing an earlier expression first.
int QZRegExpCompile(QZRegExpHandle* handle, const char* pattern, std::uint32_t options);
// QZRegExpFromWildcard then QZRegExpCreate's compile; a conversion failure is
// recorded in the returned handle with its code.
int QZRegExpCreateFromWildcard(const char* wildcard, std::uint32_t options, int wildcardFlags,
                               QZRegExpHandle** ppHandle);

// *matched becomes 1 when the expression matches the subject, else 0.
int QZRegExpIsMatch(QZRegExpHandle* handle, const char* subject, int* matched);
// Matches with room for `capacity` substrings (above 0); *count becomes the
// number of substrings set (0 for no match or too little room).
int QZRegExpMatchCount(QZRegExpHandle* handle, const char* subject, int capacity, int* count);
// Matches and fills the caller's vector (vectorSize ints, more than 5) with
// start/end offset pairs in its first two thirds (-1 for unset groups);
// *count as for QZRegExpMatchCount.
int QZRegExpMatchWithOffsets(QZRegExpHandle* handle, const char* subject, int vectorSize,
                             int* offsets, int* count);
// Copies substring `number` of a match (offsets and count from
// QZRegExpMatchWithOffsets) into buffer: its length, PCRE2_ERROR_NOSUBSTRING
// for a number not below count, PCRE2_ERROR_NOMEMORY when it does not fit
// with its NUL, or -1 for bad arguments (offsets outside the subject).
int QZRegExpCopySubstring(QZRegExpHandle* handle, const char* subject, int number,
                          const int* offsets, int count, char* buffer, int size);

// Frees the handle and its expression and clears *ppHandle; -1 without handle.
int QZRegExpFree(QZRegExpHandle** ppHandle);

// The internal code (0 without handle) and the texts ("Uninitialized handle
// was accessed" without handle).
int QZRegExpGetErrorCode(const QZRegExpHandle* handle);
const char* QZRegExpGetErrorMessage(const QZRegExpHandle* handle);
const char* QZRegExpGetErrorDetails(const QZRegExpHandle* handle);

// Wildcard to expression: "^" + the wildcard + "$" (no anchors with flag
// QZREGEXP_WILDCARD_UNANCHORED), each of {}[]+^$|()@!. and the backslash
// escaped with a backslash, "*" as ".*" and "?" as ".". With a null target
// stores the expression's length + 2 in *size; with a target of *size bytes
// writes and terminates it, or returns -4 with the text cut. -1 for a missing
// wildcard, size address or error buffer.
int QZRegExpFromWildcard(const char* wildcard, char* target, std::size_t* size, int flags,
                         char* error, int errorSize);
// Each of {}[]+^$|()@!.*? and the backslash escaped with a backslash; size
// query and checks as for QZRegExpFromWildcard.
int QZRegExpEscape(const char* text, char* target, std::size_t* size, char* error, int errorSize);
// Drops each backslash and copies the character after it. The target must
// hold the text's length + 1 bytes. -1 for bad arguments or a backslash at
// the very end ("Input regexp string invalid"; the target ends where it
// stopped).
int QZRegExpUnescape(const char* text, char* target, std::size_t targetSize, char* error,
                     int errorSize);
