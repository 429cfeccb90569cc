#include "DAXSu/RUXClientCommon/RUXRequestText.h"

#include <string>
#include <string_view>

#include "DAXSu/RUXClientCommon/CRUXClientExceptions.h"
#include "KeywardProtocol/CKWDSerializable.h"
#include "KeywardProtocol/KWDTypes.h"
#include "Qorlin/QorlinCommon/QRLNParameterText.h"

namespace {

constexpr char kSourceFile[] = "DAXSu/RUXClientCommon/RUXRequestText";
constexpr char kStaticClass[] = "STATIC";
constexpr char kAsBytes[] = "it travels as its bytes, and they are not UTF-8 text";

// The options whose values are the user's texts for the Vault.
bool IsVaultText(MuscleString const& option) {
    return option == MuscleString("vu") || option == CKWDExecCmdRequest::DAXSU_OPTION_PASSWORD;
}

std::string_view View(MuscleString const& text) {
    return {text.Cstr(), text.Length()};
}

// `name` as a message may show it: a byte outside printable ASCII as '?'.
std::string Shown(std::string_view name) {
    std::string shown(name);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '?';
    return shown;
}

[[noreturn]] void Refuse(std::string const& what, std::string const& why) {
    RUX_THROW(CRUXInternalException, kStaticClass, kSourceFile,
              "077E The %s cannot be sent to the privileged-command provider: %s", what.c_str(),
              why.c_str());
}

void RequireBytes(std::string const& what, std::string_view value) {
    if (char const* why = QRLNWhyBytesCannotTravel(value, kAsBytes))
        Refuse(what, why);
}

// A map entry's name is an XML name on the wire.
void RequireName(std::string const& what, std::string_view name) {
    if (char const* why = CKWDSerializable::WhyNameIsNotCarried(name))
        Refuse("name of the " + what, why);
}

destructablestring VaultText(std::string const& what, MuscleString const& value,
                             std::string const& encoding) {
    CKWDWipedText text;
    if (std::string const why = QRLNTextAsItTravels(View(value), encoding, text.Text());
        !why.empty())
        Refuse(what, why);
    return destructablestring(text.Cstr(), static_cast<unsigned>(text.Text().size()));
}

std::string Option(MuscleString const& name) {
    return "option [" + Shown(View(name)) + "]";
}

}  // namespace

destructablestring RUXOptionAsItTravels(MuscleString const& name, MuscleString const& value,
                                        std::string const& encoding) {
    if (!IsVaultText(name))
        return destructablestring(value);
    return VaultText(Option(name), value, encoding);
}

destructablestring RUXTypedPasswordAsItTravels(destructablestring const& typed,
                                               std::string const& encoding) {
    return VaultText("Vault password typed at the prompt", typed, encoding);
}

void RUXRequireRequestTravels(CKWDExecCmdRequest const& request) {
    RequireBytes("command's path", View(request.GetCommand()));
    int position = 0;
    for (Stringic const& argument : request.GetCommandArguments())
        RequireBytes("command's argument " + std::to_string(++position), View(argument));
    for (auto const& [name, value] : request.GetDaxsuOptionsMap()) {
        RequireName(Option(name), View(name));
        // The Vault's texts were converted when they were set: UTF-8 now.
        RequireBytes(Option(name), View(value));
    }
    for (auto const& [name, value] : request.GetDaxsuInformationMap()) {
        std::string const what = "information entry [" + Shown(View(name)) + "]";
        RequireName(what, View(name));
        RequireBytes(what, View(value));
    }
    for (Stringic const& entry : request.GetEnvironmentVariablesList()) {
        std::string_view const text = View(entry);
        RequireBytes("environment variable [" + Shown(text.substr(0, text.find('='))) + "]", text);
    }
}
