#pragma once
// The fields of one class level of a message element, as a table: each row
// names its key (the XML key and, as a rule, the attribute name), where the
// value lives and what may be done with it. One mechanism then writes, reads,
// sets and gets every level, in place of a hand-written copy of the same
// steps in each element class.
//
// A row points into the element that made the table; the table is made for
// one operation and dropped after it. Rows are used in table order: that is
// the order of the keys in the XML and the order in which attribute names are
// compared. Failures are those of CKWDSerializable and CKWDAccess.

#include <cstddef>
#include <initializer_list>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "KeywardProtocol/CKWDCommandACL.h"
#include "KeywardProtocol/CKWDStackFrame.h"
#include "KeywardProtocol/CKWDXmlDocument.h"
#include "KeywardProtocol/CKWDXmlNode.h"
#include "KeywardProtocol/KWDTypes.h"

class CKWDField {
public:
    // What a row takes part in.
    enum Access : unsigned {
        kWrite = 1,  // written into the level's node
        kRead = 2,   // read from the level's node
        kSet = 4,    // set by attribute name
        kGet = 8,    // read by attribute name
        kWire = kWrite | kRead,
        kAll = kWire | kSet | kGet,
    };
    using Target = std::variant<MuscleString*, int*, unsigned int*, bool*, CKWDStringMap*,
                                CKWDCaseSensitiveMap*, CKWDSecretMap*, CKWDMapList*,
                                CKWDStringList*, CKWDCommandACLList*, CKWDCallStack*>;

    // `itemName`: the element of each item of a list or an ACL list.
    CKWDField(Stringic const& key, Target target, unsigned access = kAll,
              Stringic const* itemName = nullptr)
        : m_key(&key), m_target(target), m_access(access), m_itemName(itemName) {}

    Stringic const& Key() const { return *m_key; }
    Target const& Value() const { return m_target; }
    bool Allows(unsigned access) const { return (m_access & access) == access; }
    Stringic const& ItemName() const;

private:
    Stringic const* m_key;
    Target m_target;
    unsigned m_access;
    Stringic const* m_itemName;
};

// The rows of one level, made for each operation on it (several a message):
// up to kInline rows lie in the object itself, so that making a table costs
// no allocation; more go to the heap. Rows are only ever added at the end.
class CKWDFields {
public:
    static constexpr std::size_t kInline = 12;

    CKWDFields() = default;
    CKWDFields(std::initializer_list<CKWDField> rows) {
        for (CKWDField const& row : rows)
            push_back(row);
    }

    void push_back(CKWDField const& row) {
        if (m_more.empty() && m_count < kInline) {
            ::new (static_cast<void*>(Inline() + m_count)) CKWDField(row);
        } else {
            if (m_more.empty())
                m_more.assign(Inline(), Inline() + m_count);
            m_more.push_back(row);
        }
        ++m_count;
    }
    template <class... Args>
    void emplace_back(Args&&... args) {
        push_back(CKWDField(std::forward<Args>(args)...));
    }
    // Rows added at the end (`at` is end()).
    template <class It>
    void insert(CKWDField const* at, It first, It last) {
        (void)at;
        for (; first != last; ++first)
            push_back(*first);
    }

    CKWDField const* begin() const { return m_more.empty() ? Inline() : m_more.data(); }
    CKWDField const* end() const { return begin() + m_count; }
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    CKWDField const& operator[](std::size_t i) const { return begin()[i]; }

private:
    // Rows are pointers and flags alone: copied as bytes, never destroyed.
    static_assert(std::is_trivially_copyable_v<CKWDField> &&
                  std::is_trivially_destructible_v<CKWDField>);
    CKWDField* Inline() { return reinterpret_cast<CKWDField*>(m_inline); }
    CKWDField const* Inline() const { return reinterpret_cast<CKWDField const*>(m_inline); }

    alignas(CKWDField) unsigned char m_inline[kInline * sizeof(CKWDField)];
    std::size_t m_count = 0;
    std::vector<CKWDField> m_more;
};

// Writes the writable rows, in order, as keys of `node`.
void KWDWriteFields(CKWDXmlDocument& doc, CKWDFields const& fields, CKWDXmlNode& node);
// Offers one child element of a level's node to the reader of every readable
// row (the reader whose key equals the child's name acts).
void KWDOfferChild(CKWDXmlNode& child, CKWDFields const& fields);
// Offers every child element of `node`, in document order.
void KWDLoadFields(CKWDXmlNode& node, CKWDFields const& fields);

// A new element `nodeName` holding the written rows, appended to `parent`.
CKWDXmlNode KWDWriteLevel(CKWDXmlDocument& doc, CKWDXmlNode& parent, Stringic const& nodeName,
                          CKWDFields const& fields);
// The one direct child of `parent` named exactly `nodeName`; none or several
// raise 003E naming it, as `className` from `unit`.
CKWDXmlNode KWDFindLevel(CKWDXmlNode& parent, Stringic const& nodeName, char const* className,
                         char const* unit);
// KWDFindLevel, then KWDLoadFields on the node found, which is returned.
CKWDXmlNode KWDLoadLevel(CKWDXmlNode& parent, Stringic const& nodeName, CKWDFields const& fields,
                         char const* className, char const* unit);

// Sets the row whose key equals the attribute name's field part; false
// (nothing changed) when no settable row matches.
bool KWDSetField(CKWDFields const& fields, Stringic const& name, MuscleString const& value);
// The values of the row whose key equals the field part; false when no
// readable row matches.
bool KWDGetField(CKWDFields const& fields, Stringic const& name, CKWDAttributeValues& out);
