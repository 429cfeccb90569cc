// CQZGI18NString: the wire form of a Vault protocol text field.
//
// Writing takes a length pass and a data pass. The length pass records in the
// string's header record everything the data pass must write, including the
// form of the text (UTF-16 or UTF-8) and the peer version (by value); the data
// pass writes exactly that form and refuses to run when the text or the call
// differs from the length pass.
//
// Reading is bounded by the bytes that arrived: every length a peer sends is
// checked against them (and against each other) before anything is copied.

#include <string.h>

#include <vector>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringInternal.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/I18NSerializedStringBufferHeaderNG.h"

using i18nstring::ScopedLock;

namespace {

// Callers name T explicitly, so an int argument is converted to the field's own width before its
// address is handed to SetValue.
template <class T>
void SetField(I18NHeaderField<T>& field, T value) {
    field.SetValue(&value);
}

// Reads the header of a received field into `header` and returns the field's
// overall length. A header that reads as nothing (a peer older than 6.00 has
// none) or announces no bytes is refused: a field never takes 0 bytes, so a
// caller that advances by the result always moves on.
length_t ReadReceivedHeader(BINVERSIONINFO const* version, char const* buffer, length_t available,
                            I18NSerializedStringBufferHeaderNG& header) {
    header.Deserialize(version, buffer, static_cast<size_t>(available));
    length_t const overall = header.OverallBufferLength.GetValue();
    // For a peer of 6.00 or later, Deserialize has already refused these values with the same
    // message number. The test decides the case of an older peer, where Deserialize returns 0
    // without setting a field.
    if (overall < 1 || header.StringLength.GetValue() < 0 ||
        header.SerializedStringBufferLength.GetValue() < 0) {
        I18N_STRING_RAISE(CQZGI18NDeserializationException, "QZS8N055E");
    }
    return overall;
}

}  // namespace

// ---- Writing -----------------------------------------------------------------------

