/*
 * Reads a service's answer by a table of record rules: it gathers the record types, works out each
 * record's parent, then reads the records in order into the result. A nesting error is held back
 * until the records before it have been read.
 */
#include "Nimbet/NimbetServer/CQZSVQSVCGenerated.h"

#include <cstddef>
#include <string>
#include <vector>

#include "vqserv/VaultProtocol/QZVAnswerNesting.h"

namespace {

// The first rule of a type wins; null means the type is skipped.
QZSRecordRule const* RuleOf(std::span<QZSRecordRule const> rules, int type) {
    for (QZSRecordRule const& rule : rules)
        if (rule.type == type)
            return &rule;
    return nullptr;
}

}  // namespace

// A null narrow form becomes an empty name.
MuscleString QZSNarrowSafeName(CQZGI18NString const& name) {
    char const* narrow = name.GetAscii();
    return MuscleString(narrow != nullptr ? narrow : "");
}

void QZSWalkAnswer(UITSOutput const& collector, std::span<QZSRecordRule const> rules,
                   char const* call, void* result, BINVERSIONINFO const* peer,
                   std::span<QZVContextEnd const> ends) {
    QZSAnswerItems const items(collector);
    std::vector<int> types;
    types.reserve(items.Count());
    for (std::size_t i = 0; i < items.Count(); ++i)
        types.push_back(items.At(i).type);

    std::vector<QZVNestingRule> nesting;
    for (QZSRecordRule const& rule : rules)
        if (rule.hasParent)
            nesting.push_back({rule.type, rule.parentType, rule.item, rule.parentItem});
    QZVAnswerNesting const answerNesting{call, nesting, ends};

    // The records before one that is out of its context are still read; the
    // context error then ends the walk.
    std::size_t usable = types.size();
    std::string contextError;
    std::vector<std::ptrdiff_t> parents;
    try {
        parents = QZVNestAnswerItems(answerNesting, types);
    } catch (QZVaultProtocolBaseException const& e) {
        contextError = e.GetMessage();
        usable = 0;
        // Looks for the shortest prefix that fails. If the third of five records is out of
        // context, lengths 1 and 2 pass, 3 throws, and usable becomes 2.
        for (std::size_t length = 1; length <= types.size(); ++length) {
            try {
                QZVNestAnswerItems(answerNesting, std::span<int const>(types.data(), length));
            } catch (QZVaultProtocolBaseException const&) {
                usable = length - 1;
                break;
            }
        }
        parents = QZVNestAnswerItems(answerNesting, std::span<int const>(types.data(), usable));
    }

    // Holds the structure each record was read into, for its children to find; null marks a
    // skipped record.
    std::vector<void*> read(usable, nullptr);
    for (std::size_t i = 0; i < usable; ++i) {
        QZSRecordRule const* rule = RuleOf(rules, types[i]);
        if (rule == nullptr)
            continue;
        void* parent = result;
        if (rule->hasParent) {
            // A child without a parent that was read is skipped too.
            if (parents[i] < 0 || read[static_cast<std::size_t>(parents[i])] == nullptr)
                continue;
            parent = read[static_cast<std::size_t>(parents[i])];
        }
        QZSAnswerItem const item = items.At(i);
        char const* cursor = item.begin;
        read[i] = rule->read(result, parent, peer, cursor, item.end);
    }
    // Raised last, so the result keeps the records read above.
    if (!contextError.empty())
        QZSRaiseAnswerError(call, contextError.c_str());
}
