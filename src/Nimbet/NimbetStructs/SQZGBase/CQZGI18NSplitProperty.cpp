/*
 * Cuts a long delimited text into chunks that each fit one request. Construction or SetValue
 * splits the text into items and starts at the first. Each FillNextChunk call then replaces the
 * chunk with the next items and moves the position on, until HasMoreItems is false.
 */
#include "Nimbet/NimbetStructs/SQZGBase/CQZGI18NSplitProperty.h"

#include <algorithm>

CQZGI18NSplitProperty::CQZGI18NSplitProperty() : m_Delimiter(I18N_ENCODING_UTF8, ",") {}

CQZGI18NSplitProperty::CQZGI18NSplitProperty(CQZGI18NString const& value)
    : m_WholeValue(value), m_Delimiter(I18N_ENCODING_UTF8, ",") {
    if (!value.IsEmpty()) {
        value.Split(m_Delimiter, m_Items, false);
    }
}

void CQZGI18NSplitProperty::SetValue(CQZGI18NString const& value) {
    CQZGI18NString const copy(value);  // value may be this property's own chunk
    // The base operator is named because this class's own assignment from a string calls SetValue
    // and would recurse.
    CQZGI18NString::operator=(copy);
    m_WholeValue = copy;
    m_uiPosition = 0;
    m_Items.clear();
    if (!copy.IsEmpty()) {
        copy.Split(m_Delimiter, m_Items, false);
    }
}

// Leaves the position alone, so the caller must advance it; near the end the group holds just the
// items left.
CQZGI18NString CQZGI18NSplitProperty::NextGroup(std::uint32_t count) const {
    CQZGI18NString group;
    std::uint32_t const last =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(m_Items.size()), m_uiPosition + count);
    for (std::uint32_t i = m_uiPosition; i < last; ++i) {
        if (i > m_uiPosition) {
            group.Append(m_Delimiter);
        }
        group.Append(m_Items[i]);
    }
    return group;
}

// With maxLength 10, one item per group and items abc, def, ghi, the first call yields "abc,def",
// since 7 + 3 + 1 is not below 10; the second yields "ghi".
void CQZGI18NSplitProperty::FillNextChunk(int maxLength, int itemsPerGroup) {
    std::uint32_t const perGroup =
        itemsPerGroup > 0 ? static_cast<std::uint32_t>(itemsPerGroup) : 1;
    Clear();
    CQZGI18NString group;
    bool first = true;
    bool added = false;
    while (HasMoreItems()) {
        // Here group is still the previous round's, so a chunk can close before a shorter next
        // group is tried.
        if (GetLength() + group.GetLength() + 1 >= maxLength) {
            break;
        }
        group = NextGroup(perGroup);
        if (GetLength() + group.GetLength() + 1 >= maxLength) {
            break;
        }
        if (!first) {
            Append(m_Delimiter);
        }
        first = false;
        Append(group);
        m_uiPosition = std::min<std::uint32_t>(static_cast<std::uint32_t>(m_Items.size()),
                                               m_uiPosition + perGroup);
        added = true;
    }
    if (!added && HasMoreItems()) {
        // A single group longer than the budget is sent alone.
        Append(NextGroup(perGroup));
        m_uiPosition = std::min<std::uint32_t>(static_cast<std::uint32_t>(m_Items.size()),
                                               m_uiPosition + perGroup);
    }
}
