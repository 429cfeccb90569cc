#pragma once
// The requirement kinds as the elements and the authenticators read them:
// what a kind's values are, how they are compared and what a relay passes
// of them. The rows themselves, with what each kind reads of the calling
// process, are the table of kinds in KWDCallerCheck.cpp (kRequirementKinds);
// this header stands beneath both the elements (CKWDAuthElement) and the
// caller check, so that an element knows its kind without the check.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

// What a kind's values are: the class CKWDAuthElement::CreateValue makes
// for them; for the kinds of the caller's files, what a request's call
// stack gives (CAuthenticatorBase::GetAuthElementFromRequest) and the
// refusal of a found element without values (308E, CKWDAuthElement.h).
enum class KWDKindValues {
    kText,    // a text (CKWDAuthValue): a user, a host name, an address, any other kind's
    kPath,    // a file's path (CKWDAuthPathValue)
    kHash,    // a file's hash (CKWDAuthHashValue); of a script, the first found may be a
              // trusted wrapper's (CKWDAuthElement::Compare)
    kSerial,  // a client certificate's serial number (CKWDAuthCertificateSNValue)
};

// How a found value is compared with a required one where one permitted
// value is enough (where every found value must be permitted, always
// exactly).
enum class KWDKindLetters {
    kExact,    // byte for byte
    kAnyCase,  // without regard to case
};

// What a relay's request passes of a kind: the values of its remote
// descriptor of the kind's name (CAuthenticatorProxy,
// CAuthenticatorWebservice).
enum class KWDKindRelay {
    kNot,          // nothing: a requirement of the kind finds no element (001E, 21)
    kOneOf,        // its values; one permitted value is enough
    kEach,         // its values; every one must be permitted
    kOneOfOr330E,  // a web service's only: as kOneOf; where it forwarded none, 330E
                   // (CKWDKeywardFailedToObtainCertificateSN) in place of 007E
};

// A requirement kind as the elements and the authenticators read it: the
// columns of its row in the table of kinds (KWDCallerCheck.cpp), whose
// other columns say what it reads of the calling process. Constant; a kind
// is found by its name once (KWDRequirementKindOf), when the element of a
// requirement is made from its metadata, and every element holds its kind
// (CKWDAuthElement::Kind).
struct KWDRequirementKind {
    char const* type;         // its name; null for a kind no requirement names
    KWDKindValues values;     // what its values are
    KWDKindLetters letters;   // how one of them is compared
    int levels;               // of the walk above the caller an authenticator asks
                              // (InvestigateProcess)
    KWDKindRelay proxy;       // what a provider relaying its remote application's request passes
    KWDKindRelay webservice;  // what a web service relaying its client's request passes
    // For the kind of the caller's addresses, the kind of their host names:
    // a provider relays them beside the addresses (added to the addresses'
    // element), a web service's caller is compared once more with the
    // confirmed host names of its address, and the audit's remote address is
    // the first one a relay forwarded. Null for every other kind.
    char const* hostNames;
    // Its values name the caller's own user: where its element is found from
    // the calling process, the confirmation lets pass that user's files
    // (ConfirmRequestingProcess's `osUsers`).
    bool namesOwnUser;
};

// The kind of `type` (its name without regard to case); for a name no row
// has, a kind of texts compared exactly, one level asked, that nothing
// reads of a process (132E) and no relay passes.
KWDRequirementKind const& KWDRequirementKindOf(Stringic const& type);
// The kind of the caller's addresses (the one with `hostNames`).
KWDRequirementKind const& KWDAddressesKind();
