#pragma once
// A request parameter's value as it travels to the daemon. The provider
// protocol carries UTF-8 text that XML may hold; a caller gives its values
// in the encoding of its locale. QRLNParameterText gives the UTF-8 form
// that is sent:
// - where the caller's encoding is UTF-8, or the ASCII of the C and POSIX
//   locales (which name no encoding beyond ASCII: a program that never
//   chose a locale gives UTF-8 as it stands), the value as it stands;
// - in any other encoding (ISO-8859-1, CP1252, ...), the value converted
//   from it (iconv of the C library), every byte of it, ASCII included;
// - a file path ("AppDescs.CredFilePath", in any case) as it stands
//   whatever the encoding: it names the file by the bytes the file system
//   holds, which a conversion would make another path.
// A value that is not valid in the encoding it is read in, a path that is
// not UTF-8, and a value with a character that XML text cannot carry
// (U+FFFE, a surrogate) are refused: a value is never sent changed.
// Failure: CQRLNInvalidRequestAttrValException with "026E The value of the
// attribute [<name>] cannot be sent to the provider: <why>".
// Plain functions; any thread.

#include <string>
#include <string_view>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

// The encoding of the calling thread's locale (nl_langinfo(CODESET)): an
// application's as it chose it, "ANSI_X3.4-1968" where it chose none.
std::string QRLNThreadEncoding();
// The encoding of the locale the environment names (LC_ALL, LC_CTYPE,
// LANG) as setlocale(LC_CTYPE, "") would take it, without changing this
// process's locale; the C locale's where it names none or one this host
// does not have.
std::string QRLNEnvironmentEncoding();

// The value of the parameter `name`, given in `encoding`, as it travels.
MuscleString QRLNParameterText(Stringic const& name, MuscleString const& value,
                               std::string const& encoding);

// The rules beneath it, for every client that sends texts (the
// privileged-command client's among them), each answering why a text
// cannot travel rather than raising:
// The UTF-8 form in which `value`, given in `encoding`, travels, into `out`
// (what `out` held is wiped first; a caller whose value is a secret wipes
// `out` after use); "" when it travels, else why not: "its bytes are not
// UTF-8 text", "it holds a character that XML text cannot carry", "it is
// not valid <encoding> text (the encoding of the caller's locale)", "the
// encoding of the caller's locale (<encoding>) cannot be read".
std::string QRLNTextAsItTravels(std::string_view value, std::string const& encoding,
                                std::string& out);
// Why `value`, which travels as its bytes whatever the encoding (a file's
// path: converted, it would name another file), cannot travel: null when it
// can, `notUtf8` when its bytes are not UTF-8, else why XML text cannot
// carry it.
char const* QRLNWhyBytesCannotTravel(std::string_view value, char const* notUtf8);
