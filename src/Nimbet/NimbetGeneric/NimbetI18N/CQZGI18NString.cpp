// CQZGI18NString: storage, the method frame, conversions, construction and
// assignment. Searches and editing are in CQZGI18NStringEdit.cpp, formatting in
// CQZGI18NStringFormat.cpp, the wire form in CQZGI18NStringWire.cpp.

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

#include <string.h>

#include <unicode/ustring.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringInternal.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/I18NSerializedStringBufferHeaderNG.h"
#include "Owbglbl/SafeString.h"
#include "VQOSLib/xstringsunix.h"

using i18nstring::ScopedLock;
using i18nstring::ScopedPairLock;
using i18nstring::ScratchString;

namespace {

// A change of pointer type over the same 16-bit units; nothing is copied, so the result is valid
// as long as the storage behind it.
char16_t const* AsIcu(unsigned short const* units) {
    return reinterpret_cast<char16_t const*>(units);
}

unsigned short const* AsUnits(char16_t const* units) {
    return reinterpret_cast<unsigned short const*>(units);
}

// Releases a one-time output binding on every way out of a getter, so that no
// later operation writes into the caller's array.
template <class TBuffer>
class OneTimeRelease {
public:
    explicit OneTimeRelease(TBuffer* buffer) : m_pBuffer(buffer) {}
    ~OneTimeRelease() { m_pBuffer->ReleaseOneTimeExternalBuffer(); }
    OneTimeRelease(OneTimeRelease const&) = delete;
    OneTimeRelease& operator=(OneTimeRelease const&) = delete;

private:
    // Not owned; the buffer must outlive this guard.
    TBuffer* m_pBuffer;
};

// The refusals of an input binding, checked before the writer drops the old
// value (a refused setter then keeps it).
void CheckInputKind(enExternalBufferType kind, int length) {
    if (kind == ExternalBufferNone) {
        RaiseI18NException<CQZGI18NAssistBufferWrongUsageException>(
            i18nstring::kThrower, i18nstring::kSourceFile, __LINE__, "QZS8N105E");
    }
    if (kind == InternalAssistBuffer) {
        RaiseI18NException<CQZGI18NAssistBufferWrongUsageException>(
            i18nstring::kThrower, i18nstring::kSourceFile, __LINE__, "QZS8N106E");
    }
    if (kind == OneTimeOutputExternalBuffer) {
        RaiseI18NException<CQZGI18NAssistBufferWrongUsageException>(
            i18nstring::kThrower, i18nstring::kSourceFile, __LINE__, "QZS8N109E");
    }
    // These two kinds need a real length. The -2 that many callers pass for "no specified length"
    // is accepted with ConstLiteralInputExternalBuffer but raises QZS8N107E here.
    if ((kind == ReadOnlyReusableExternalBuffer || kind == ReadWriteReusableExternalBuffer) &&
        length < 0) {
        RaiseI18NException<CQZGI18NAssistBufferWrongUsageException>(
            i18nstring::kThrower, i18nstring::kSourceFile, __LINE__, "QZS8N107E");
    }
}

}  // namespace

// ---- The method frame ----------------------------------------------------------

void CQZGI18NString::CheckImplementation() {
    int const type = s_I18NGlobal.m_iImplementationType;
    if (type == SQZGI18NGlobal::kImplementationIcu) {
        return;
    }
    if (type == SQZGI18NGlobal::kImplementationAscii) {
        I18N_STRING_RAISE(CQZGI18NAssertionException, "QZS8N005E");
    }
    I18N_STRING_RAISE(CQZGI18NAssertionException, "QZS8N002E");
}

void CQZGI18NString::CheckStarted() {
    // Checked first, so before the start the error is QZS8N001E whatever the implementation type
    // is.
    if (!s_bInitialized) {
        I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N001E");
    }
    CheckImplementation();
}

// The debug fields point into ICU's storage and hold no copy. Any step that replaces or moves that
// storage must be followed by a refresh, or they would point to released memory.
void CQZGI18NString::RefreshDebugView() const {
    if (m_pIcuString == nullptr || m_pIcuString->isBogus()) {
        m_pDebugBuffer = nullptr;
        m_iDebugLength = 0;
        return;
    }
    m_pDebugBuffer = AsUnits(m_pIcuString->getBuffer());
    m_iDebugLength = m_pIcuString->length();
}

