#pragma once
// What of a password object the Vault gave can reach the application as it
// stands. The provider protocol is XML text: a password whose bytes are not
// UTF-8, or that holds a character XML text cannot carry, would arrive
// changed (ill-formed bytes replaced by U+FFFD) or not at all; a property
// whose name cannot be an XML key would make the whole answer fail
// (CKWDSerializable::WhyTextIsNotCarried, WhyNameIsNotCarried).
// - A password that cannot travel is refused with 361E naming the object and
//   the reason: the fetch that brought it raises it (nothing is cached), and
//   so does an answer from a cache that holds one.
// - A property that cannot travel is passed over: the answer holds the
//   others; the object's fetch and each refresh cycle's rewrite of it write
//   one console line (362W) for each such property, the answers none.
// The password's bytes are never logged, nor its length. Plain functions;
// any thread.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "QZCache/QZOMQueryText.h"

class CKWDOMObjectPass;

// The 361E text for the object `identifier` whose password is `password`,
// or "" when the password travels as it stands.
std::string KWDUndeliverablePassword(MuscleString const& password, std::string const& identifier);
// Raises CKWDKeywardPasswordNotDeliverable with that text when there is one.
void KWDRequireDeliverablePassword(MuscleString const& password, std::string const& identifier);
// The same for the password `password` of `object`, whose identifier is made
// only for a password refused.
void KWDRequireDeliverablePassword(MuscleString const& password, CKWDOMObjectPass const& object);

// Whether the property travels as it stands (its name as a key, its value
// as a text).
bool KWDPropertyTravels(Stringic const& name, Stringic const& value);
// Writes the 362W line of each property of `identifier` that does not.
void KWDNotePropertiesPassedOver(QZOMStringMap const& properties, std::string const& identifier);
