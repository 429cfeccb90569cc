#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"

#include <string.h>

#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGErrorContext.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmAttribute.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

CQZGParmValue::CQZGParmValue(CQZGParmsStream* stream, Stringic const& name,
                             CQZGParmAttribute const* attribute)
    : m_strName(name), m_pAttribute(attribute), m_pStream(stream) {}

CQZGParmValue::~CQZGParmValue() {
    for (Stringic& text : m_Texts)
        WipeText(text);
    WipeText(m_strRawLine);
    WipeText(m_strRawValueText);
}

void CQZGParmValue::WipeText(MuscleString& text) {
    if (text.Length() > 0)
        explicit_bzero(&text[0], text.Length());
}

CQZGParmValue::Snapshot::~Snapshot() {
    for (Stringic& text : texts)
        CQZGParmValue::WipeText(text);
}

Stringic CQZGParmValue::GetAttributeName() const {
    return m_pAttribute != nullptr ? m_pAttribute->GetName() : Stringic();
}

Stringic CQZGParmValue::GetFileName() const {
    return m_pStream != nullptr ? Stringic(m_pStream->GetName()) : Stringic();
}

long CQZGParmValue::CheckReadable(unsigned long index) const {
    if (!m_bHoldsDefault && !(m_bParsed && m_bValidated))
        return -4;
    if (index == 0 || index > m_Texts.size())
        return -16;
    return 0;
}

long CQZGParmValue::GetStringValue(unsigned long index, MuscleString& out) const {
    long const state = CheckReadable(index);
    if (state == -4)
        return state;
    out = GetEmptyString();
    if (state != 0)
        return state;
    out = m_Texts[index - 1];
    return 0;
}

void CQZGParmValue::SetLineInfo(MuscleString const& rawLine, unsigned long lineNumber) {
    WipeText(m_strRawLine);
    m_strRawLine = rawLine;
    m_nLineNumber = lineNumber;
}

long CQZGParmValue::AddStringValue(MuscleString const& text) {
    m_Texts.emplace_back(text);
    m_bParsed = true;
    m_bEdited = true;
    m_bHoldsDefault = false;
    m_bValidated = false;
    m_bRawLine = false;
    return 0;
}

long CQZGParmValue::SetStringValue(unsigned long index, MuscleString const& text) {
    if (index == 0 || index > m_Texts.size())
        return -1;
    WipeText(m_Texts[index - 1]);
    m_Texts[index - 1] = text;
    m_bParsed = true;
    m_bEdited = true;
    m_bHoldsDefault = false;
    return Validate();
}

long CQZGParmValue::Clear() {
    for (Stringic& text : m_Texts)
        WipeText(text);
    m_Texts.clear();
    m_bParsed = false;
    m_bHoldsDefault = false;
    m_bValidated = false;
    m_bRawLine = false;
    m_bEdited = true;
    return 0;
}

long CQZGParmValue::SetDefault() {
    Clear();
    m_bParsed = false;
    if (m_pAttribute == nullptr)
        return 0;
    Stringic text;
    m_pAttribute->GetDefault(text);
    m_Texts.push_back(text);
    m_bHoldsDefault = true;
    return 0;
}

CQZGParmValue::Snapshot CQZGParmValue::TakeSnapshot() const {
    return Snapshot{m_Texts,    m_bParsed,     m_bHoldsDefault, m_bValidated,
                    m_bRawLine, m_bLastQuoted, m_bEdited};
}

void CQZGParmValue::Restore(Snapshot const& snapshot) {
    if (snapshot.holdsDefault) {
        SetDefault();
    } else {
        Clear();
        m_Texts = snapshot.texts;
        // The texts passed before, so they pass again and rebuild the typed lists.
        if (snapshot.validated)
            Validate();
    }
    m_Texts = snapshot.texts;
    m_bParsed = snapshot.parsed;
    m_bHoldsDefault = snapshot.holdsDefault;
    m_bValidated = snapshot.validated;
    m_bRawLine = snapshot.rawLine;
    m_bLastQuoted = snapshot.lastQuoted;
    m_bEdited = snapshot.edited;
}

void CQZGParmValue::RaiseTextError(char const* sourceClass, char const* sourceFile, int line,
                                   int code, unsigned long position,
                                   std::initializer_list<std::string> extra) const {
    std::string const file = GetFileName().Cstr();
    std::string const lineText = std::to_string(m_nLineNumber);
    std::string const name = m_strName.Cstr();
    std::string const ordinal = CQZGParmOrdinal(position);
    // The table texts take file, line, name and ordinal first, then at most two extras.
    std::string const first = extra.size() > 0 ? *extra.begin() : std::string();
    std::string const second = extra.size() > 1 ? *(extra.begin() + 1) : std::string();
    CQZGParmsException::Raise(sourceClass, sourceFile, line, code, 0,
                              {file, lineText, name, ordinal, first, second});
}

