#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesClient.h"

namespace {

// Each text is a printf pattern; the raising code fills its placeholders in
// the order shown. The registry stores it behind the code and one blank.
constexpr CQZGMessagesLoader::SRow kRows[] = {
    {"QZSCS001E", "CQZCInfra was not initialized."},
    {"QZSCS002E", "CQZCInfra initialization has failed."},
    {"QZSCS003E", "CQZCInfra has already been initialized."},
    {"QZSCH001E", "FileHandle is 0."},
    {"QZSCH002E", "SeekHandle is 0."},
    {"QZSCH003E", "ResumeHandle is 0."},
    {"QZSSE001E", "Internal Error: Could not exclusively lock Session Instance."},
    {"QZSRC001E", "RPC Server [%s] has not been found."},
    {"QZSVL001E", "Missing Folder Name."},
    {"QZSVL002E", "Invalid characters in Folder Name. [%c] is not allowed."},
    {"QZSVL003E", "Object Full Name is limited to %d characters."},
    {"QZSVL004E", "Folder Name [%s] is invalid."},
    {"QZSVL005E", "Missing object name."},
    {"QZSVL006E", "Invalid characters in object name. [%c] is not allowed."},
    {"QZSVL007E", "Object name must be shorter than %d characters."},
    {"QZSVL008E", "Object name [%s] is invalid."},
    {"QZSVL009E", "Missing User Name."},
    {"QZSVL010E", "Invalid characters in User Name. [%c] is not allowed."},
    {"QZSVL011E", "User Name must be shorter than %d characters."},
    {"QZSVL012E", "User Name [%s] is invalid."},
    {"QZSVL013E", "Missing Safe Name."},
    {"QZSVL014E", "Invalid characters in Safe Name. [%c] is not allowed."},
    {"QZSVL015E", "Safe Name must be shorter than %d characters."},
    {"QZSVL016E", "Safe Name [%s] is invalid."},
    {"QZSVL017E", "Missing Password."},
    {"QZSVL018E", "Password must be shorter than %d characters."},
    {"QZSVL019E", "Missing %s."},
    {"QZSVL020E", "%s must be shorter than %d characters."},
    {"QZSVL021E",
     "This password does not meet the policy requirements - incorrect length. Specify %d "
     "characters"},
    {"QZSVL022E",
     "This password does not meet the policy requirements - not enough upper case characters. "
     "Specify at least %d upper case characters"},
    {"QZSVL023E",
     "This password does not meet the policy requirements - not enough lower case characters. "
     "Specify at least %d lower case characters"},
    {"QZSVL024E",
     "This password does not meet the policy requirements - not enough digits. Specify at least %d "
     "digits."},
    {"QZSVL025E",
     "This password does not meet the policy requirements - not enough special characters. Specify "
     "at least %d special characters."},
    {"QZSVL026E",
     "This password does not meet the policy requirements - contains forbidden characters."},
    {"QZSVL027E",
     "This password does not meet the policy requirements - contains repeating characters."},
    {"QZSVL028E",
     "This password does not meet the policy requirements - contains a character in the same "
     "position as in the old password."},
    {"QZSVL029E", "This password repeats one of the previous passwords of the object."},
    {"QZSVL030E", "%s must be between 0 and %d."},
    {"QZSVL031E", "%s holds a character that an audit record does not allow."},
    {"QZSAS011E", "Create session failed. Vault=[%s], CredFile=[%s], User=[%s], Reason: %s."},
    {"QZSAS021E", "Create session failed. Vault=[%s], CredFile=[%s], User=[%s], Reason: %s."},
    {"QZSAS022E",
     "Credential file contains different user than the master session user. Vault=[%s], "
     "CredFile=[%s], User=[%s]."},
    {"QZSAS041E",
     "Failed to register callbacks handler for session. Vault=[%s], CredFile=[%s], User=[%s]."},
    {"QZSAS031E", "Session logon failed. Vault=[%s], CredFile=[%s], User=[%s], Reason: %s."},
    {"QZSAS032E", "Session logoff failed. Vault=[%s], CredFile=[%s], User=[%s], Reason: %s."},
    {"QZSAS012E", "Delete session failed. Vault=[%s], CredFile=[%s], User=[%s], Reason: %s."},
    {"QZSAS013E",
     "Deletion of master session failed. Vault=[%s], CredFile=[%s], User=[%s], Reason: %s."},
    {"QZSAS015E", "Infra Asm Sessions Linger has already been initialized."},
    {"QZSAS016E",
     "Infra Asm Sessions Linger has never been initialized. You can use CreateLingerAsm() only "
     "after initializing LingerAsm using InitClient()."},
    {"QZSAS017E",
     "Invalid value specified for Asm linger garbage collector job interval - must be greater than "
     "1 minute."},
    {"QZSAS018E",
     "Invalid value specified for Asm sessions idle life value - must be greater than 0."},
    {"QZSAS019E",
     "Asm is Linger and was created via CQZCInfra. Must not be deleted independently with delete "
     "operator."},
};

}  // namespace

std::span<CQZGMessagesLoader::SRow const> CQZGMessagesClient::Rows() {
    return kRows;
}
