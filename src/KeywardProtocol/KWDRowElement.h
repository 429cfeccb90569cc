#pragma once
// The last class level of an element made from a row of the request types'
// table (KWDRequestTypes.h) in place of a hand-written class: the element's
// type name is the name of the level's node, and the level's keys are the
// numbers of a plain struct of values (Level::Data), written and read in the
// order of the row's keys. Attribute names are the keys (compared without
// regard to case); other names go to the level above (CKWDElementLevel).
//
// Level provides, visible to this template:
//   using Data = ...;                           the values, with their defaults
//   static constexpr char kName[];              the element type and its node
//   static constexpr KWDRowKey<Data> kKeys[];   the keys, in wire order
// Base is the request or the response base, whose copies and failures hold
// here as there (a missing level is 003E naming kName). Not synchronised.

#include <array>
#include <cstddef>
#include <iterator>

#include "KeywardProtocol/CKWDElementLevel.h"

// One key of a row: its name on the wire and the number it carries.
template <class Data>
struct KWDRowKey {
    char const* name;
    int Data::*value;
};

template <class Self, class Base, class Level>
class KWDRowElement : public CKWDElementLevel<Self, Base> {
public:
    using Data = typename Level::Data;

    KWDRowElement() = default;
    explicit KWDRowElement(Data const& values) : m_values(values) {}

    Stringic GetMessageElementType() const override { return LevelNodeName(); }
    Base* Clone() const override { return new Self(static_cast<Self const&>(*this)); }

    Data const& Values() const { return m_values; }

    static Stringic const& LevelNodeName() {
        static Stringic const name(Level::kName);
        return name;
    }

protected:
    friend class CKWDElementLevel<Self, Base>;
    CKWDFields Fields() {
        CKWDFields fields;
        std::array<Stringic, kKeys> const& keys = Keys();
        for (std::size_t i = 0; i < kKeys; ++i)
            fields.emplace_back(keys[i], &(m_values.*Level::kKeys[i].value));
        return fields;
    }

private:
    static constexpr std::size_t kKeys = std::size(Level::kKeys);
    static_assert(kKeys <= CKWDFields::kInline, "a row's keys are made without allocation");

    // The rows of CKWDFields point at their keys: made once, kept for the
    // process.
    static std::array<Stringic, kKeys> const& Keys() {
        static std::array<Stringic, kKeys> const keys = [] {
            std::array<Stringic, kKeys> made;
            for (std::size_t i = 0; i < kKeys; ++i)
                made[i] = Stringic(Level::kKeys[i].name);
            return made;
        }();
        return keys;
    }

    Data m_values;
};

// The two elements of a row of the request types' table: CKWD<Name>Request
// and CKWD<Name>Response, from the levels Request and Response of
// KWD<Name>Row.
#define KWD_ROW_ELEMENTS(Name)                                                                     \
    class CKWD##Name##Request final                                                                \
        : public KWDRowElement<CKWD##Name##Request, CKWDRequestBase, KWD##Name##Row::Request> {    \
    public:                                                                                        \
        using KWDRowElement::KWDRowElement;                                                        \
    };                                                                                             \
    class CKWD##Name##Response final                                                               \
        : public KWDRowElement<CKWD##Name##Response, CKWDResponseBase, KWD##Name##Row::Response> { \
    public:                                                                                        \
        using KWDRowElement::KWDRowElement;                                                        \
    };
