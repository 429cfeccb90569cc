#pragma once
// Attribute access by name: the second base of every message element. The
// client library fills a request's fields and reads a response's fields by
// attribute names given as text ("Query", "PassProps.UserName").
//
// An attribute name is a field part, or a field part, a full stop and a key
// part that selects one entry of a map-valued field. Field parts compare
// without regard to ASCII case. The typed setters turn a value text into the
// field's type and change the field only on success; the getters turn a field
// back into texts (a new vector that the caller owns).
//
// Failure: 009E (CKWDProtocolInvalidAttrValException) for a rejected number
// or boolean, 008E (CKWDProtocolAttrNameNotExistsException) for a map key
// that is absent when reading or a name no level of the element knows; both
// carry the whole attribute name. Static operations keep no state; an
// element has no lock.

#include <vector>

#include "KeywardProtocol/KWDTypes.h"

class CKWDAccess {
public:
    virtual ~CKWDAccess();

    virtual void SetAttribute(Stringic const& name, MuscleString const& value) = 0;
    virtual CKWDAttributeValues GetAttribute(Stringic const& name) = 0;

    // Splits at the first full stop; none, or one in the first place: the
    // whole name is the field part and the key part is empty.
    static void PrepareAttrName(Stringic const& name, Stringic& field, Stringic& key);
    // Whether the field part of `name` is `field` (in any case, as the
    // split's part compares), without the split's strings.
    static bool IsAttrField(Stringic const& name, Stringic const& field);
    // The same for a name whose field part's length (AttrFieldLength) is
    // known already: a name looked for among many fields is split once.
    static unsigned AttrFieldLength(Stringic const& name);
    static bool IsAttrField(Stringic const& name, unsigned fieldLength, Stringic const& field);
    // The key part of `name` (what follows its field part's full stop;
    // empty without one) into `key`, given its field part's length.
    static void AttrKeyPart(Stringic const& name, unsigned fieldLength, Stringic& key);

    static void SetIntAttribute(int& target, Stringic const& name, MuscleString const& value);
    static void SetUnsignedIntAttribute(unsigned int& target, Stringic const& name,
                                        MuscleString const& value);
    static void SetBoolAttribute(bool& target, Stringic const& name, MuscleString const& value);
    static void SetStringAttribute(MuscleString& target, Stringic const& name,
                                   MuscleString const& value);
    static void SetListAttribute(CKWDStringList& target, Stringic const& name,
                                 MuscleString const& value);
    static void SetMapAttribute(CKWDStringMap& target, Stringic const& name, Stringic const& key,
                                MuscleString const& value);
    static void SetMapAttribute(CKWDCaseSensitiveMap& target, Stringic const& name,
                                MuscleString const& key, MuscleString const& value);
    static void SetMapAttribute(CKWDSecretMap& target, Stringic const& name,
                                MuscleString const& key, MuscleString const& value);
    // The list under the key becomes a one-item list holding the value.
    static void SetMapListAttribute(CKWDMapList& target, Stringic const& name, Stringic const& key,
                                    MuscleString const& value);

    static CKWDAttributeValues GetIntAttribute(int value);
    static CKWDAttributeValues GetUnsignedIntAttribute(unsigned int value);
    static CKWDAttributeValues GetBoolAttribute(bool value);
    static CKWDAttributeValues GetStringAttribute(MuscleString const& value);
    static CKWDAttributeValues GetListAttribute(CKWDStringList const& value);
    static CKWDAttributeValues GetMapAttribute(CKWDStringMap const& value, Stringic const& name,
                                               Stringic const& key);
    static CKWDAttributeValues GetMapAttribute(CKWDCaseSensitiveMap const& value,
                                               Stringic const& name, MuscleString const& key);
    static CKWDAttributeValues GetMapAttribute(CKWDSecretMap const& value, Stringic const& name,
                                               MuscleString const& key);
    static CKWDAttributeValues GetMapListAttribute(CKWDMapList const& value, Stringic const& name,
                                                   Stringic const& key);

    // 008E naming the whole attribute name, raised as `className`.
    [[noreturn]] static void RaiseUnknownAttribute(Stringic const& name,
                                                   std::string const& className);
};
