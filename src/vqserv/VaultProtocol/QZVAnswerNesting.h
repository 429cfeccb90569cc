#pragma once
// Nesting of answer records: records of one answer that belong together
// follow one another, a child record belonging to the nearest preceding
// record of its parent type (a found file's categories after the file, a
// Safe's files after the Safe, a file's permission after the file, a rule's
// conditions after the rule, a directory's hosts after the directory, a
// decrypted ticket's fields and keys after its status, a provisioning task's
// user and categories after the task). A new parent item ends the context of every
// item below it, so a child never reaches back past its parent's sibling.
//
// A child that comes while its parent type has no current item is a
// protocol error of the service call reading the answer, raised as
// QZVaultProtocolAssertionException with the text
// "<call> output error: item [<child>] out of [<parent>] context."
// (never an assertion that ends the process).
//
// Rule sets are constant; the function keeps no state.

#include <cstddef>
#include <span>
#include <vector>

struct QZVNestingRule {
    int child;
    int parent;
    char const* childItem;  // the structures the service call fills, for the message
    char const* parentItem;
};

// An item of `type` also ends the context of `ends` (and of everything
// below it) without being its parent.
struct QZVContextEnd {
    int type;
    int ends;
};

struct QZVAnswerNesting {
    char const* call;
    std::span<QZVNestingRule const> rules;
    std::span<QZVContextEnd const> ends = {};
};

// Per item, the index of its parent item; -1 for items of types no rule
// makes a child.
std::vector<std::ptrdiff_t> QZVNestAnswerItems(QZVAnswerNesting const& nesting,
                                               std::span<int const> types);

// The rule sets of the service calls that nest their answers.
extern QZVAnswerNesting const kFileFindListNesting;        // 41 under 13
extern QZVAnswerNesting const kUserSafesListNesting;       // 69 under 7, 70 under 69, 68 under 70,
                                                           // 75-77 under 68
extern QZVAnswerNesting const kOlacGetObjectRulesNesting;  // 75-77 under 68
extern QZVAnswerNesting const kFindUserNesting;            // 91 and -1 under 71
extern QZVAnswerNesting const kLDAPConfigurationNesting;   // 65 under 66
extern QZVAnswerNesting const kControlVaultConfigurationNesting;  // 85 under 86; 84 ends 86
extern QZVAnswerNesting const kDecryptTicketsNesting;             // 103 and 101 under 102
extern QZVAnswerNesting const kKeyCacheOperationNesting;          // 101 under 104
extern QZVAnswerNesting const kGetProvisionedUserTasksNesting;    // 93 and 41 under 95