// The closing step of most operations: ICU marks a string bogus when, for example, it runs out of
// memory, and that is raised here instead of passing for an empty value.
void CQZGI18NString::CheckIcuString() const {
    if (m_pIcuString != nullptr && m_pIcuString->isBogus()) {
        I18N_STRING_RAISE_ICU("QZS8N204E");
    }
    RefreshDebugView();
}

// The deferred half of the narrow setters. SetNarrow leaves its text waiting in the ASCII or UTF-8
// buffer; the first operation that needs UTF-16 converts it here, and later calls return early
// until a narrow setter runs again. It is const because the value stays the same and only its form
// changes.
void CQZGI18NString::UpdateIcuString(bool strict) const {
    CheckStarted();
    auto* self = const_cast<CQZGI18NString*>(this);
    ScopedLock lock(m_Lock);
    if (m_bIcuStringIsCurrent) {
        CheckIcuString();
        return;
    }
    CQZGI18NAssistBufferBase* last = m_pLastWrittenBuffer;
    char const* text = last != nullptr ? static_cast<char const*>(last->GetData()) : nullptr;
    // A value that is not current must have its text waiting in a narrow buffer. No buffer, the
    // UTF-16 buffer or a buffer without data means that the state is inconsistent, and there is
    // nothing to convert from.
    if (last == nullptr || last == m_pAssistBufferUChar || text == nullptr) {
        I18N_STRING_RAISE(CQZGI18NAssertionException, "QZS8N032E");
    }
    // The ICU string may lie directly on the UTF-16 buffer's storage, so it lets go before the
    // conversion writes there.
    self->PrepareIcuForReplace();
    self->CreateUCharBuffer();
    m_pAssistBufferUChar->ConvertToUChar(last->GetEncodingType(), text, last->GetLength(), strict);
    self->AssignFromUCharBuffer(m_pAssistBufferUChar, m_pAssistBufferUChar->GetLength());
    // Marked as done after the conversion has succeeded. If it throws, the flag stays false and
    // the narrow text stays registered as the source.
    self->m_pLastWrittenBuffer = nullptr;
    self->m_bIcuStringIsCurrent = true;
    CheckIcuString();
}

void CQZGI18NString::UpdateAndCheckNotBogus() const {
    UpdateIcuString(false);
    // UpdateIcuString has released its own hold on the lock by now, so the state is checked again
    // under a new one.
    ScopedLock lock(m_Lock);
    if (m_pIcuString != nullptr && m_pIcuString->isBogus()) {
        I18N_STRING_RAISE_ICU("QZS8N204E");
    }
}

// Neither locks nor converts: the caller holds the lock and has brought the value up to date.
// Without an ICU string the result is empty.
void CQZGI18NString::CopyOwnValue(icu::UnicodeString& out) const {
    out.remove();
    if (m_pIcuString != nullptr) {
        out.append(*m_pIcuString);
    }
}

// Gives the caller a detached copy that can be used after the lock is released. False means that
// there is no ICU string at all, which the empty result alone would not show.
bool CQZGI18NString::SnapshotValue(icu::UnicodeString& out) const {
    UpdateAndCheckNotBogus();
    CurrentLock lock(*this);
    CopyOwnValue(out);
    return m_pIcuString != nullptr;
}

void CQZGI18NString::PrepareIcuForReplace() {
    if (m_pIcuString == nullptr || m_pIcuString->isBogus()) {
        return;
    }
    // Equal addresses mean that ICU merely borrows the assist buffer's storage; different ones
    // mean that ICU holds its own, which nobody else would wipe.
    unsigned short const* storage =
        m_pAssistBufferUChar != nullptr ? m_pAssistBufferUChar->GetWorkingStorage() : nullptr;
    if (m_bDestructible && AsUnits(m_pIcuString->getBuffer()) != storage) {
        // Storage that ICU allocated itself; the assist buffer wipes its own.
        i18nstring::WipeUnicodeString(*m_pIcuString);
    }
    *m_pIcuString = icu::UnicodeString();
}

