/*
 * Splits attribute names and converts attribute values between text and the typed fields of
 * message elements. A name is divided by AttrFieldLength, which the comparison and key helpers
 * build on, so they agree on where the field part ends. Setters parse into the caller's field and
 * getters return a fresh list of texts, one for a scalar or single map entry and possibly several
 * for a list. Rejected values and missing map keys leave through one raising helper each. Nothing
 * is kept between calls.
 */
#include "KeywardProtocol/CKWDAccess.h"

#include <strings.h>

#include <cstdio>

#include "KeywardProtocol/CKWDProtocolExceptions.h"

namespace {

constexpr char kUnit[] = "KWDAccess";

// Does not return, so a setter that calls it leaves its target untouched.
[[noreturn]] void InvalidValue(MuscleString const& value, Stringic const& name) {
    KWD_RAISE(CKWDProtocolInvalidAttrValException, kKWDStaticClass, -1, KWD_MSG_009E, value.Cstr(),
              name.Cstr());
}

// Shared by the three single-value map types. Whether two keys are the same entry is decided by
// the map's own ordering, so case handling follows the map type.
template <class Map, class Key>
void SetEntry(Map& target, Key const& key, MuscleString const& value) {
    auto const found = target.find(key);
    if (found != target.end())
        found->second = value;  // the entry keeps the name it was first stored under
    else
        target.emplace(key, value);
}

// The key selects the entry, while the name serves only the 008E message. A missing key raises
// instead of giving an empty list, so a caller can tell it from an entry with an empty value.
template <class Map, class Key>
CKWDAttributeValues GetEntry(Map const& value, Stringic const& name, Key const& key) {
    auto const found = value.find(key);
    if (found == value.end())
        CKWDAccess::RaiseUnknownAttribute(name, kKWDStaticClass);
    return {destructablestring(found->second)};
}

}  // namespace

CKWDAccess::~CKWDAccess() = default;

// The field is written before the key is taken from the name, so the caller must not pass the same
// object as name and field: the key would then be lost.
void CKWDAccess::PrepareAttrName(Stringic const& name, Stringic& field, Stringic& key) {
    unsigned const fieldLength = AttrFieldLength(name);
    if (fieldLength < name.Length())
        field = name.Substring(0, fieldLength);
    else
        field = name;
    AttrKeyPart(name, fieldLength, key);
}

void CKWDAccess::AttrKeyPart(Stringic const& name, unsigned fieldLength, Stringic& key) {
    // The extra 1 skips the full stop. For "PassProps.UserName" the field length is 9, so the key
    // starts at index 10 and has 18 - 9 - 1 = 8 characters.
    if (fieldLength < name.Length())
        key.SetCstr(name.Cstr() + fieldLength + 1, name.Length() - fieldLength - 1);
    else
        key = "";
}

bool CKWDAccess::IsAttrField(Stringic const& name, Stringic const& field) {
    return IsAttrField(name, AttrFieldLength(name), field);
}

unsigned CKWDAccess::AttrFieldLength(Stringic const& name) {
    // IndexOf gives a negative number when there is no full stop. That case and a leading full
    // stop both return the whole length: "Query" gives 5 and ".x" gives 2. Later full stops stay
    // in the key part.
    int const dot = name.IndexOf('.');
    return dot <= 0 ? name.Length() : static_cast<unsigned>(dot);
}

bool CKWDAccess::IsAttrField(Stringic const& name, unsigned fieldLength, Stringic const& field) {
    // The lengths must agree first. strncasecmp alone looks at fieldLength characters and would
    // take "Pass" for a match of "PassProps".
    return fieldLength == field.Length() &&
           strncasecmp(name.Cstr(), field.Cstr(), fieldLength) == 0;
}

void CKWDAccess::SetIntAttribute(int& target, Stringic const& name, MuscleString const& value) {
    // Parsing goes into a local, so the target changes only once the conversion has succeeded.
    int parsed = 0;
    if (!MuscleString::ConvertToInt(value, parsed))
        InvalidValue(value, name);
    target = parsed;
}

