#pragma once
// What one read of a Vault object shows of its version, and the rule by
// which two reads are of one version, so that no user name (a property of a
// search) is served with a password (the content of a fetch) of another.
//
// Where both reads carry a version number (not 0), they are one version
// exactly when the numbers are equal. Otherwise the Vault gives nothing but
// the file record and the properties to go by: no record carries a digest
// of the content, and two versions written within one second share their
// creation date. Two such reads are one version only when their records
// agree on every field but the object's place (its Safe, folder and name:
// the reads ask for it by place) and the marks of its use and retrieval
// (dates, by whom, the access mark), which a fetch moves, and when the
// properties two searches gave agree name for name and value for value. A
// change made and undone between two reads that shows in none of these
// cannot be seen: with a Vault that dates each change with its second, one
// made and undone within that second.
//
// The facts of a read are kept with the copy it brought (the cache file and
// its journal keep them in the kept form below), so that a copy read back
// after a restart is judged by the read that brought it, as it was before.
// A digest kept by a rule that compared other fields only tells the copy
// changed, so that such a copy is read again, never kept wrongly.
//
// A value type; nothing is shared.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "QZCache/QZOMQueryText.h"

struct SQZGFile;
struct SQZGFileCategoriesList;

struct KWDObjectVersion {
    // The record's version number; 0: the Vault gives none.
    std::int64_t number = 0;
    // SHA-256 of the record's compared fields and of the properties.
    std::array<unsigned char, 32> digest{};
    // False for a copy whose read is not known (one read back from a record
    // that does not keep it): it is of no version.
    bool known = false;

    // The facts of a read: its record and the properties of the search it
    // is judged with (a fetch's record goes with the properties of the
    // search before it).
    static KWDObjectVersion Of(SQZGFile const& record, QZOMStringMap const& properties);
    // The record's version number alone, no digest made: all the rule needs
    // where both reads carry one (BothNumbered). Its facts are not known.
    static KWDObjectVersion NumberOf(SQZGFile const& record);

    // Both carry a version number.
    bool BothNumbered(KWDObjectVersion const& other) const {
        return number != 0 && other.number != 0;
    }
    // One version: by the numbers where both carry one, else by the
    // records and properties (never when either is not known).
    bool SameVersion(KWDObjectVersion const& other) const;
    // The same record and properties (never when either is not known).
    bool SameFacts(KWDObjectVersion const& other) const {
        return known && other.known && digest == other.digest;
    }

    // The kept form of known facts: the number in decimal ("-" before a
    // negative one) and the digest in 64 lower-case hexadecimal digits.
    std::string NumberText() const;
    std::string DigestText() const;
    // Known facts from their kept form; false, and `version` left as it
    // was, for a text out of that form (a number beyond 64 bits, a sign or
    // digit more or less, a digest of another length or case).
    static bool FromKept(std::string_view number, std::string_view digest,
                         KWDObjectVersion& version);
};

// The properties of a search's categories (a later category of a name
// replaces an earlier one).
QZOMStringMap KWDPropertiesOf(SQZGFileCategoriesList const& categories);