void CQZGI18NString::SerializeInternal(BINVERSIONINFO const* version, char* buffer,
                                       enEncodingType encoding, length_t stringLength,
                                       length_t byteLength, void const* text) {
    // Serialize and its two helpers already hold m_Lock when they get here, so the lock must be
    // one that the same thread can take again.
    ScopedLock lock(m_Lock);
    // The header has to name the actual form of the text, because the reader accepts UTF-16 and
    // UTF-8 and nothing else. The two Vault values depend on a class-wide setting and would tell a
    // peer nothing.
    if (encoding == I18N_ENCODING_VAULT_REUSABLE || encoding == I18N_ENCODING_VAULT) {
        I18N_STRING_RAISE(CQZGI18NAssertionException, "QZS8N003E", static_cast<int>(encoding));
    }
    // SerializeHeader yields 0 bytes for such a peer, so the text would go out with nothing in
    // front to describe it.
    if (BinVersionIsLess(version, &VERSION_6_00)) {
        I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N053E");
    }
    I18NSerializedStringBufferHeaderNG& header = *m_pSerializedStringHeaderBuffer;
    // Length pass: fills the record and writes no output. For "abc" in UTF-16 it notes 3 units and
    // 6 bytes, and the overall length becomes the header length plus 6.
    if (buffer == nullptr) {
        SetField<std::uint16_t>(header.usSerializationMethod, I18N_HEADER);
        SetField<std::uint16_t>(header.usSerializationEncoding,
                                static_cast<std::uint16_t>(encoding));
        SetField<std::int32_t>(header.StringLength, stringLength);
        // An empty text takes a single zero byte and no header. The remaining fields stay cleared,
        // so the data pass must not rely on them when the length is 0.
        if (stringLength == 0) {
            SetField<std::int32_t>(header.OverallBufferLength, 1);
            return;
        }
        SetField<std::uint8_t>(header.ucNotNullBytePrefix,
                               I18NSerializedStringBufferHeaderNG::kNotNullBytePrefix);
        SetField<std::uint32_t>(header.uiOptions, 0);
        SetField<std::uint32_t>(header.uiCodepageId,
                                static_cast<std::uint32_t>(s_I18NGlobal.m_iCodepageId));
        SetField<std::int32_t>(header.SerializedStringBufferLength, byteLength);
        // With a null buffer SerializeHeader measures and remembers the version; the data pass
        // call below is refused unless this one came first. The length is needed now because the
        // header carries it in two of its own fields.
        int const headerLength = header.SerializeHeader(version, nullptr, false);
        SetField<std::uint16_t>(header.usBufferHeaderLength,
                                static_cast<std::uint16_t>(headerLength));
        SetField<std::int32_t>(header.OverallBufferLength, headerLength + byteLength);
        return;
    }
    // Data pass: the same text as the length pass, or nothing.
    if (header.StringLength.GetValue() != stringLength ||
        header.usSerializationEncoding.GetValue() != static_cast<std::uint16_t>(encoding) ||
        (stringLength != 0 && header.SerializedStringBufferLength.GetValue() != byteLength)) {
        // Form and lengths must match what was measured, since the caller sized its buffer from
        // them. The byte length is left out for an empty text because the length pass returned
        // before recording it.
        I18N_STRING_RAISE(CQZGI18NSerializationException, "QZS8N054E");
    }
    // This zero is the whole field; Deserialize recognises an empty text by it before it looks for
    // a header.
    if (stringLength == 0) {
        buffer[0] = 0;
        return;
    }
    if (header.OverallBufferLength.GetValue() < 1 || header.StringLength.GetValue() < 0 ||
        header.SerializedStringBufferLength.GetValue() < 0) {
        I18N_STRING_RAISE(CQZGI18NSerializationException, "QZS8N055E");
    }
    header.SerializeHeader(version, buffer, false);
    // The text starts where the header says it does, and the reader finds it through the same
    // field.
    char* out = buffer + header.usBufferHeaderLength.GetValue();
    if (text == nullptr) {
        return;
    }
    if (encoding == I18N_ENCODING_UTF16) {
        // UTF-16 code units, each in little-endian byte order.
        auto const* units = static_cast<char16_t const*>(text);
        // Splitting each unit by hand keeps the wire form independent of the host's byte order:
        // U+20AC goes out as AC 20.
        for (length_t i = 0; i < stringLength; ++i) {
            out[2 * i] = static_cast<char>(units[i] & 0xFF);
            out[2 * i + 1] = static_cast<char>(units[i] >> 8);
        }
    } else {
        // For UTF-8, byteLength comes from GetSize and has to include the terminating zero,
        // because the reader demands exactly one byte more than the text length.
        memcpy(out, text, static_cast<size_t>(byteLength));
    }
}

// Serves both passes: it takes units and length from the ICU string and lets SerializeInternal
// measure or write. A missing or bogus ICU string counts as an empty text, and the byte length is
// two per unit, so 5 units give 10.
void CQZGI18NString::SerializeUChar(BINVERSIONINFO const* version, char* buffer) {
    ScopedLock lock(m_Lock);
    bool const usable = m_pIcuString != nullptr && !m_pIcuString->isBogus();
    length_t const n = usable ? m_pIcuString->length() : 0;
    void const* units = usable ? static_cast<void const*>(m_pIcuString->getBuffer()) : nullptr;
    SerializeInternal(version, buffer, I18N_ENCODING_UTF16, n, 2 * n, units);
}

// Sends the UTF-8 assist buffer as it stands, without going through the ICU string. Both passes
// need that buffer to be valid, because it is the only source of the text and of its two lengths
// here.
void CQZGI18NString::SerializeUTF8(BINVERSIONINFO const* version, char* buffer) {
    ScopedLock lock(m_Lock);
    CQZGI18NAssistBufferUTF8* utf8 = m_pAssistBufferUTF8;
    if (utf8 == nullptr || !utf8->IsValid()) {
        // The UTF-8 form that the length pass measured is gone: the text changed.
        I18N_STRING_RAISE(CQZGI18NSerializationException, "QZS8N054E");
    }
    SerializeInternal(version, buffer, I18N_ENCODING_UTF8, utf8->GetLength(), utf8->GetSize(),
                      utf8->GetData());
}