// Replaces the value with count UTF-16 units. The units must not lie in this object's own value,
// because that is dropped before they are read. Null stands for the empty text and goes with a
// count of 0.
void CQZGI18NString::AssignUnits(char16_t const* units, int count) {
    static char16_t const kEmpty[1] = {0};
    PrepareIcuForReplace();
    CreateUCharBuffer();
    m_pAssistBufferUChar->InvalidateKeepBinding();
    // The last argument is a size in bytes, while SetLength below counts units: 5 units are passed
    // as 10 and then as 5.
    m_pAssistBufferUChar->SetExternalBuffer(
        ConstLiteralInputExternalBuffer,
        const_cast<unsigned short*>(AsUnits(units != nullptr ? units : kEmpty)), -2, true,
        2 * count);
    m_pAssistBufferUChar->SetLength(count);
    AssignFromUCharBuffer(m_pAssistBufferUChar, count);
    m_pLastWrittenBuffer = nullptr;
    m_bIcuStringIsCurrent = true;
}

void CQZGI18NString::AssignValue(icu::UnicodeString const& value) {
    // A bogus UnicodeString has a null buffer and length 0 and would arrive here as an empty text,
    // so callers that must tell the two apart check before the call.
    AssignUnits(value.getBuffer(), value.length());
}

// ---- Life cycle ------------------------------------------------------------------

CQZGI18NString::CQZGI18NString(int mode) : CQZGI18NContainer(mode) {
    ResetSerializationState(-1);
}

// The copy is destructible if either the caller asks for it or the source is; passing mode 0
// cannot turn a destructible source into an ordinary copy.
CQZGI18NString::CQZGI18NString(CQZGI18NString const& other, int mode)
    : CQZGI18NContainer(mode == 1 || other.IsDestructible() ? 1 : 0) {
    CheckStarted();
    // No other thread knows this object yet, so only the other's lock matters.
    ScopedLock lock(m_Lock);
    InvalidateAssistBuffers();
    AssignInternal(other);
    CheckIcuString();
}

CQZGI18NString::CQZGI18NString(enEncodingType type, char const* text, int mode)
    : CQZGI18NString(mode) {
    // The delegated constructor has finished by now, so if this throws, the destructor still runs
    // and cleans up what was set so far.
    SetFromText(type, text, -1, false);
}

CQZGI18NString::CQZGI18NString(enEncodingType type, char const* text, int length, int mode)
    : CQZGI18NString(mode) {
    SetFromText(type, text, length, true);
}

// Types and lengths go together: ASCII and UTF-8 are accepted without a length, UTF-16 and the two
// Vault types with one. The wrong pairing raises QZS8N022E or QZS8N034E, an unknown type
// QZS8N003E.
void CQZGI18NString::SetFromText(enEncodingType type, char const* text, int length,
                                 bool hasLength) {
    CheckStarted();
    ScopedLock lock(m_Lock);
    InvalidateAssistBuffers();
    // Stores -2 as it is, whereas SetSpecifiedLength ignores -2. After SetAscii(text, -2) below,
    // the specified length is therefore still -2.
    ResetSerializationState(-2);
    if (!hasLength) {
        switch (type) {
            case I18N_ENCODING_ASCII:
                SetAscii(text, -2);
                break;
            case I18N_ENCODING_UTF8:
                SetUTF8(text, -2);
                break;
            case I18N_ENCODING_UTF16:
            case I18N_ENCODING_VAULT_REUSABLE:
            case I18N_ENCODING_VAULT:
                I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N022E");
            default:
                I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N003E", static_cast<int>(type));
        }
    } else {
        switch (type) {
            case I18N_ENCODING_ASCII:
            case I18N_ENCODING_UTF8:
                I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N034E");
            case I18N_ENCODING_UTF16:
                // The length counts 16-bit units, not bytes: a length of 3 reads 6 bytes from
                // text, which must be aligned for 16-bit access.
                SetUChar(OneTimeInputExternalBuffer, reinterpret_cast<unsigned short const*>(text),
                         length, -2);
                break;
            case I18N_ENCODING_VAULT_REUSABLE:
                SetInVaultEncodingReusable(text, length);
                break;
            case I18N_ENCODING_VAULT:
                SetInVaultEncoding(text, length);
                break;
            default:
                I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N003E", static_cast<int>(type));
        }
    }
    CheckIcuString();
}

