#include "QZCache/QZCacheJournalRecord.h"

#include "QZCache/QZCacheRecordText.h"

namespace {

constexpr std::size_t kMaxChangeDigits = 19;

bool ReadChange(std::string_view text, uint64_t& change) {
    if (text.empty() || text.size() > kMaxChangeDigits)
        return false;
    uint64_t value = 0;
    for (char const c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    change = value;
    return true;
}

bool IsMark(std::string_view text) {
    return text.size() == kQZJournalMarkLength &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::string QZJournalRecordText(char kind, uint64_t change, std::string_view body) {
    std::string text(1, kind);
    text += kQZRecordEntrySeparator;
    text += std::to_string(change);
    text += kQZRecordEntrySeparator;
    text += body;
    return text;
}

bool QZReadJournalRecord(std::string_view text, bool numbered, QZJournalRecord& record) {
    if (text.size() < 2 || text[1] != kQZRecordEntrySeparator)
        return false;
    QZJournalRecord read;
    read.kind = text[0];
    std::string_view rest = text.substr(2);
    if (!numbered) {
        if (read.kind != kQZJournalPut && read.kind != kQZJournalRemoval)
            return false;
        read.body = rest;
        record = read;
        return true;
    }
    std::size_t const separator = rest.find(kQZRecordEntrySeparator);
    if (separator == std::string_view::npos || !ReadChange(rest.substr(0, separator), read.change))
        return false;
    read.body = rest.substr(separator + 1);
    switch (read.kind) {
        case kQZJournalFile:
        case kQZJournalLink:
            if (!IsMark(read.body))
                return false;
            break;
        case kQZJournalPut:
        case kQZJournalRemoval:
            break;
        default:
            return false;
    }
    record = read;
    return true;
}

bool QZIsJournalFileRecord(std::string_view text) {
    QZJournalRecord record;
    return QZReadJournalRecord(text, true, record) && record.kind == kQZJournalFile;
}
