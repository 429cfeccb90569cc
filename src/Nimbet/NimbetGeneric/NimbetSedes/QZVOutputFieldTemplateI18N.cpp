/*
 * Moves a Unicode text between its string object, the wire layouts and a record's host form, for
 * the field templates that pass in their own bound n. Primary layouts branch on peer version 6.00:
 * older peers go through the narrow routines, which let the field measure the text before a byte
 * is used. Flattening leaves a shape that ReadHostText later recognises by asking the selected
 * form, so the peer and the process-wide switch must be the same for both steps. Nothing is kept
 * here between calls; errors are raised through the field so that they name it.
 */
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputFieldTemplateI18N.h"

#include <string.h>

#include <climits>
#include <cstring>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"

namespace {

// The Unicode layer counts in signed 32-bit lengths; what arrived beyond that
// can never be one field.
length_t Clamp(std::uint64_t bytes) {
    // A plain cast of, say, 3,000,000,000 would give a negative length, and negative values such
    // as the -1 in WritePrimaryText have a meaning of their own.
    return bytes > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<length_t>(bytes);
}

// A narrow text of `taken` bytes at buffer, terminated: in place when it ends
// with its NUL there, else (a text cut at n) in `scratch`.
char const* TerminatedText(char const* buffer, std::uint64_t taken, std::vector<char>& scratch) {
    // Needs taken >= 1. With n = 4, "abc" and its NUL is used in place, while "abcdef" gives taken
    // = 4 with 'd' last and becomes "abc" in scratch.
    if (buffer[taken - 1] == 0) {
        return buffer;
    }
    scratch.assign(buffer, buffer + taken);
    scratch[taken - 1] = 0;
    return scratch.data();
}

}  // namespace

