#include "Qorlin/QorlinCommon/QRLNParameterText.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <string.h>

#include <cerrno>
#include <string_view>

#include "KeywardProtocol/CKWDRequestBase.h"
#include "KeywardProtocol/CKWDSerializable.h"
#include "KeywardProtocol/KWDTypes.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"
#include "Qorlin/QorlinCommon/CQRLNExceptions.h"

namespace {

constexpr char kUnit[] = "Qorlin/QorlinCommon/QRLNParameterText";
constexpr char kClass[] = "P12CQRLNRequest";
// The C locale's encoding.
constexpr char kAscii[] = "ANSI_X3.4-1968";

constexpr std::size_t kBlock = 256;

[[noreturn]] void Refuse(Stringic const& name, std::string const& why) {
    QRLN_RAISE(CQRLNInvalidRequestAttrValException, kClass, QRLN_MSG_026E, name.Cstr(),
               why.c_str());
}

// Whether values in `encoding` are taken as UTF-8: it is UTF-8, or the
// ASCII of the C and POSIX locales. Names compare in any case, without
// their '-' and '_'.
bool TakenAsUtf8(std::string const& encoding) {
    // Put together in a buffer of its own (every attribute asks): a name
    // longer than it is none of these.
    char bare[16];
    std::size_t length = 0;
    for (char const c : encoding) {
        if (c == '-' || c == '_')
            continue;
        if (length == sizeof bare)
            return false;
        bare[length++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    std::string_view const name(bare, length);
    return name.empty() || name == "UTF8" || name == "ANSIX3.41968" || name == "ASCII" ||
           name == "USASCII";
}

bool IsPath(Stringic const& name) {
    // "<descriptors>.<credential file path>", in any case.
    Stringic const& part = CKWDRequestBase::XML_KEY_APPLICATION_DESCRIPTORS;
    Stringic const& file = CKWDRequestBase::APPLICATION_DESCRIPTORS_CRED_FILE_PATH;
    return name.Length() == part.Length() + 1 + file.Length() &&
           strncasecmp(name.Cstr(), part.Cstr(), part.Length()) == 0 &&
           name.Cstr()[part.Length()] == '.' &&
           strcasecmp(name.Cstr() + part.Length() + 1, file.Cstr()) == 0;
}

// `value` converted from `encoding` to UTF-8 into `out`; "" when it
// converts, else why not. Nothing of the value is left behind in this
// function's own storage: it may be a secret.
std::string FromEncoding(std::string_view value, std::string const& encoding, std::string& out) {
    iconv_t const converter = ::iconv_open("UTF-8", encoding.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return "the encoding of the caller's locale (" + encoding + ") cannot be read";
    // A character takes at most four bytes in UTF-8 and at least one byte
    // in any encoding: reserved once, `out` never leaves a copy behind.
    out.reserve(4 * value.size() + kBlock);
    char* in = const_cast<char*>(value.data());
    std::size_t left = value.size();
    char buffer[kBlock];
    int error = 0;
    while (left > 0) {
        char* to = buffer;
        std::size_t room = sizeof buffer;
        std::size_t const done = ::iconv(converter, &in, &left, &to, &room);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            error = errno;
            break;
        }
    }
    if (error == 0) {
        // A shifting encoding's return to its initial state.
        char* to = buffer;
        std::size_t room = sizeof buffer;
        if (::iconv(converter, nullptr, nullptr, &to, &room) == static_cast<std::size_t>(-1))
            error = errno;
        out.append(buffer, static_cast<std::size_t>(to - buffer));
    }
    ::explicit_bzero(buffer, sizeof buffer);
    ::iconv_close(converter);
    // EILSEQ: a byte sequence the encoding has no character for; EINVAL: one
    // cut short by the value's end.
    if (error != 0)
        return "it is not valid " + encoding + " text (the encoding of the caller's locale)";
    return "";
}

}  // namespace

std::string QRLNThreadEncoding() {
    char const* const encoding = ::nl_langinfo(CODESET);
    return encoding != nullptr && *encoding != '\0' ? encoding : kAscii;
}

std::string QRLNEnvironmentEncoding() {
    locale_t const chosen = ::newlocale(LC_CTYPE_MASK, "", nullptr);
    if (chosen == nullptr)
        return kAscii;
    char const* const encoding = ::nl_langinfo_l(CODESET, chosen);
    std::string const named = encoding != nullptr && *encoding != '\0' ? encoding : kAscii;
    ::freelocale(chosen);
    return named;
}

std::string QRLNTextAsItTravels(std::string_view value, std::string const& encoding,
                                std::string& out) {
    KWDWipe(out);
    out.clear();
    if (TakenAsUtf8(encoding)) {
        out.reserve(value.size());
        out.assign(value);
    } else if (std::string why = FromEncoding(value, encoding, out); !why.empty()) {
        return why;
    }
    char const* const why = CKWDSerializable::WhyTextIsNotCarried(out);
    return why != nullptr ? why : "";
}

char const* QRLNWhyBytesCannotTravel(std::string_view value, char const* notUtf8) {
    if (!Utf8IsWellFormed(value.data(), value.size()))
        return notUtf8;
    return CKWDSerializable::WhyTextIsNotCarried(value);
}

MuscleString QRLNParameterText(Stringic const& name, MuscleString const& value,
                               std::string const& encoding) {
    std::string_view const given(value.Cstr(), value.Length());
    if (IsPath(name)) {
        if (char const* why = QRLNWhyBytesCannotTravel(
                given, "a file path travels as its bytes, and they are not UTF-8 text"))
            Refuse(name, why);
        return value;
    }
    // A value taken as UTF-8 travels as it stands: no copy of it is made
    // only to be compared with it.
    if (TakenAsUtf8(encoding)) {
        if (char const* why = CKWDSerializable::WhyTextIsNotCarried(given))
            Refuse(name, why);
        return value;
    }
    CKWDWipedText text;
    if (std::string const why = QRLNTextAsItTravels(given, encoding, text.Text()); !why.empty())
        Refuse(name, why);
    return MuscleString(text.Cstr(), static_cast<unsigned>(text.Text().size()));
}
