#pragma once
// The texts of a privileged-command request as they travel to the provider.
// The provider protocol carries UTF-8 text that XML may hold. A client's
// texts are of two kinds:
// - What names something of the file system or of the process travels as
//   its bytes, whatever the locale: the command's path and its arguments
//   (the command gets exactly those bytes), every environment entry, every
//   information entry (the terminal, the current directory, the session
//   identifiers, a signal's target) and every option but the two below
//   (the account the command runs as, the log folder, the numbers and
//   switches). Converted from the locale's encoding, a path would name
//   another file and the command would get other bytes: such a text that
//   is not UTF-8 cannot travel.
// - What the user gives for the Vault, the Vault user name ("vu") and the
//   Vault password ("p", given as an option or typed at the prompt), is
//   read in the encoding its caller names and travels as its UTF-8 form
//   (QRLNTextAsItTravels: iconv where that encoding is not UTF-8). The front
//   end names the encoding of the locale its environment names
//   (QRLNEnvironmentEncoding); the request manager's default is UTF-8,
//   which the command guard keeps: loaded into programs whose environment
//   the guarded user chooses, it must load no conversion module
//   (GCONV_PATH) or locale file (LOCPATH) of that environment's, which
//   would run or feed the user's code inside the guarded program.
// A text that cannot travel so, or that holds a character XML text cannot
// carry (U+FFFE, a surrogate), is refused before anything is sent; it never
// travels changed (the protocol's writer would put U+FFFD in place of its
// ill-formed bytes).
//
// Failure: CRUXInternalException "077E The <what> cannot be sent to the
// privileged-command provider: <why>", where <what> names the text (the
// command's path, the command's argument <n>, the option [<name>], the
// information entry [<name>], the environment variable [<name>], the Vault
// password typed at the prompt; a name with bytes outside printable ASCII
// shown with '?' for them) and <why> is the rule's reason. No value is ever
// part of it (arguments and the environment may hold secrets).
// Secrets: the converted password lives in wiping strings only.
// Plain functions; any thread.

#include <string>

#include "KeywardProtocol/CKWDExecCmdRequest.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"

// The value of the option `name`, given in `encoding` (an iconv name), as
// it travels: converted for "vu" and "p", as it stands for the others.
destructablestring RUXOptionAsItTravels(MuscleString const& name, MuscleString const& value,
                                        std::string const& encoding);
// The Vault password typed at the prompt, in `encoding`, as it travels.
destructablestring RUXTypedPasswordAsItTravels(destructablestring const& typed,
                                               std::string const& encoding);
// Raises 077E for the first text of `request` that cannot travel as it
// stands: its command, arguments, options (names and values), information
// entries (names and values) and environment entries, in this order.
void RUXRequireRequestTravels(CKWDExecCmdRequest const& request);
