#pragma once
// One class level of a message element that has a node of its own: the
// level's node holds its keys and is appended as the last child of the node
// of the level above; on reading, exactly one direct child of that node must
// bear the level's name (else 003E naming it). Attribute names that the
// level's table does not know go on to the level above.
//
// Self provides, visible to this template:
//   static Stringic const& LevelNodeName();   the level's node
//   static constexpr char kSourceUnit[];      unit recorded in its exceptions
//   CKWDFields Fields();                      its rows (CKWDField.h)
// Base is the level above (CKWDMessageElement at the top).

#include <typeinfo>
#include <vector>

#include "KeywardProtocol/CKWDField.h"

template <class Self, class Base>
class CKWDElementLevel : public Base {
public:
    using Base::Base;

    CKWDXmlNode WriteToXML(int protocolVersion, CKWDXmlDocument& doc,
                           CKWDXmlNode& parent) override {
        CKWDXmlNode above = Base::WriteToXML(protocolVersion, doc, parent);
        return KWDWriteLevel(doc, above, Self::LevelNodeName(), Own().Fields());
    }

    CKWDXmlNode LoadFromXML(int protocolVersion, CKWDXmlDocument& doc, CKWDXmlNode& node) override {
        CKWDXmlNode above = Base::LoadFromXML(protocolVersion, doc, node);
        // The run-time type name as ClassName gives it, made a string only
        // where the level is missing.
        return KWDLoadLevel(above, Self::LevelNodeName(), Own().Fields(), typeid(*this).name(),
                            Self::kSourceUnit);
    }

    void SetAttribute(Stringic const& name, MuscleString const& value) override {
        if (!KWDSetField(Own().Fields(), name, value))
            Base::SetAttribute(name, value);
    }

    CKWDAttributeValues GetAttribute(Stringic const& name) override {
        CKWDAttributeValues values;
        if (!KWDGetField(Own().Fields(), name, values))
            return Base::GetAttribute(name);
        return values;
    }

private:
    Self& Own() { return static_cast<Self&>(*this); }
};
