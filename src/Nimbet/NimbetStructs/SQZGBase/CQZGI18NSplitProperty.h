#pragma once
// CQZGI18NSplitProperty: a long comma-separated request value that the Vault
// takes only in request-sized pieces. The string it is holds the current
// chunk (the text the next request sends); beside it the property keeps the
// whole value, its items (the value split at the delimiter, empty parts left
// out) and the position of the first item not yet sent.
//
// A split-capable structure embeds one and points its base at it (SQZGBase's
// split pointers); the structure's copy takes the other property's current
// chunk with SetValue, and its Equals compares the current chunk like any
// Unicode field. Lengths are UTF-16 code units. One thread at a time;
// failures are the Unicode layer's exceptions.

#include <cstdint>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

class CQZGI18NSplitProperty : public CQZGI18NString {
public:
    CQZGI18NSplitProperty();
    // Empty chunk; the whole value and its items from `value`.
    explicit CQZGI18NSplitProperty(CQZGI18NString const& value);
    CQZGI18NSplitProperty(CQZGI18NSplitProperty const& other) = default;
    CQZGI18NSplitProperty& operator=(CQZGI18NSplitProperty const& other) = default;
    ~CQZGI18NSplitProperty() override = default;

    // Chunk and whole value := value; position 0; items from the value.
    void SetValue(CQZGI18NString const& value);
    CQZGI18NSplitProperty& operator=(CQZGI18NString const& value) {
        SetValue(value);
        return *this;
    }

    // True while some item has not been put into a chunk.
    bool HasMoreItems() const { return m_uiPosition < m_Items.size(); }

    // Rebuilds the chunk from the next groups of `itemsPerGroup` items, joined
    // by the delimiter, while chunk + group + 1 stays below `maxLength`. When
    // no group fits but items remain, the next group goes alone, so every call
    // makes progress; the position advances by the items taken.
    void FillNextChunk(int maxLength, int itemsPerGroup);

    std::vector<CQZGI18NString> const& GetItems() const { return m_Items; }
    std::uint32_t GetPosition() const { return m_uiPosition; }
    CQZGI18NString const& GetWholeValue() const { return m_WholeValue; }

private:
    // The items [m_uiPosition, m_uiPosition + count) joined by the delimiter.
    CQZGI18NString NextGroup(std::uint32_t count) const;

    std::vector<CQZGI18NString> m_Items;
    std::uint32_t m_uiPosition = 0;
    CQZGI18NString m_WholeValue;
    CQZGI18NString m_Delimiter;
};