length_t CQZGI18NString::Serialize(BINVERSIONINFO const* version, char* buffer,
                                   enSerializationMethod method, length_t maximum, bool truncate) {
    // Call this with a null buffer first to learn the length, then with a buffer of that size and
    // the same version and method. The header record and the peer version are the state kept
    // between the two calls. A data pass that succeeds, or a library exception in either pass,
    // discards both, so the next write starts with a length pass again.
    CheckStarted();
    ScopedLock lock(m_Lock);
    bool const dataPass = buffer != nullptr;
    try {
        // Every pass compares or keeps the peer version: without one there is
        // nothing to write for.
        if (version == nullptr) {
            I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N021E");
        }
        // A data pass without a length pass also gets a fresh record here; its overall length is
        // still 0, which the check below turns into a usage error.
        if (m_pSerializedStringHeaderBuffer == nullptr) {
            m_pSerializedStringHeaderBuffer = new I18NSerializedStringBufferHeaderNG();
        }
        I18NSerializedStringBufferHeaderNG& header = *m_pSerializedStringHeaderBuffer;
        if (dataPass) {
            if (header.OverallBufferLength.GetValue() == 0) {
                I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N051E");
            }
            if (!m_bHasSerializedPeerVersion) {
                // Cleared or assigned since the length pass.
                I18N_STRING_RAISE(CQZGI18NSerializationException, "QZS8N054E");
            }
            // The header layout and length were worked out for the first version, so writing for
            // another one could disagree with the size the caller was given.
            if (!BinVersionIsEqual(version, &m_SerializedPeerVersion)) {
                I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N062E");
            }
            if (static_cast<int>(header.usSerializationMethod.GetValue()) != method) {
                I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N052E");
            }
        } else {
            // A copy is kept, so the caller's structure need not outlive this call.
            m_SerializedPeerVersion = *version;
            m_bHasSerializedPeerVersion = true;
            // A length pass may be repeated; clearing keeps an earlier measurement, say of a
            // longer text, from leaking into this one.
            header.ClearFields();
        }
        // A negative maximum selects the string's own specified length. If that is negative too,
        // FLAT_ASCII has no limit, while FLAT_ASCII_FIXED is refused for want of a width.
        length_t const effective = maximum >= 0 ? maximum : m_iSpecifiedLength;
        switch (method) {
            case I18N_HEADER: {
                bool useUtf8 = false;
                if (dataPass) {
                    // The data pass follows the form recorded by the length pass instead of
                    // choosing anew. The string may have been converted in between, and a new
                    // choice could then contradict the measured size.
                    useUtf8 = header.usSerializationEncoding.GetValue() == I18N_ENCODING_UTF8;
                } else if (!m_bIcuStringIsCurrent && m_pAssistBufferUTF8 != nullptr &&
                           m_pAssistBufferUTF8->IsValid()) {
                    // The UTF-8 buffer holds the newest value and the ICU string lags behind it,
                    // which is the state Deserialize leaves after a UTF-8 field. Such a text is
                    // passed on without conversion.
                    useUtf8 = true;
                }
                if (useUtf8) {
                    SerializeUTF8(version, buffer);
                } else {
                    // SerializeUChar reads the ICU string directly, so pending changes have to
                    // reach it first.
                    UpdateAndCheckNotBogus();
                    SerializeUChar(version, buffer);
                }
                break;
            }
            // Only the method is recorded, so the length pass returns 0. A data pass is then
            // refused above, because an overall length of 0 looks like no length pass at all.
            case NOT_SERIALIZED:
                if (!dataPass) {
                    SetField<std::uint16_t>(header.usSerializationMethod, NOT_SERIALIZED);
                }
                break;
            case FLAT_ASCII: {
                UpdateAndCheckNotBogus();
                if (!dataPass) {
                    SetField<std::uint16_t>(header.usSerializationMethod, FLAT_ASCII);
                    length_t overall = m_pIcuString != nullptr ? m_pIcuString->length() + 1 : 1;
                    // The length includes the terminating NUL and is cut to the limit. With 10
                    // units and a limit of 8 the field takes 8 bytes, of which at most 7 hold
                    // text.
                    if (effective >= 0 && overall > effective) {
                        overall = effective;
                    }
                    SetField<std::int32_t>(header.OverallBufferLength, overall);
                } else {
                    length_t const overall = header.OverallBufferLength.GetValue();
                    // The data pass may bring a smaller maximum than the length pass did: a field
                    // measured at 8 bytes is refused when only 5 are now allowed.
                    if (overall <= 0 || (effective >= 0 && overall > effective)) {
                        I18N_STRING_RAISE(CQZGI18NSerializationException, "QZS8N057E",
                                          static_cast<int>(effective));
                    }
                    GetAscii(buffer, overall, truncate);
                    // Forces the NUL into the last byte, so the field ends inside its length even
                    // when the text was cut.
                    buffer[overall - 1] = 0;
                }
                break;
            }
            case FLAT_ASCII_FIXED: {
                UpdateAndCheckNotBogus();
                if (!dataPass) {
                    SetField<std::uint16_t>(header.usSerializationMethod, FLAT_ASCII_FIXED);
                    // The field takes its full width whatever the text length. Recording it before
                    // the checks does no harm, because a failure discards the record.
                    SetField<std::int32_t>(header.OverallBufferLength, effective);
                    int const needed = (m_pIcuString != nullptr ? m_pIcuString->length() : 0) + 1;
                    // The NUL counts towards the width: 5 characters need 6 bytes, so a width of 5
                    // is accepted only when truncation is allowed.
                    if (effective < needed && !truncate) {
                        I18N_STRING_RAISE(CQZGI18NSerializationException, "QZS8N063E",
                                          static_cast<int>(effective), needed);
                    }
                    // Truncation does not help here: a width of zero or less is refused in either
                    // case.
                    if (effective <= 0) {
                        I18N_STRING_RAISE(CQZGI18NSerializationException, "QZS8N057E",
                                          static_cast<int>(effective));
                    }
                } else {
                    // The width comes from the length pass; the maximum given to this call is not
                    // consulted.
                    GetAscii(buffer, header.OverallBufferLength.GetValue(), truncate);
                }
                break;
            }
            default:
                I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N056E");
        }
        // Taken before the record is deleted below.
        length_t const result = header.OverallBufferLength.GetValue();
        // One length pass allows one data pass. After a length pass the record stays, as the data
        // pass needs it.
        if (dataPass) {
            delete m_pSerializedStringHeaderBuffer;
            m_pSerializedStringHeaderBuffer = nullptr;
            m_bHasSerializedPeerVersion = false;
        }
        CheckIcuString();
        return result;
    } catch (CQZGI18NBaseException const&) {
        // A data pass may fail halfway through the field. Zeroing the first byte makes the buffer
        // read as an empty text instead of a partial one.
        if (dataPass) {
            buffer[0] = 0;
        }
        delete m_pSerializedStringHeaderBuffer;
        m_pSerializedStringHeaderBuffer = nullptr;
        m_bHasSerializedPeerVersion = false;
        throw;
    }
}

