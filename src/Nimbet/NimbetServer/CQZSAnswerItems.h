#pragma once
// The items of an answer collector (UITSOutput) as the service objects read
// them: each record's type and its host form [begin, end), taken from the
// collector's item table. A record runs from its offset to the next
// record's offset (the last one to the end of the records), so a reader
// never goes past what arrived.
//
// An item table whose offsets leave the records or go backwards is a
// malformed answer: QZSAnswerItems raises QZVaultOutputDeserializationException
// (GXFMT075E) before anything is read. A collector without an item table has
// no items. Reads only; one thread.

#include <cstddef>
#include <cstdint>

struct UITSOutput;

struct QZSAnswerItem {
    std::int32_t type;
    char const* begin;
    char const* end;
};

class QZSAnswerItems {
public:
    explicit QZSAnswerItems(UITSOutput const& collector);

    std::size_t Count() const { return m_uCount; }
    // Item `i` (< Count()).
    QZSAnswerItem At(std::size_t i) const;

private:
    UITSOutput const& m_Collector;
    std::size_t m_uCount = 0;
};

// Raises the walk's protocol error (QZVaultOutputDeserializationException,
// GXFMT075E) for record `record` with `reason`.
[[noreturn]] void QZSRaiseAnswerError(char const* record, char const* reason);

// The answer's first record, whatever its type, handed to
// `read(cursor, end)`; an answer without records reads nothing.
template <class TRead>
void QZSReadFirstItem(UITSOutput const& collector, TRead read) {
    QZSAnswerItems const items(collector);
    if (items.Count() == 0)
        return;
    QZSAnswerItem const first = items.At(0);
    char const* cursor = first.begin;
    read(cursor, first.end);
}
