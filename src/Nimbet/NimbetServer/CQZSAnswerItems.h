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

struct BINVERSIONINFO;

// Reads every item of `collector`, in answer order, into `tree` by its
// ReadAnswerRecord (record type, peer, cursor, end, `service`): the tree
// decides which types it takes and where they nest; other types are skipped.
// With a `parentType`, the records of this answer before its first record
// of that type are read into an empty tree instead, so that a child record
// out of its context raises the tree's own context error rather than
// joining the last element an earlier answer left in the caller's tree.
template <class TTree>
void QZSReadAnswerTree(TTree& tree, UITSOutput const& collector, BINVERSIONINFO const* peer,
                       char const* service, int parentType = 0) {
    QZSAnswerItems const items(collector);
    bool parentSeen = parentType == 0;
    for (std::size_t i = 0; i < items.Count(); ++i) {
        QZSAnswerItem const item = items.At(i);
        char const* cursor = item.begin;
        parentSeen = parentSeen || item.type == parentType;
        if (parentSeen) {
            tree.ReadAnswerRecord(item.type, peer, cursor, item.end, service);
        } else {
            TTree empty;
            empty.ReadAnswerRecord(item.type, peer, cursor, item.end, service);
        }
    }
}