// ---- Reading -----------------------------------------------------------------------

length_t CQZGI18NString::Deserialize(BINVERSIONINFO const* version, char const* buffer, bool flat,
                                     length_t available) {
    // Returns the number of bytes the field occupied, so the caller can step to the next one: the
    // text plus its NUL for a flat field, 1 for an empty text, otherwise the overall length from
    // the header.
    CheckStarted();
    if (buffer == nullptr) {
        I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N059E");
    }
    if (available < 1) {
        I18N_STRING_RAISE(CQZGI18NDeserializationException, "QZS8N061E");
    }
    if (flat) {
        // The text must end within the bytes that arrived.
        void const* end = memchr(buffer, 0, static_cast<size_t>(available));
        if (end == nullptr) {
            I18N_STRING_RAISE(CQZGI18NDeserializationException, "QZS8N061E");
        }
        ScopedLock lock(m_Lock);
        InvalidateAssistBuffers();
        SetAscii(OneTimeInputExternalBuffer, buffer, -2);
        CheckIcuString();
        // The NUL belongs to the field: "ab" takes 3 bytes.
        return static_cast<length_t>(static_cast<char const*>(end) - buffer) + 1;
    }
    // This must come before the header is read, since a lone zero byte would fail the header
    // checks. The peer version plays no part here.
    if (buffer[0] == 0) {
        ScopedLock lock(m_Lock);
        InvalidateAssistBuffers();
        Clear();
        return 1;
    }
    // Everything the header says is checked against the received bytes here,
    // before this string is touched.
    I18NSerializedStringBufferHeaderNG header;
    length_t const overall = ReadReceivedHeader(version, buffer, available, header);
    int const method = header.usSerializationMethod.GetValue();
    // The field is skipped by its length and this string keeps its value.
    if (method == NOT_SERIALIZED) {
        return overall;
    }
    if (method != I18N_HEADER) {
        I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N056E");
    }
    if (header.uiCodepageId.GetValue() != static_cast<std::uint32_t>(s_I18NGlobal.m_iCodepageId)) {
        I18N_STRING_RAISE(CQZGI18NDeserializationException, "QZS8N058E");
    }
    int const encoding = header.usSerializationEncoding.GetValue();
    length_t const units = header.StringLength.GetValue();
    length_t const bytes = header.SerializedStringBufferLength.GetValue();
    // The header checks guarantee that header length plus text bytes fit into the overall length,
    // and that this fits into what arrived, so `bytes` bytes can be read from here. A header
    // longer than the known fields is skipped over by its own length.
    char const* text = buffer + header.usBufferHeaderLength.GetValue();
    if (encoding != I18N_ENCODING_UTF16 && encoding != I18N_ENCODING_UTF8) {
        // Raised and caught on the spot, so that the specific reason becomes the inserted text of
        // the general read error, the same shape the later failures have.
        try {
            I18N_STRING_RAISE(CQZGI18NDeserializationException, "QZS8N064E");
        } catch (CQZGI18NBaseException const& reason) {
            I18N_STRING_RAISE(CQZGI18NDeserializationException, "QZS8N060E",
                              reason.GetMessage().c_str());
        }
    }
    // The text must be exactly as long as the header says: 2 bytes a unit for
    // UTF-16, the bytes and their terminating zero for UTF-8.
    bool const consistent = encoding == I18N_ENCODING_UTF16
                                ? bytes == 2 * units
                                : bytes == units + 1 && text[units] == 0;
    // The length comparison runs first, so text[units] is read only when it is the last byte of
    // the text. The header checks, done in 64 bits, have already ruled out a unit count whose
    // double would overflow here. A UTF-8 text of 2 bytes must announce 3.
    if (!consistent) {
        I18N_STRING_RAISE(CQZGI18NDeserializationException, "QZS8N061E");
    }
    // A UTF-8 text is kept as received and sent on as it is, so it is checked
    // here as strictly as a strict SetUTF8 checks: bound unchecked, ill-formed
    // bytes would read as U+FFFD, two different texts would compare equal, and
    // what is sent on would not be what arrived.
    if (encoding == I18N_ENCODING_UTF8) {
        i18nstring::RaiseUnlessUTF8(text, units);
    }
    // SerializeInternal writes 0 as options, so its fields select the alternate kind. Both kinds
    // are copied into the assist buffer, so the receive buffer need not outlive this call.
    enExternalBufferType const kind = (header.uiOptions.GetValue() & 1u) != 0
                                          ? OneTimeInputExternalBuffer
                                          : AlternateOneTimeInputExternalBuffer;
    // Up to here nothing of this string has changed, so a field refused by the checks above leaves
    // the old value intact.
    ScopedLock lock(m_Lock);
    InvalidateAssistBuffers();
    try {
        if (encoding == I18N_ENCODING_UTF16) {
            // Decoded from little-endian bytes (the text need not be aligned).
            std::vector<unsigned short> decoded(static_cast<size_t>(units) + 1, 0);
            // The unsigned char casts matter: a low byte of 0x80 or more would otherwise be
            // sign-extended and overwrite the high byte. AC 20 becomes 0x20AC.
            for (length_t i = 0; i < units; ++i) {
                decoded[i] =
                    static_cast<unsigned short>(static_cast<unsigned char>(text[2 * i]) |
                                                (static_cast<unsigned char>(text[2 * i + 1]) << 8));
            }
            try {
                PrepareIcuForReplace();
                CreateUCharBuffer();
                m_pAssistBufferUChar->SetExternalBuffer(kind, decoded.data(), -2, true, bytes);
                m_pAssistBufferUChar->SetLength(units);
                // The text goes into the ICU string at once. That is why no buffer is marked as
                // last written and the ICU string is marked current just below.
                AssignFromUCharBuffer(m_pAssistBufferUChar, units);
                m_pLastWrittenBuffer = nullptr;
                m_bIcuStringIsCurrent = true;
            } catch (...) {
                // The vector holds a second copy of the text, which is wiped before its memory is
                // released, on failure as well as on success. explicit_bzero is used because a
                // plain memset before a release may be optimised away.
                explicit_bzero(decoded.data(), decoded.size() * sizeof(unsigned short));
                throw;
            }
            explicit_bzero(decoded.data(), decoded.size() * sizeof(unsigned short));
        } else {
            CreateUTF8Buffer();
            m_pAssistBufferUTF8->SetExternalBuffer(kind, const_cast<char*>(text), -2, true, bytes);
            m_pAssistBufferUTF8->SetLength(units);
            // Conversion is put off: the UTF-8 buffer is now the newest value and the ICU string
            // is stale. Serialize depends on exactly these two settings to send the bytes on
            // unchanged.
            m_pLastWrittenBuffer = m_pAssistBufferUTF8;
            m_bIcuStringIsCurrent = false;
        }
    } catch (CQZGI18NBaseException const& reason) {
        // The original message is carried inside the read error, so callers see one kind of
        // exception and still learn the cause.
        I18N_STRING_RAISE(CQZGI18NDeserializationException, "QZS8N060E",
                          reason.GetMessage().c_str());
    }
    CheckIcuString();
    return overall;
}

