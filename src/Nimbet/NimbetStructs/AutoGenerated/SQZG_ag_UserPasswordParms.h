#pragma once
// SQZGUserSetPasswordParms: the input of setting a user's password
// ("SetPass"), also built by the session transactions manager when it
// changes the session user's password from its credential file. A
// Vault-service input (holder, bundle information, one cache entry, no
// dump).
//
// Every secret (the current and new password, the self-reset token, the
// security answers) lives in wiped types: both members of a secret pair are
// wiped by Clear, before assignment and on destruction, and secrets compare
// exactly (letter case counts) in constant time. CheckValid refuses a new
// password longer than 39 code points (QZSVL018E on the thread's error
// stack); either password may be empty. One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

struct SQZGUserSetPasswordParms : SQZGStruct<SQZGUserSetPasswordParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGUserSetPasswordParms)
    static constexpr auto Fields() {
        using S = SQZGUserSetPasswordParms;
        return SQZGRows(
            SQZG_PAIR_ROW(S, Password, "Password"), SQZG_PAIR_ROW(S, NewPassword, "Password"),
            SQZGField("AuthType", &S::AuthType, "long"), SQZGField("Options", &S::Options, "long"),
            SQZGField("UserName", &S::UserName, "UserNameI18N"),
            SQZGField("SelfResetToken", &S::SelfResetToken, "DestructableString"),
            SQZGField("SecurityQuestionsAnswers", &S::SecurityQuestionsAnswers, "Password"));
    }
    int CheckValid() const;

    SQZG_SECRET_PAIR(Password)                            // 65
    SQZG_SECRET_PAIR(NewPassword)                         // 103
    std::int64_t AuthType = 0;                            // 69
    std::int64_t Options = 0;                             // 317
    CQZGI18NString UserName;                              // 22
    destructablestring SelfResetToken;                    // 365
    CQZGI18NDestructibleString SecurityQuestionsAnswers;  // 366
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGUserSetPasswordParms, SQZGVaultInputKind>;