CQZGI18NString::~CQZGI18NString() {
    delete m_pSerializedStringHeaderBuffer;
    m_pSerializedStringHeaderBuffer = nullptr;
    // Must happen in this destructor: PrepareIcuForReplace compares addresses with the UTF-16
    // assist buffer, which belongs to the base class and is still there at this point.
    if (m_bDestructible && m_pIcuString != nullptr) {
        // The assist buffers wipe their own storage; ICU's own is wiped here.
        PrepareIcuForReplace();
    }
}

CQZGI18NString& CQZGI18NString::operator=(CQZGI18NString const& other) {
    CheckStarted();
    // Has to come before InvalidateAssistBuffers, which would otherwise drop the very text that is
    // to be assigned.
    if (&other == this) {
        return *this;
    }
    // Both objects stay locked for the whole copy. AssignInternal takes the same locks again, so
    // they must allow a second acquisition by the thread that holds them.
    ScopedPairLock locks(m_Lock, other.m_Lock);
    InvalidateAssistBuffers();
    AssignInternal(other);
    CheckIcuString();
    return *this;
}

void CQZGI18NString::AssignInternal(CQZGI18NString const& other) {
    CheckStarted();
    if (&other == this) {
        return;
    }
    ScopedPairLock locks(m_Lock, other.m_Lock);
    InvalidateAssistBuffers();
    CQZGI18NAssistBufferUTF8* utf8 = other.m_pAssistBufferUTF8;
    if (utf8 != nullptr && utf8->IsValid()) {
        // Copied through its UTF-8 form: no conversion.
        SetUTF8(static_cast<char const*>(utf8->GetData()), -2);
    } else {
        // Converts a waiting ASCII text in the source first and refuses a bogus source, so the
        // value read below is complete.
        other.UpdateAndCheckNotBogus();
        ResetSerializationState(other.m_iSpecifiedLength);
        if (other.m_pIcuString != nullptr) {
            AssignValue(*other.m_pIcuString);
        } else {
            // A source without an ICU string gives an empty value here.
            AssignUnits(nullptr, 0);
        }
    }
    CheckIcuString();
}

void CQZGI18NString::ResetSerializationState(int specifiedLength) {
    m_iSpecifiedLength = specifiedLength;
    m_bHasSerializedPeerVersion = false;
}

void CQZGI18NString::Clear() {
    // Checks the implementation type alone, so clearing does not require the layer to be started.
    CheckImplementation();
    ScopedLock lock(m_Lock);
    m_bHasSerializedPeerVersion = false;
    // Wiped before ClearAll drops the buffers.
    if (m_bDestructible) {
        PrepareIcuForReplace();
    }
    ClearAll();
    CheckIcuString();
}

void CQZGI18NString::SetSpecifiedLength(int length) {
    CheckStarted();
    ScopedLock lock(m_Lock);
    // Here -2 means "leave as it is"; other values are stored unchanged, -1 included.
    if (length != -2) {
        m_iSpecifiedLength = length;
    }
}

int CQZGI18NString::GetSpecifiedLength() const {
    CheckStarted();
    ScopedLock lock(m_Lock);
    return m_iSpecifiedLength;
}

void CQZGI18NString::SetToBogus() {
    CheckStarted();
    ScopedLock lock(m_Lock);
    InvalidateAssistBuffers();
    PrepareIcuForReplace();
    icu::UnicodeString* value = GetIcuString();
    if (value != nullptr) {
        value->setToBogus();
    }
    // A bogus value is the value: nothing is pending any more.
    m_pLastWrittenBuffer = nullptr;
    m_bIcuStringIsCurrent = true;
    // CheckIcuString would raise QZS8N204E for the state just set, so the view alone is refreshed.
    // Readers that go through UpdateAndCheckNotBogus get that exception instead.
    RefreshDebugView();
}