int CQZGI18NString::DeserializeInto(BINVERSIONINFO const* version, char const* buffer,
                                    length_t available, char* destination, std::uint64_t* taken,
                                    std::uint64_t* copied, int maximum, bool count) {
    // Depending on s_bDontUseI18N, hands out either code-page text or a raw copy of the wire
    // field. The raw copy includes the header and does not store the received text in this string.
    // The return value is always 0; results go through `taken` and `copied`, and failures are
    // thrown.
    CheckStarted();
    UpdateAndCheckNotBogus();
    ScopedLock lock(m_Lock);
    std::uint64_t bytesTaken = 0;
    std::uint64_t bytesCopied = 0;
    if (s_bDontUseI18N) {
        bytesTaken = static_cast<std::uint64_t>(Deserialize(version, buffer, false, available));
        // Without `count` the whole destination width is reported as copied, however short the
        // text is.
        bytesCopied = static_cast<std::uint64_t>(maximum);
        if (destination != nullptr) {
            GetAscii(destination, maximum, false);
            if (count) {
                // With `count`, the text and its NUL are reported instead: "abc" in a destination
                // of 10 gives 4, and the NUL is put at index 3.
                std::uint64_t length = strlen(destination) + 1;
                if (maximum > 0 && static_cast<std::uint64_t>(maximum) < length) {
                    length = static_cast<std::uint64_t>(maximum);
                }
                bytesCopied = length;
                destination[length - 1] = 0;
            }
        }
    } else {
        if (buffer == nullptr) {
            I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N059E");
        }
        if (available < 1) {
            I18N_STRING_RAISE(CQZGI18NDeserializationException, "QZS8N061E");
        }
        // An empty text has no header, just its one zero byte.
        length_t overall = 1;
        if (buffer[0] != 0) {
            I18NSerializedStringBufferHeaderNG header;
            overall = ReadReceivedHeader(version, buffer, available, header);
        }
        // A null destination asks for the length alone, so the size limit does not apply.
        if (destination != nullptr) {
            // A field longer than the destination is refused, never cut or overrun.
            if (overall > maximum) {
                I18N_STRING_RAISE(CQZGI18NDeserializationException, "QZS8N057E", maximum);
            }
            // The header checks have kept the overall length within the received bytes, so the
            // copy does not read past them.
            memcpy(destination, buffer, static_cast<size_t>(overall));
        }
        bytesTaken = bytesCopied = static_cast<std::uint64_t>(overall);
    }
    // Both outputs are optional and are set only after everything above succeeded; an exception
    // leaves them as they were.
    if (taken != nullptr) {
        *taken = bytesTaken;
    }
    if (copied != nullptr) {
        *copied = bytesCopied;
    }
    CheckIcuString();
    return 0;
}
