/*
 * Finds, for each item of a flat answer, the index of the item it belongs under, from one small
 * table of child and parent types per call. QZVNestAnswerItems walks the types once in answer
 * order and remembers the latest item of each type; a child attaches to the remembered item of its
 * parent type. A new item makes the types below its own forgotten, so a later child cannot attach
 * to an earlier branch. A child whose parent type has no remembered item fails the whole answer.
 */
#include "vqserv/VaultProtocol/QZVAnswerNesting.h"

#include <map>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"

namespace {

constexpr char kSourceFile[] = "vqserv/VaultProtocol/QZVAnswerNesting";

// Forgets the current item of every type below `type` (the rules form a
// tree).
void EndContextBelow(std::span<QZVNestingRule const> rules, int type,
                     std::map<int, std::ptrdiff_t>& current) {
    // The item of `type` itself stays. The recursion ends only because no table holds a cycle: a
    // type that became its own ancestor would recurse without end.
    for (QZVNestingRule const& rule : rules) {
        if (rule.parent == type) {
            current.erase(rule.child);
            EndContextBelow(rules, rule.child, current);
        }
    }
}

constexpr QZVNestingRule kFileFindListRules[] = {
    {41, 13, "FileCategory", "File"},
};
constexpr QZVNestingRule kRuleBagRules[] = {
    {75, 68, "OlacObjectRuleResourceBag", "OlacObjectRuleDetails"},
    {76, 68, "OlacObjectRuleEnvironmentBag", "OlacObjectRuleDetails"},
    {77, 68, "OlacObjectRuleObligationBag", "OlacObjectRuleDetails"},
};
// The chain runs 7, 69, 70, 68, then 75, 76 or 77, so a new item of type 7 ends the context of the
// six other types.
constexpr QZVNestingRule kUserSafesListRules[] = {
    {69, 7, "FileMinDetails", "SafeMinDetails"},
    {70, 69, "OlacObjectEffectivePermission", "FileMinDetails"},
    {68, 70, "OlacObjectRuleDetails", "OlacObjectEffectivePermission"},
    {75, 68, "OlacObjectRuleResourceBag", "OlacObjectRuleDetails"},
    {76, 68, "OlacObjectRuleEnvironmentBag", "OlacObjectRuleDetails"},
    {77, 68, "OlacObjectRuleObligationBag", "OlacObjectRuleDetails"},
};
// The -1 in the second rule is a type number, unrelated to the index -1 that marks an item without
// a parent.
constexpr QZVNestingRule kFindUserRules[] = {
    {91, 71, "ExtendMetaData", "FindUser"},
    {-1, 71, "UserPersonalDetails", "FindUser"},
};

constexpr QZVNestingRule kLDAPConfigurationRules[] = {
    {65, 66, "LDAPHost", "LDAPDirectory"},
};
constexpr QZVNestingRule kControlVaultConfigurationRules[] = {
    {85, 86, "LDAPHostConfTestDetails", "LDAPDirectoryConfTestDetails"},
};
// The configuration's outcome leaves no current directory.
constexpr QZVContextEnd kControlVaultConfigurationEnds[] = {
    {84, 86},
};
constexpr QZVNestingRule kDecryptTicketsRules[] = {
    {103, 102, "DecryptedTicketField", "DecryptedTicket"},
    {101, 102, "DecryptionKeyInfo", "DecryptedTicket"},
};
constexpr QZVNestingRule kKeyCacheOperationRules[] = {
    {101, 104, "DecryptionKeyInfo", "KeyCacheDomainInfo"},
};
// Type 41 sits under 95 here but under 13 in the file list, so the two tables cannot be merged:
// the first rule for a child decides.
constexpr QZVNestingRule kGetProvisionedUserTasksRules[] = {
    {93, 95, "ProvisionedUserDetails", "ProvisionedUserTaskDetailsEx"},
    {41, 95, "FileCategory", "ProvisionedUserTaskDetailsEx"},
};

}  // namespace

QZVAnswerNesting const kFileFindListNesting{"VQSVCFileFindList", kFileFindListRules};
QZVAnswerNesting const kUserSafesListNesting{"VQSVCUserSafesList", kUserSafesListRules};
QZVAnswerNesting const kOlacGetObjectRulesNesting{"VQSVCOlacGetObjectRules", kRuleBagRules};
QZVAnswerNesting const kFindUserNesting{"VQSVCFindUser", kFindUserRules};
QZVAnswerNesting const kLDAPConfigurationNesting{"VQSVCGetLDAPConfigurationData",
                                                 kLDAPConfigurationRules};
QZVAnswerNesting const kControlVaultConfigurationNesting{"VQSVCControlVaultConfiguration",
                                                         kControlVaultConfigurationRules,
                                                         kControlVaultConfigurationEnds};
QZVAnswerNesting const kDecryptTicketsNesting{"VQSVCDecryptTickets", kDecryptTicketsRules};
QZVAnswerNesting const kKeyCacheOperationNesting{"VQSVCKeyCacheOperation", kKeyCacheOperationRules};
QZVAnswerNesting const kGetProvisionedUserTasksNesting{"VQSVCGetProvisionedUserTasks",
                                                       kGetProvisionedUserTasksRules};

std::vector<std::ptrdiff_t> QZVNestAnswerItems(QZVAnswerNesting const& nesting,
                                               std::span<int const> types) {
    // An item whose type is no rule's child keeps -1 and stands at the top level.
    std::vector<std::ptrdiff_t> parents(types.size(), -1);
    std::map<int, std::ptrdiff_t> current;
    for (std::size_t i = 0; i < types.size(); ++i) {
        int const type = types[i];
        for (QZVNestingRule const& rule : nesting.rules) {
            if (rule.child != type) {
                continue;
            }
            auto const parent = current.find(rule.parent);
            // The raise must not return, since the line after this block reads through `parent`.
            if (parent == current.end()) {
                std::string const text = std::string(nesting.call) + " output error: item [" +
                                         rule.childItem + "] out of [" + rule.parentItem +
                                         "] context.";
                RaiseVaultProtocolExceptionText<QZVaultProtocolAssertionException>(
                    "QZVAnswerNesting", kSourceFile, __LINE__, text.c_str());
            }
            parents[i] = parent->second;
            break;
        }
        // With the user safes rules, types 7, 69, 70, 69 get parents -1, 0, 1, 0; the second 69
        // forgets the 70, so a 68 coming next raises instead of joining the earlier file.
        EndContextBelow(nesting.rules, type, current);
        // For example 86, 85, 84, 85 raises at the last item, because 84 has ended the 86 although
        // no rule links them.
        for (QZVContextEnd const& end : nesting.ends) {
            if (end.type == type) {
                current.erase(end.ends);
                EndContextBelow(nesting.rules, end.ends, current);
            }
        }
        // Replaces the previous item of the same type, so later children attach to the newest one.
        current[type] = static_cast<std::ptrdiff_t>(i);
    }
    return parents;
}
