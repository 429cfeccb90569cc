/*
 * Holds the answer to a list-ACLs request, maps it to XML through a table of rows, and lays it out
 * as text for a terminal. The listing passes each name, command and restriction through Shown
 * before it is joined or formatted, so new output should take the same way.
 */
#include "KeywardProtocol/CKWDListACLsResponse.h"

#include <cstdarg>
#include <cstdio>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"

Stringic const CKWDListACLsResponse::XML_KEY_LIST_ACLS_RESPONSE("ListACLsResponse");
Stringic const CKWDListACLsResponse::XML_KEY_VAULT_USER("VaultUser");
Stringic const CKWDListACLsResponse::XML_KEY_PRIVILEGED_ACCOUNT("PrivilegedAccount");
Stringic const CKWDListACLsResponse::XML_KEY_RESTRICTIONS("DefaultRestictions");
Stringic const CKWDListACLsResponse::XML_KEY_COMMAND_ACLS("CommandACLs");
Stringic const CKWDListACLsResponse::XML_KEY_COMMAND_ACL("CommandACL");

namespace {

// A text from the service made safe for a terminal.
std::string Shown(MuscleString const& text) {
    return ShownText(std::string_view(text.Cstr(), text.Length()));
}

std::string Format(char const* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(char const* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy, taken before that
    // call.
    va_copy(again, args);
    int const size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // The measured size leaves out the closing NUL: "abc" measures 3, and the second pass gets 4
    // bytes of room, its NUL landing on the string's own terminator. A size of 0 or a negative
    // error result gives an empty string.
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string Restrictions(CKWDCaseSensitiveMap const& restrictions) {
    std::string text;
    // Each pair ends with a semicolon, the last one too: a=1 and b=2 give "a=1;b=2;", and an empty
    // map gives an empty text.
    for (auto const& [name, value] : restrictions)
        text += Shown(name) + "=" + Shown(value) + ";";
    return text;
}

}  // namespace

CKWDListACLsResponse::CKWDListACLsResponse() = default;

CKWDListACLsResponse::CKWDListACLsResponse(unsigned int responseId, MuscleString const& vaultUser,
                                           MuscleString const& privilegedAccount,
                                           CKWDCommandACLList acls,
                                           CKWDCaseSensitiveMap defaultRestrictions)
    : CKWDElementLevel(responseId),
      m_vaultUser(vaultUser),
      m_privilegedAccount(privilegedAccount),
      m_acls(std::move(acls)),
      m_defaultRestrictions(std::move(defaultRestrictions)) {}

CKWDListACLsResponse::~CKWDListACLsResponse() = default;

Stringic CKWDListACLsResponse::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_LIST_ACLS_RESPONSE;
}

CKWDFields CKWDListACLsResponse::Fields() {
    using F = CKWDField;
    // The ACL row also names the element written for each list item. Rows keep the address of a
    // key, not a copy, so keys must be objects that outlive the table, as these statics do.
    return {
        F(XML_KEY_VAULT_USER, &m_vaultUser),
        F(XML_KEY_PRIVILEGED_ACCOUNT, &m_privilegedAccount),
        F(XML_KEY_COMMAND_ACLS, &m_acls, F::kWire, &XML_KEY_COMMAND_ACL),
        F(XML_KEY_RESTRICTIONS, &m_defaultRestrictions, F::kWire),
    };
}

std::string CKWDListACLsResponse::FormatForDisplay(MuscleString const& command) const {
    std::string const user = Shown(m_vaultUser);
    std::string const account = Shown(m_privilegedAccount);
    // Without ACLs the answer is a single message, and default restrictions are left out even when
    // some are set. An empty command selects the wording about the whole list.
    if (m_acls.empty()) {
        if (command.Length() == 0)
            return Format("There is no access control list for user %s to run as user %s.\n",
                          user.c_str(), account.c_str());
        return Format(
            "There is no access control list for command %s. User %s is not allowed to run "
            "this command as user %s.\n",
            Shown(command).c_str(), user.c_str(), account.c_str());
    }
    std::string text;
    if (!m_defaultRestrictions.empty())
        text += "The default restrictions are:\n" + Restrictions(m_defaultRestrictions) + "\n";
    text += Format("User %s has the following access control list to run as user %s:\n",
                   user.c_str(), account.c_str());
    text += "Command Group   Permission Command                        Restrictions\n";
    for (auto const& acl : m_acls) {
        // Null entries are skipped, so a list holding nothing else still prints the headings with
        // no rows below.
        if (!acl)
            continue;
        // The widths 15, 10 and 30, each followed by a space, match the heading's columns; change
        // both together. They are minimums: a longer command is printed whole and pushes its
        // restrictions to the right. The Shown temporaries last until the statement ends, which
        // keeps their c_str pointers valid during the call.
        text += Format("%-15s %-10s %-30s ", Shown(acl->GetCommandGroup()).c_str(),
                       Shown(acl->GetType()).c_str(), Shown(acl->GetCommand()).c_str());
        text += Restrictions(acl->GetRestrictions()) + "\n";
    }
    return text;
}