void CQZGParmValue::ValidateCount() {
    m_bValidated = false;
    std::string const file = GetFileName().Cstr();
    std::string const lineText = std::to_string(m_nLineNumber);
    if (m_pAttribute != nullptr) {
        uint64_t const maximum = m_pAttribute->GetMaxValues();
        if (static_cast<uint64_t>(m_Texts.size()) <= maximum)
            return;
        if (maximum == 1)
            CQZGParmsException::Raise(typeid(CQZGParmValue*).name(), kSourceFile, __LINE__, 24, 0,
                                      {file, lineText, m_strName.Cstr()});
        CQZGParmsException::Raise(typeid(CQZGParmValue*).name(), kSourceFile, __LINE__, 25, 0,
                                  {file, lineText, m_strName.Cstr(), std::to_string(maximum)});
    }
    if (m_strName.Length() == 0)
        return;
    if (m_pStream != nullptr && m_pStream->IsStrict())
        CQZGParmsException::Raise(typeid(CQZGParmValue*).name(), kSourceFile, __LINE__, 23, 0,
                                  {file, lineText, m_strName.Cstr()});
    PrepareErrorContext(typeid(CQZGParmValue*).name(), kSourceFile, __LINE__);
    g_ThreadError.GetRef().SetError("QZSPR002W", m_strName.Cstr(), file.c_str(),
                                    static_cast<int>(m_nLineNumber));
}

long CQZGParmValue::Validate() {
    ValidateCount();
    m_bValidated = true;
    return 0;
}

long CQZGParmValue::Parse(MuscleString const& text, MuscleString const& separators) {
    if (separators.Length() == 0) {
        m_Texts.emplace_back(text);
        m_bParsed = true;
        m_bLastQuoted = false;
        return 0;
    }

    destructablestring input(text);
    input += separators[0];  // closes the last item
    bool const blankSeparates = separators.IndexOf(' ') >= 0;
    auto isSeparator = [&](char c) { return c != ' ' && separators.IndexOf(c) >= 0; };

    std::string const file = GetFileName().Cstr();
    std::string const lineText = std::to_string(m_nLineNumber);
    auto fail = [&](int code, int line) {
        CQZGParmsException::Raise(typeid(CQZGParmValue*).name(), kSourceFile, line, code, 0,
                                  {file, lineText});
    };

    bool begun = false;          // an item has begun
    bool quoted = false;         // the item began with a double quote
    bool inQuotes = false;       // inside its quotes
    bool quoteClosed = false;    // its closing quote was seen
    bool closedByBlank = false;  // an item was just closed by blanks (blank separators)
    bool appendedQuoted = false;
    bool appendedAny = false;
    unsigned first = 0;
    unsigned last = 0;  // one past the item's last character

    auto close = [&](int line) {
        if (quoted && last <= first)
            fail(38, line);
        m_Texts.emplace_back(input, first, last);
        appendedAny = true;
        appendedQuoted = quoted;
        begun = quoted = inQuotes = quoteClosed = false;
    };

    unsigned const length = input.Length();
    bool stopped = false;
    for (unsigned i = 0; i < length && !stopped; ++i) {
        char const c = input[i];
        if (inQuotes) {
            if (c == '"') {
                inQuotes = false;
                quoteClosed = true;
                last = i;
            }
            continue;
        }
        if (IsBlank(c)) {
            if (!begun)
                continue;  // blanks before an item (or between merged separators)
            if (blankSeparates) {
                close(__LINE__);
                closedByBlank = true;
                continue;
            }
            close(__LINE__);  // the first blank after an item ends the parse
            stopped = true;
            continue;
        }
        if (isSeparator(c)) {
            if (!begun) {
                if (closedByBlank) {  // blanks next to a separator merge with it
                    closedByBlank = false;
                    continue;
                }
                fail(20, __LINE__);
            }
            close(__LINE__);
            closedByBlank = false;
            continue;
        }
        closedByBlank = false;
        if (quoteClosed)
            fail(21, __LINE__);
        if (c == '"') {
            if (begun)
                fail(22, __LINE__);
            begun = quoted = inQuotes = true;
            first = i + 1;
            last = first;
            continue;
        }
        if (!begun) {
            begun = true;
            first = i;
        }
        last = i + 1;
    }
    // An item still inside open quotes is dropped; the file reader refuses
    // such lines before they get here.
    m_bParsed = true;
    m_bLastQuoted = appendedAny && appendedQuoted;
    return 0;
}
