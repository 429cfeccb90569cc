#include "KeywardProtocol/CKWDField.h"

#include <strings.h>

#include <cstring>
#include <string_view>

#include "KeywardProtocol/CKWDAccess.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "KeywardProtocol/CKWDSerializable.h"
#include "KeywardProtocol/KWDXml.h"

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

using S = CKWDSerializable;
using A = CKWDAccess;

// The row of `fields` that allows `access` and whose key equals the field
// part of the attribute name `name` (whose key part goes to `key`); null
// when none does.
CKWDField const* FindRow(CKWDFields const& fields, unsigned access, Stringic const& name,
                         Stringic& key) {
    unsigned const fieldLength = A::AttrFieldLength(name);
    for (CKWDField const& row : fields) {
        if (row.Allows(access) && A::IsAttrField(name, fieldLength, row.Key())) {
            // The key part alone is copied: the field part is the row's own
            // key and needs no string.
            A::AttrKeyPart(name, fieldLength, key);
            return &row;
        }
    }
    return nullptr;
}

// The reader of each value type.
void Load(CKWDXmlNode& n, Stringic const& name, Stringic const& key, MuscleString& v) {
    S::LoadXmlKeyString(n, name, key, v);
}
void Load(CKWDXmlNode& n, Stringic const& name, Stringic const& key, int& v) {
    S::LoadXmlKeyInt(n, name, key, v);
}
void Load(CKWDXmlNode& n, Stringic const& name, Stringic const& key, unsigned int& v) {
    S::LoadXmlKeyUnsignedInt(n, name, key, v);
}
void Load(CKWDXmlNode& n, Stringic const& name, Stringic const& key, bool& v) {
    S::LoadXmlKeyBool(n, name, key, v);
}
template <class Map>
auto Load(CKWDXmlNode& n, Stringic const& name, Stringic const& key, Map& v)
    -> decltype(S::LoadXmlKeyMap(n, name, key, v)) {
    S::LoadXmlKeyMap(n, name, key, v);
}
void Load(CKWDXmlNode& n, Stringic const& name, Stringic const& key, CKWDMapList& v) {
    S::LoadXmlKeyMapList(n, name, key, v);
}
void Load(CKWDXmlNode& n, Stringic const& name, Stringic const& key, CKWDStringList& v) {
    S::LoadXmlKeyList(n, name, key, v);
}
void Load(CKWDXmlNode& n, Stringic const& name, Stringic const& key, CKWDCommandACLList& v) {
    S::LoadXmlKeyCommandACLs(n, name, key, v);
}
void Load(CKWDXmlNode& n, Stringic const& name, Stringic const& key, CKWDCallStack& v) {
    S::LoadXmlKeyStackTrace(n, name, key, v);
}

}  // namespace

Stringic const& CKWDField::ItemName() const {
    static Stringic const none;
    return m_itemName != nullptr ? *m_itemName : none;
}

void KWDWriteFields(CKWDXmlDocument& doc, CKWDFields const& fields, CKWDXmlNode& node) {
    for (CKWDField const& row : fields) {
        if (!row.Allows(CKWDField::kWrite))
            continue;
        Stringic const& key = row.Key();
        std::visit(
            Overloaded{
                [&](MuscleString* v) { S::WriteXmlKeyString(doc, key, *v, node); },
                [&](int* v) { S::WriteXmlKeyInt(doc, key, *v, node); },
                [&](unsigned int* v) { S::WriteXmlKeyUnsignedInt(doc, key, *v, node); },
                [&](bool* v) { S::WriteXmlKeyBool(doc, key, *v, node); },
                [&](CKWDStringMap* v) { S::WriteXmlKeyMap(doc, key, *v, node); },
                [&](CKWDCaseSensitiveMap* v) { S::WriteXmlKeyMap(doc, key, *v, node); },
                [&](CKWDSecretMap* v) { S::WriteXmlKeyMap(doc, key, *v, node); },
                [&](CKWDMapList* v) { S::WriteXmlKeyMapList(doc, key, *v, node); },
                [&](CKWDStringList* v) { S::WriteXmlKeyList(doc, key, row.ItemName(), *v, node); },
                [&](CKWDCommandACLList* v) {
                    S::WriteXmlKeyCommandACLs(doc, key, row.ItemName(), *v, node);
                },
                [&](CKWDCallStack*) {},  // read only: the protocol writes no call stack
            },
            row.Value());
    }
}