void CKWDAccess::SetUnsignedIntAttribute(unsigned int& target, Stringic const& name,
                                         MuscleString const& value) {
    unsigned int parsed = 0;
    if (!MuscleString::ConvertToUnsignedInt(value, parsed))
        InvalidValue(value, name);
    target = parsed;
}

// Accepts the two words in any case and nothing else: "TRUE" sets true, while "1", "yes" and an
// empty text raise 009E.
void CKWDAccess::SetBoolAttribute(bool& target, Stringic const& name, MuscleString const& value) {
    if (strcasecmp(value.Cstr(), "true") == 0)
        target = true;
    else if (strcasecmp(value.Cstr(), "false") == 0)
        target = false;
    else
        InvalidValue(value, name);
}

void CKWDAccess::SetStringAttribute(MuscleString& target, Stringic const&,
                                    MuscleString const& value) {
    target = value;
}

void CKWDAccess::SetListAttribute(CKWDStringList& target, Stringic const&,
                                  MuscleString const& value) {
    // Appends, so setting the same list attribute repeatedly collects values, unlike the map
    // setters, which replace what the key held.
    target.emplace_back(value);
}

void CKWDAccess::SetMapAttribute(CKWDStringMap& target, Stringic const&, Stringic const& key,
                                 MuscleString const& value) {
    SetEntry(target, key, value);
}

void CKWDAccess::SetMapAttribute(CKWDCaseSensitiveMap& target, Stringic const&,
                                 MuscleString const& key, MuscleString const& value) {
    SetEntry(target, key, value);
}

void CKWDAccess::SetMapAttribute(CKWDSecretMap& target, Stringic const&, MuscleString const& key,
                                 MuscleString const& value) {
    SetEntry(target, key, value);
}

// Replaces the whole list under an existing key. Setting "a" and then "b" under one key leaves
// only "b".
void CKWDAccess::SetMapListAttribute(CKWDMapList& target, Stringic const&, Stringic const& key,
                                     MuscleString const& value) {
    auto const found = target.find(key);
    if (found != target.end())
        found->second = {Stringic(value)};
    else
        target.emplace(key, std::list<Stringic>{Stringic(value)});
}

CKWDAttributeValues CKWDAccess::GetIntAttribute(int value) {
    // The longest int text, "-2147483648", takes 12 bytes with its terminator, so it is never cut.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return {destructablestring(text)};
}

CKWDAttributeValues CKWDAccess::GetUnsignedIntAttribute(unsigned int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    return {destructablestring(text)};
}

CKWDAttributeValues CKWDAccess::GetBoolAttribute(bool value) {
    return {destructablestring(value ? "true" : "false")};
}

CKWDAttributeValues CKWDAccess::GetStringAttribute(MuscleString const& value) {
    return {destructablestring(value)};
}

CKWDAttributeValues CKWDAccess::GetListAttribute(CKWDStringList const& value) {
    return CKWDAttributeValues(value.begin(), value.end());
}

CKWDAttributeValues CKWDAccess::GetMapAttribute(CKWDStringMap const& value, Stringic const& name,
                                                Stringic const& key) {
    return GetEntry(value, name, key);
}

CKWDAttributeValues CKWDAccess::GetMapAttribute(CKWDCaseSensitiveMap const& value,
                                                Stringic const& name, MuscleString const& key) {
    return GetEntry(value, name, key);
}

CKWDAttributeValues CKWDAccess::GetMapAttribute(CKWDSecretMap const& value, Stringic const& name,
                                                MuscleString const& key) {
    return GetEntry(value, name, key);
}

CKWDAttributeValues CKWDAccess::GetMapListAttribute(CKWDMapList const& value, Stringic const& name,
                                                    Stringic const& key) {
    // A key that is present with an empty list returns no values; only an absent key raises 008E.
    auto const found = value.find(key);
    if (found == value.end())
        RaiseUnknownAttribute(name, kKWDStaticClass);
    return CKWDAttributeValues(found->second.begin(), found->second.end());
}

void CKWDAccess::RaiseUnknownAttribute(Stringic const& name, std::string const& className) {
    KWD_RAISE(CKWDProtocolAttrNameNotExistsException, className, -1, KWD_MSG_008E, name.Cstr());
}