void CQZGI18NString::FillUnusedCapacity() {
    CheckStarted();
    UpdateIcuString(false);
    // Brought up to date under the lock as well: the container's fill forgets
    // the buffer written last, which must not hold a waiting text by then.
    CurrentLock lock(*this);
    CQZGI18NContainer::FillUnusedCapacity();
    CheckIcuString();
}

// Does not convert a waiting narrow text, so the caller brings the value up to date first. The
// units need not end with a null; GetUChar is the one that guarantees it.
unsigned short const* CQZGI18NString::GetIcuBuffer() const {
    CheckStarted();
    if (m_pIcuString == nullptr || m_pIcuString->isBogus()) {
        return nullptr;
    }
    return AsUnits(m_pIcuString->getBuffer());
}

bool CQZGI18NString::IsDestructibleString() const {
    return m_bDestructible;
}

// ---- Setters -----------------------------------------------------------------------

void i18nstring::RaiseUnlessUTF8(char const* text, int32_t length) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    // A trial run without a destination, which checks the text and counts the units. For "abc" it
    // reports 3 units and U_BUFFER_OVERFLOW_ERROR, the expected result for valid text that has no
    // room; other failures mean malformed input.
    u_strFromUTF8(nullptr, 0, &needed, text, length, &status);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) {
        I18N_STRING_RAISE_ICU("QZS8N202E", "utf-8", static_cast<int>(status), u_errorName(status));
    }
}

// The common path of the ASCII and UTF-8 setters. It binds the text to the matching buffer and
// marks it as the source; the conversion to UTF-16 waits for UpdateIcuString, unless strict asks
// for it at once.
void CQZGI18NString::SetNarrow(enEncodingType form, enExternalBufferType kind, char const* text,
                               int length, bool strict) {
    CheckStarted();
    // Refusals come before the old value is dropped, so a refused call keeps it.
    if (text == nullptr) {
        I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N021E");
    }
    CheckInputKind(kind, length);
    // The check reads up to the terminating null, whatever length says.
    if (strict) {
        i18nstring::RaiseUnlessUTF8(text, -1);
    }
    ScopedLock lock(m_Lock);
    InvalidateAssistBuffers();
    SetSpecifiedLength(length);
    CQZGI18NAssistBufferNullTerminated<char, 7u>* buffer = nullptr;
    if (form == I18N_ENCODING_ASCII) {
        CreateAsciiBuffer();
        buffer = m_pAssistBufferAscii;
    } else {
        CreateUTF8Buffer();
        buffer = m_pAssistBufferUTF8;
    }
    buffer->SetExternalBuffer(kind, const_cast<char*>(text), length, true, -1);
    buffer->SetLength(-1);
    // These two marks belong together: UpdateIcuString raises QZS8N032E if the value is not
    // current and no narrow buffer is named as the source.
    m_pLastWrittenBuffer = buffer;
    m_bIcuStringIsCurrent = false;
    if (strict) {
        UpdateIcuString(true);
    }
    CheckIcuString();
}

void CQZGI18NString::SetAscii(char const* text, int length) {
    SetNarrow(I18N_ENCODING_ASCII, ConstLiteralInputExternalBuffer, text, length, false);
}

void CQZGI18NString::SetAscii(enExternalBufferType kind, char const* text, int length) {
    SetNarrow(I18N_ENCODING_ASCII, kind, text, length, false);
}

void CQZGI18NString::SetAsciiCopy(char const* text, int length) {
    SetAscii(text, length);
}

void CQZGI18NString::SetAsciiReusable(char const* text, int length) {
    SetNarrow(I18N_ENCODING_ASCII, ReadOnlyReusableExternalBuffer, text, length, false);
}

void CQZGI18NString::SetUTF8(char const* text, int length) {
    SetNarrow(I18N_ENCODING_UTF8, ConstLiteralInputExternalBuffer, text, length, false);
}

