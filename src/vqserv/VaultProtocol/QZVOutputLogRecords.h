#pragma once
// The log summary record (9): one entry of the Vault's activity log, with
// the action's details as a text of tag=value items after a separator ("/",
// or the byte 0x1E when bit 0 of "iOptions" is set).
//
// Written for a peer older than 7.20.10, the record first adapts the action
// code and the details to what that peer understands (in the measuring pass
// of Serialize, so that both passes write the same; the record keeps the
// adapted values):
//   below 7.20.10 the file-category actions (105-107) lose the "/N=" item and
//                 all behind it;
//   below 5.00    codes above 299 become 299, and the values of the "U=" and
//                 "Ur=" items keep at most 28 characters; the text is carried
//                 in the operative code page;
//   below 4.00    file and password retrievals (51, 99, 295) lose "/N=" and
//                 all behind it;
//   below 3.51    those and 98 and 296 lose "/I=" and all behind it.
// Reading the record changes nothing.
//
// The record is a table over the record template (QZVOutputTableRecord.h);
// the names never travel.

#include <cstddef>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

inline constexpr char LogSumOutputName[] = "LogSumOutput";
extern QZVOutputRecordTable const kLogSumOutputTable;

class LogSumOutputNG : public QZVOutputTableRecord<9, LogSumOutputName, kLogSumOutputTable> {
public:
    // Copies text into out (outSize bytes, at most outSize - 1 of text and a
    // NUL) with the value of every item of the tag cut to 28 characters: an
    // item is the tag at the start of the text or the separator and the tag
    // anywhere, its value running up to the next separator. Returns 0.
    static int ShortenTagValues(char const* text, char const* separator, char const* tag, char* out,
                                std::size_t outSize);
};
