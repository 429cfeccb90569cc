/*
 * Decides whether passwords and properties can pass through the protocol's XML text unchanged.
 * CKWDSerializable gives the reason against each text, and null means it travels. An undeliverable
 * password ends in an exception carrying the text KWDUndeliverablePassword builds, while an
 * undeliverable property is only reported or logged, and the map stays as it was.
 */
#include "Keyward/KWDDeliverable.h"

#include <cstdio>
#include <string_view>

#include "Keyward/CKWDOMObjectPass.h"
#include "KeywardProtocol/CKWDSerializable.h"
#include "KeywardProtocol/KWDXmlChars.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {

constexpr char kUnit[] = "KWDDeliverable";
constexpr char kClass[] = "KWDDeliverable";

// Borrows the bytes of text, so the view must not outlive it.
std::string_view View(MuscleString const& text) {
    return std::string_view(text.Cstr(), text.Length());
}

// `name` as a log line can show it: a control, a C1 control and what is no
// XML character as \uXXXX, a byte that begins no UTF-8 character as \xHH.
std::string Shown(std::string_view name) {
    std::string shown;
    char const* p = name.data();
    char const* const end = p + name.size();
    while (p < end) {
        char escape[16];
        // Only one byte is consumed here, so reading resumes at the next: 0xFF followed by "a" is
        // shown as \xFFa.
        if (KWDUtf8SequenceLength(p, end) == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(*p++));
            shown += escape;
            continue;
        }
        // Decoding moves p past the character, so its start is kept for copying the original
        // bytes.
        char const* const at = p;
        char32_t const code = KWDDecodeUtf8(p);
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || !KWDIsXmlChar(code)) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code));
            shown += escape;
        } else {
            shown.append(at, static_cast<std::size_t>(p - at));
        }
    }
    return shown;
}

}  // namespace

std::string KWDUndeliverablePassword(MuscleString const& password, std::string const& identifier) {
    char const* const why = CKWDSerializable::WhyTextIsNotCarried(View(password));
    if (why == nullptr)
        return "";
    return StFormatMsg(
        "361E The password of object [%s] cannot be delivered as the Vault holds it: %s. The "
        "provider protocol carries UTF-8 text only; it is neither sent nor cached",
        identifier.c_str(), why);
}

void KWDRequireDeliverablePassword(MuscleString const& password, std::string const& identifier) {
    // An empty text means the password travels. The text is thrown through "%s" because a percent
    // sign in the identifier must not be read as a format.
    std::string const text = KWDUndeliverablePassword(password, identifier);
    if (!text.empty())
        KWD_THROW(CKWDKeywardPasswordNotDeliverable, kClass, -1, "%s", text.c_str());
}

void KWDRequireDeliverablePassword(MuscleString const& password, CKWDOMObjectPass const& object) {
    // A refused password is checked again in the call, which then throws with the identifier.
    if (CKWDSerializable::WhyTextIsNotCarried(View(password)) != nullptr)
        KWDRequireDeliverablePassword(password, object.GetIdentifier());
}

bool KWDPropertyTravels(Stringic const& name, Stringic const& value) {
    return CKWDSerializable::WhyNameIsNotCarried(View(name)) == nullptr &&
           CKWDSerializable::WhyTextIsNotCarried(View(value)) == nullptr;
}

void KWDNotePropertiesPassedOver(QZOMStringMap const& properties, std::string const& identifier) {
    for (auto const& [name, value] : properties) {
        char const* why = CKWDSerializable::WhyNameIsNotCarried(View(name));
        // Fixed before why may be overwritten by the value's reason. A property with both a bad
        // name and a bad value gets one line, blaming the name.
        char const* const what = why != nullptr ? "name" : "value";
        if (why == nullptr)
            why = CKWDSerializable::WhyTextIsNotCarried(View(value));
        if (why == nullptr)
            continue;
        // The name is escaped since it may hold the very bytes that were refused; the value itself
        // is not logged.
        CKWDKeywardLogger::Write(
            QZRegCompLoggerBase::LOG_CATEGORY_CONSOLE | QZRegCompLoggerBase::LOG_CATEGORY_TRACE,
            kClass, kUnit, __LINE__,
            "362W Property [%s] of password object [%s] is passed over: its "
            "%s cannot travel as an XML key (%s); the other properties are "
            "served",
            Shown(View(name)).c_str(), identifier.c_str(), what, why);
    }
}