void CQZGI18NString::SetUTF8(enExternalBufferType kind, char const* text, int length, bool strict) {
    SetNarrow(I18N_ENCODING_UTF8, kind, text, length, strict);
}

void CQZGI18NString::SetInVaultEncoding(char const* text, int length) {
    CheckStarted();
    ScopedLock lock(m_Lock);
    // The lock is held over both the choice and the setter, which locks again.
    if (s_VaultEncodingType == I18N_ENCODING_ASCII) {
        SetAscii(text, length);
    } else if (s_VaultEncodingType == I18N_ENCODING_UTF8) {
        SetUTF8(text, length);
    } else {
        I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N004E");
    }
}

void CQZGI18NString::SetInVaultEncodingReusable(char const* text, int length) {
    CheckStarted();
    ScopedLock lock(m_Lock);
    if (s_VaultEncodingType == I18N_ENCODING_ASCII) {
        // This kind needs a length of 0 or more: a call with -2 ends in QZS8N107E and keeps the
        // old value.
        SetAscii(ReadOnlyReusableExternalBuffer, text, length);
    } else if (s_VaultEncodingType == I18N_ENCODING_UTF8) {
        SetUTF8(ReadOnlyReusableExternalBuffer, text, length, false);
    } else {
        I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N004E");
    }
}

void CQZGI18NString::SetUChar(unsigned short const* text) {
    SetUChar(ConstLiteralInputExternalBuffer, text);
}

void CQZGI18NString::SetUChar(enExternalBufferType kind, unsigned short const* text) {
    CheckStarted();
    if (text == nullptr) {
        I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N021E");
    }
    // u_strlen counts units up to the null, 2 for "ab". The specified length is -2, so the
    // reusable kinds, which need a real one, have to use the overload with four parameters.
    SetUChar(kind, text, u_strlen(AsIcu(text)), -2);
}

void CQZGI18NString::SetUChar(enExternalBufferType kind, unsigned short const* text, int length,
                              int specifiedLength) {
    CheckStarted();
    if (text == nullptr) {
        I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N021E");
    }
    if (length < 0) {
        I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N022E");
    }
    // The kind is checked against the specified length, not against the number of units.
    CheckInputKind(kind, specifiedLength);
    ScopedLock lock(m_Lock);
    InvalidateAssistBuffers();
    SetSpecifiedLength(specifiedLength);
    // The old value may lie in the storage of the buffer that is about to be bound again, so it
    // goes first. Nothing waits for conversion after this setter: the units are already in ICU's
    // form.
    PrepareIcuForReplace();
    CreateUCharBuffer();
    m_pAssistBufferUChar->SetExternalBuffer(kind, const_cast<unsigned short*>(text),
                                            specifiedLength, true, 2 * length);
    m_pAssistBufferUChar->SetLength(length);
    AssignFromUCharBuffer(m_pAssistBufferUChar, length);
    m_pLastWrittenBuffer = nullptr;
    m_bIcuStringIsCurrent = true;
    CheckIcuString();
}

void CQZGI18NString::SetNumber(std::int64_t value) {
    // The longest result, -9223372036854775808, takes 20 characters and a null, so 32 is enough.
    char digits[32];
    Xi64toa(value, digits, 10);
    SetAscii(digits, -2);
}

// ---- Getters -----------------------------------------------------------------------

