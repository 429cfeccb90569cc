#pragma once
// Checks of Vault names held as Unicode strings, as the receiver of a request
// applies them to a parameter's value (and the transport to the names it
// sends). Each returns 0 for a valid name, otherwise a reason:
//   1 empty, or a blank or backslash where none may be,
//   2 a forbidden character,
//   4 too long,
//   9 ends in a full stop.
// Lengths are in code points. Pure functions; any thread.

class CQZGI18NString;

// At most 128 code points; none of \ / : * ? " < > | TAB CR LF 0x1F; no blank
// at either end; a name longer than 28 code points whose 28th is a blank is
// refused (1); no full stop at the end.
int CheckI18NNameStrict(CQZGI18NString const& name);
// As strict, but a slash is allowed and the 28th code point is not looked at.
int CheckI18NNameLoose(CQZGI18NString const& name);
// A location path: below 128 code points; "\" alone, or starting with a
// backslash, without two in a row, not ending in a backslash or a blank.
int CheckI18NPathName(CQZGI18NString const& path);