namespace qzv_i18n {

bool PeerTakesUnicode(BINVERSIONINFO const* peer) {
    return BinVersionIsLess(peer, &VERSION_6_00) == 0 && !CQZGI18NString::GetDontUseI18N();
}

std::uint64_t WriteText(CQZGI18NString& text, BINVERSIONINFO const* peer, char* buffer,
                        enSerializationMethod method, std::uint64_t n) {
    length_t const written = text.Serialize(peer, buffer, method, Clamp(n), true);
    return static_cast<std::uint64_t>(written);
}

std::uint64_t WritePrimaryText(CQZGI18NString& text, BINVERSIONINFO const* peer, char* buffer,
                               std::uint64_t n) {
    if (!PeerTakesUnicode(peer)) {
        return WriteText(text, peer, buffer, FLAT_ASCII, n);
    }
    return static_cast<std::uint64_t>(text.Serialize(peer, buffer, I18N_HEADER, -1, false));
}

std::uint64_t ReadPrimaryText(QZVOutputFieldBase const& field, CQZGI18NString& text,
                              BINVERSIONINFO const* peer, char const* buffer,
                              std::uint64_t available, std::uint64_t n) {
    if (buffer == nullptr) {
        field.RaiseNullBuffer(false);
    }
    // Only the version decides here, whereas WritePrimaryText also obeys the switch.
    if (BinVersionIsLess(peer, &VERSION_6_00) != 0) {
        return ReadNarrowText(field, text, buffer, available, n, false);
    }
    return static_cast<std::uint64_t>(text.Deserialize(peer, buffer, false, Clamp(available)));
}

std::uint64_t ReadNarrowText(QZVOutputFieldBase const& field, CQZGI18NString& text,
                             char const* buffer, std::uint64_t available, std::uint64_t n,
                             bool utf8) {
    if (buffer == nullptr) {
        field.RaiseNullBuffer(false);
    }
    // Measured by the field (never beyond n bytes nor past what arrived), then
    // handed to the string terminated within the bytes it may read.
    std::uint64_t const taken = field.NarrowTextLength(buffer, available, n, false);
    // Stays empty when the text is used in place, which is how the wipe below knows whether a copy
    // was made.
    std::vector<char> scratch;
    char const* terminated = TerminatedText(buffer, taken, scratch);
    if (utf8) {
        text.SetUTF8(OneTimeInputExternalBuffer, terminated, -2, false);
    } else {
        // The peer is not known here; the fixed old version selects the code-page reading for
        // whichever form called.
        text.Deserialize(&VERSION_5_00, terminated, true, Clamp(taken));
    }
    if (!scratch.empty()) {
        // The copy may hold a secret value. An ordinary memset just before the memory is freed
        // could be optimised away.
        explicit_bzero(scratch.data(), scratch.size());
    }
    // Counts wire bytes, not characters kept: a text cut at n = 4 stores 3 characters but still
    // moves the reader on by 4.
    return taken;
}

void FlattenPrimaryText(QZVOutputFieldBase const& field, BINVERSIONINFO const* peer,
                        char const* buffer, std::uint64_t available, std::uint64_t n, char* host,
                        std::uint64_t* networkLength, std::uint64_t* hostLength) {
    if (buffer == nullptr) {
        field.RaiseNullBuffer(true);
    }
    if (BinVersionIsLess(peer, &VERSION_6_00) != 0) {
        FlattenNarrowText(field, buffer, available, n, false, host, networkLength, hostLength);
        return;
    }
    // A local converter, so flattening leaves the field's own value unchanged.
    CQZGI18NString reader(0);
    length_t const arrived = Clamp(available);
    if (!CQZGI18NString::GetDontUseI18N()) {
        // The Unicode form whole: bounded by what arrived, not by n. The host
        // buffer was sized by the measuring pass over the same bytes.
        reader.DeserializeInto(peer, buffer, arrived, host, networkLength, hostLength, arrived,
                               false);
        return;
    }
    // Under the switch the host gets code-page text and its NUL, and reports
    // that length in both passes.
    std::vector<char> scratch;
    char* out = host;
    // The code-page length is known only after converting, so the measuring pass converts into a
    // throwaway buffer of n bytes.
    if (out == nullptr) {
        scratch.assign(n, 0);
        out = scratch.data();
    }
    reader.DeserializeInto(peer, buffer, arrived, out, networkLength, hostLength,
                           static_cast<int>(Clamp(n)), true);
}

void FlattenNarrowText(QZVOutputFieldBase const& field, char const* buffer, std::uint64_t available,
                       std::uint64_t n, bool fixed, char* host, std::uint64_t* networkLength,
                       std::uint64_t* hostLength) {
    if (buffer == nullptr) {
        field.RaiseNullBuffer(true);
    }
    // An early NUL must not hide a short field: with n = 8 and only "ab" and its NUL arrived, the
    // text is complete but the field is not. Once all 8 bytes are there, the network length is 8
    // and the host length 3.
    if (fixed) {
        field.RequireAvailable(n, available, true);
    }
    std::uint64_t const taken = field.NarrowTextLength(buffer, available, n, true);
    *networkLength = fixed ? n : taken;
    *hostLength = taken;
    if (host != nullptr) {
        qzv_detail::CopyNarrow(host, buffer, taken);
    }
}

std::uint64_t ReadHostText(QZVOutputFieldBase const& field, CQZGI18NString& text,
                           BINVERSIONINFO const* peer, QZVOutputFieldBase const* selected,
                           char const* host, std::uint64_t available) {
    if (selected == nullptr) {
        text.Clear();
        return 0;
    }
    // The form that travelled is asked, not `field`, because a reference form may have left
    // another shape than the primary would.
    QZVHostTextForm const form = selected->GetHostTextForm(peer);
    if (form == QZVHostTextForm::Unicode) {
        return static_cast<std::uint64_t>(text.Deserialize(peer, host, false, Clamp(available)));
    }
    // Our own host form always holds the text's NUL.
    if (available == 0 || std::memchr(host, 0, available) == nullptr) {
        field.RaiseFieldError("GXFMT075E", "the host form holds no terminated text here.");
    }
    // strlen is bounded only because the memchr above found a NUL within `available`.
    std::uint64_t const taken = std::strlen(host) + 1;
    if (form == QZVHostTextForm::UTF8) {
        text.SetUTF8(OneTimeInputExternalBuffer, host, -2, false);
    } else {
        text.Deserialize(&VERSION_5_00, host, true, Clamp(taken));
    }
    return taken;
}

bool SetUTF8Text(CQZGI18NString& text, char const* utf8) {
    try {
        text.SetUTF8(OneTimeInputExternalBuffer, utf8, -2, true);
    } catch (CQZGI18NBaseException const&) {
        // A refusal by the Unicode layer becomes the false that SetText promises; the wire and
        // host routines here let the same exceptions pass.
        return false;
    }
    return true;
}

bool GetUTF8Text(CQZGI18NString const& text, std::string* utf8) {
    utf8->assign(text.GetUTF8());
    return true;
}

CQZGI18NString& PrimaryText(QZVOutputFieldBase const& reference,
                            QZVOutputFieldBase const* primary) {
    // A missing primary and one without a Unicode string end in the same error. The result is the
    // primary's own string, so reading through a reference form changes the primary's value.
    CQZGI18NString* text = primary != nullptr ? primary->GetI18NValue() : nullptr;
    if (text == nullptr) {
        reference.RaiseFieldError("GXFMT073E", "the form is not linked to a Unicode text.");
    }
    return *text;
}

}  // namespace qzv_i18n