char const* CQZGI18NString::GetNarrow(enEncodingType form, enExternalBufferType kind, char* buffer,
                                      int length, bool truncate) const {
    CheckStarted();
    auto* self = const_cast<CQZGI18NString*>(this);
    ScopedLock lock(m_Lock);
    CQZGI18NAssistInOutBuffer<char, 7u>* assist = nullptr;
    if (form == I18N_ENCODING_ASCII) {
        self->CreateAsciiBuffer();
        assist = m_pAssistBufferAscii;
    } else {
        self->CreateUTF8Buffer();
        assist = m_pAssistBufferUTF8;
    }
    // Bound before any text is produced, so that copying or converting writes straight into the
    // caller's array.
    assist->SetExternalBuffer(kind, buffer, length, false, -1);
    char const* result = nullptr;
    {
        OneTimeRelease<CQZGI18NAssistInOutBuffer<char, 7u>> release(assist);
        // Null means that the buffer has no usable text in this form yet, so the UTF-16 value is
        // brought up to date and converted. Otherwise the existing text is used and no conversion
        // takes place.
        if (assist->GetDataCopiedIntoBuffer(truncate) == nullptr) {
            UpdateAndCheckNotBogus();
            assist->ConvertTheStringIntoTheBuffer(truncate);
        }
        // Decided while the binding still exists, because the guard releases it at the end of this
        // block. A one-time call returns the caller's own array; the other kinds return a pointer
        // into the assist buffer, which a later change of the string can make invalid.
        bool const oneTime = kind == OneTimeOutputExternalBuffer && buffer != nullptr;
        result = oneTime ? buffer : static_cast<char const*>(assist->GetData());
    }
    if (result == nullptr) {
        result = static_cast<char const*>(assist->GetData());
    }
    CheckIcuString();
    return result;
}

char const* CQZGI18NString::GetAscii() const {
    return GetNarrow(I18N_ENCODING_ASCII, InternalAssistBuffer, nullptr, 0, false);
}

char const* CQZGI18NString::GetAscii(char* buffer, int length, bool truncate) const {
    return GetNarrow(I18N_ENCODING_ASCII, OneTimeOutputExternalBuffer, buffer, length, truncate);
}

char const* CQZGI18NString::GetAscii(enExternalBufferType kind, char* buffer, int length,
                                     bool truncate) const {
    return GetNarrow(I18N_ENCODING_ASCII, kind, buffer, length, truncate);
}

char const* CQZGI18NString::GetUTF8() const {
    return GetNarrow(I18N_ENCODING_UTF8, InternalAssistBuffer, nullptr, 0, false);
}

char const* CQZGI18NString::GetUTF8(char* buffer, int length) const {
    return GetNarrow(I18N_ENCODING_UTF8, OneTimeOutputExternalBuffer, buffer, length, false);
}

char const* CQZGI18NString::GetUTF8(enExternalBufferType kind, char* buffer, int length) const {
    return GetNarrow(I18N_ENCODING_UTF8, kind, buffer, length, false);
}

void CQZGI18NString::CopyNarrowTo(enEncodingType form, char* destination, int size) const {
    CheckStarted();
    if (destination == nullptr || size < 1) {
        I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N021E");
    }
    // Held until the copy is finished, since GetNarrow returns a pointer into a buffer that
    // another thread could otherwise change meanwhile.
    ScopedLock lock(m_Lock);
    SafeStrncpy(destination, GetNarrow(form, InternalAssistBuffer, nullptr, 0, false),
                static_cast<size_t>(size));
}

void CQZGI18NString::CopyAsciiTo(char* destination, int size) const {
    CopyNarrowTo(I18N_ENCODING_ASCII, destination, size);
}

void CQZGI18NString::CopyUTF8To(char* destination, int size) const {
    CopyNarrowTo(I18N_ENCODING_UTF8, destination, size);
}

unsigned short const* CQZGI18NString::GetUCharInternal() const {
    auto* self = const_cast<CQZGI18NString*>(this);
    icu::UnicodeString* value = self->GetIcuString();
    if (value == nullptr) {
        return nullptr;
    }
    // Adding the terminating null can write to the storage or move it, hence the non-const access.
    // The caller holds the lock and has the value up to date.
    return AsUnits(value->getTerminatedBuffer());
}

unsigned short const* CQZGI18NString::GetUChar() const {
    CheckStarted();
    UpdateAndCheckNotBogus();
    CurrentLock lock(*this);
    unsigned short const* result = GetUCharInternal();
    // Also points the debug view to the new place if the storage has moved.
    CheckIcuString();
    return result;
}

bool CQZGI18NString::ContainsWildcards() const {
    CheckStarted();
    ScopedLock lock(m_Lock);
    // Searching bytes is exact here: in UTF-8 every byte of a multi-byte character is 0x80 or
    // higher, so "*" and "?" cannot appear inside one. "ab?c" gives true, an empty string false.
    return strpbrk(GetUTF8(), "*?") != nullptr;
}