void KWDOfferChild(CKWDXmlNode& child, CKWDFields const& fields) {
    // The child's name where it lies: an element's name, or the name of
    // another kind ("#text", ...). Names hold no zero byte.
    std::string_view const written =
        child.GetType() == CKWDXmlNode::NODE_TYPE_ELEMENT ? child.Get()->data : child.NameView();
    // Each reader takes only an element of its own key: the other rows are
    // passed over by their length, then compared without regard to case as
    // the key's own comparison does, with no copy of the name.
    for (CKWDField const& row : fields) {
        Stringic const& key = row.Key();
        if (!row.Allows(CKWDField::kRead) || key.Length() != written.size())
            continue;
        // The name as the reader sees it: the key itself where the two are
        // the same bytes (as a rule, settled by the one compare), else a
        // copy of the written one when it differs from the key in case only.
        if (std::memcmp(key.Cstr(), written.data(), written.size()) == 0) {
            std::visit([&](auto* v) { Load(child, key, key, *v); }, row.Value());
        } else if (strncasecmp(key.Cstr(), written.data(), written.size()) == 0) {
            Stringic const name(written.data(), static_cast<unsigned>(written.size()));
            std::visit([&](auto* v) { Load(child, name, key, *v); }, row.Value());
        }
    }
}

void KWDLoadFields(CKWDXmlNode& node, CKWDFields const& fields) {
    KWDForEachElementChild(node, [&](CKWDXmlNode& child) { KWDOfferChild(child, fields); });
}

CKWDXmlNode KWDWriteLevel(CKWDXmlDocument& doc, CKWDXmlNode& parent, Stringic const& nodeName,
                          CKWDFields const& fields) {
    CKWDXmlNode level = doc.CreateElement(nodeName.Cstr());
    KWDWriteFields(doc, fields, level);
    parent.AppendChild(level);
    return level;
}

CKWDXmlNode KWDFindLevel(CKWDXmlNode& parent, Stringic const& nodeName, char const* className,
                         char const* unit) {
    int count = 0;
    CKWDXmlNode level = KWDChildElement(parent, nodeName.Cstr(), count);
    if (count != 1)
        KWDRaise<CKWDProtocolInvalidXMLException>("CKWDProtocolInvalidXMLException", className,
                                                  StFormatMsg(KWD_MSG_003E, nodeName.Cstr()), -1,
                                                  unit, __LINE__);
    return level;
}

CKWDXmlNode KWDLoadLevel(CKWDXmlNode& parent, Stringic const& nodeName, CKWDFields const& fields,
                         char const* className, char const* unit) {
    CKWDXmlNode level = KWDFindLevel(parent, nodeName, className, unit);
    KWDLoadFields(level, fields);
    return level;
}

bool KWDSetField(CKWDFields const& fields, Stringic const& name, MuscleString const& value) {
    Stringic key;
    CKWDField const* row = FindRow(fields, CKWDField::kSet, name, key);
    if (row == nullptr)
        return false;
    std::visit(Overloaded{
                   [&](MuscleString* v) { A::SetStringAttribute(*v, name, value); },
                   [&](int* v) { A::SetIntAttribute(*v, name, value); },
                   [&](unsigned int* v) { A::SetUnsignedIntAttribute(*v, name, value); },
                   [&](bool* v) { A::SetBoolAttribute(*v, name, value); },
                   [&](CKWDStringMap* v) { A::SetMapAttribute(*v, name, key, value); },
                   [&](CKWDCaseSensitiveMap* v) { A::SetMapAttribute(*v, name, key, value); },
                   [&](CKWDSecretMap* v) { A::SetMapAttribute(*v, name, key, value); },
                   [&](CKWDMapList* v) { A::SetMapListAttribute(*v, name, key, value); },
                   [&](CKWDStringList* v) { A::SetListAttribute(*v, name, value); },
                   [&](CKWDCommandACLList*) {},
                   [&](CKWDCallStack*) {},
               },
               row->Value());
    return true;
}

bool KWDGetField(CKWDFields const& fields, Stringic const& name, CKWDAttributeValues& out) {
    Stringic key;
    CKWDField const* row = FindRow(fields, CKWDField::kGet, name, key);
    if (row == nullptr)
        return false;
    out = std::visit(Overloaded{
                         [&](MuscleString* v) { return A::GetStringAttribute(*v); },
                         [&](int* v) { return A::GetIntAttribute(*v); },
                         [&](unsigned int* v) { return A::GetUnsignedIntAttribute(*v); },
                         [&](bool* v) { return A::GetBoolAttribute(*v); },
                         [&](CKWDStringMap* v) { return A::GetMapAttribute(*v, name, key); },
                         [&](CKWDCaseSensitiveMap* v) { return A::GetMapAttribute(*v, name, key); },
                         [&](CKWDSecretMap* v) { return A::GetMapAttribute(*v, name, key); },
                         [&](CKWDMapList* v) { return A::GetMapListAttribute(*v, name, key); },
                         [&](CKWDStringList* v) { return A::GetListAttribute(*v); },
                         [&](CKWDCommandACLList*) { return CKWDAttributeValues(); },
                         [&](CKWDCallStack*) { return CKWDAttributeValues(); },
                     },
                     row->Value());
    return true;
}
