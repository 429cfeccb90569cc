#pragma once
// CQZGParmValue: one entry of a parameter section: a parameter line (its
// name, the texts split from its right-hand side, where it came from and the
// attribute that declares it) or a comment/blank line kept as its raw text so
// that the file can be written back as it was read. The typed values
// (CQZGParmVals.h) check the texts against the attribute and convert them.
//
// Grammar of a right-hand side (Parse), with separators such as ",;": items
// are separated by any separator character; an item is either a run of
// characters that are no blank, separator or double quote, or a text in
// double quotes (which may hold blanks and separators). Without a blank among
// the separators, the first blank after an item ends the parse (the rest is
// ignored); with one, blanks separate items too.
//
// Reading: every getter returns 0, -4 (neither holding its default nor
// parsed and validated) or -16 (index 0 or beyond the texts); indexes count
// from 1. Typed getters leave their output untouched on -4 and -16.
//
// Ownership: owned by its section; its texts are wiped when it is destroyed. The attribute
// (descriptor tree) and the stream are only pointed to. Not synchronised.
//
// Failure: Parse, Validate, SetDefault throw CQZGParmsException (codes 20-33,
// 38, 54 and 0); an undeclared parameter in a lenient stream is accepted with
// the warning QZSPR002W on the thread's error stack.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGParmAttribute;
class CQZGParmsStream;

class CQZGParmValue {
public:
    CQZGParmValue(CQZGParmsStream* stream, Stringic const& name,
                  CQZGParmAttribute const* attribute);
    virtual ~CQZGParmValue();
    CQZGParmValue(CQZGParmValue const&) = delete;
    CQZGParmValue& operator=(CQZGParmValue const&) = delete;

    // Replaces the texts by the attribute's default (none without attribute).
    virtual long SetDefault();
    // Checks the texts; validated becomes true only when all pass.
    virtual long Validate();
    // Empties the texts (and typed conversions); clears every flag but last-quoted.
    virtual long Clear();

    Stringic GetName() const { return m_strName; }
    Stringic GetAttributeName() const;
    CQZGParmAttribute const* GetAttribute() const { return m_pAttribute; }
    unsigned long GetValuesCount() const { return static_cast<unsigned long>(m_Texts.size()); }
    std::vector<Stringic> const& GetTexts() const { return m_Texts; }
    long GetStringValue(unsigned long index, MuscleString& out) const;
    long GetStringValue(MuscleString& out) const { return GetStringValue(1, out); }

    Stringic const& GetRawValueText() const { return m_strRawValueText; }
    Stringic const& GetRawLine() const { return m_strRawLine; }
    uint64_t GetLineNumber() const { return m_nLineNumber; }
    Stringic GetFileName() const;
    bool IsParsed() const { return m_bParsed; }
    bool IsValidated() const { return m_bValidated; }
    bool HoldsDefault() const { return m_bHoldsDefault; }
    bool IsRawLine() const { return m_bRawLine; }
    bool IsLastQuoted() const { return m_bLastQuoted; }
    // True once the texts were changed after they were read from the file
    // (added, replaced, cleared): the writer then writes the texts, else the
    // right-hand side exactly as it was read.
    bool IsEdited() const { return m_bEdited; }

    // Appends the texts split from `text` with the separator characters
    // `separators` (the first is the main one). 0 or throws code 20, 21, 22
    // or 38; texts appended before a failing item stay.
    long Parse(MuscleString const& text, MuscleString const& separators);
    void SetLineInfo(MuscleString const& rawLine, unsigned long lineNumber);
    void SetRawValueText(MuscleString const& text) {
        WipeText(m_strRawValueText);
        m_strRawValueText = text;
    }
    void SetRawLine(bool rawLine) { m_bRawLine = rawLine; }
    // Appends one text (not validated). 0.
    long AddStringValue(MuscleString const& text);
    // Replaces text `index` and validates: -1 for a bad index, else the
    // result of Validate (which throws when the text is refused).
    long SetStringValue(unsigned long index, MuscleString const& text);

    // What an edit may have to undo: the texts and flags before it.
    // Its texts are wiped when it goes (a credential file's values pass through it).
    struct Snapshot {
        std::vector<Stringic> texts;
        bool parsed, holdsDefault, validated, rawLine, lastQuoted, edited;
        ~Snapshot();
    };
    Snapshot TakeSnapshot() const;
    // Puts the texts and flags back and rebuilds the typed conversions.
    void Restore(Snapshot const& snapshot);

    // Zero-fills the characters of `text` in place (explicit_bzero). The
    // values of credential files are secrets: the value wipes its texts, raw
    // line and raw value text when they are replaced, cleared or destroyed,
    // and the file reader wipes its working copies of each line.
    static void WipeText(MuscleString& text);

protected:
    // The base checks of Validate: the number of texts against the
    // attribute, or the undeclared-parameter rule. Leaves validated false.
    void ValidateCount();
    // Throws `code` from `sourceClass` (raised in `sourceFile` at `line`) with
    // file, line, name and ordinal of text `position` (1-based), then `extra`.
    [[noreturn]] void RaiseTextError(char const* sourceClass, char const* sourceFile, int line,
                                     int code, unsigned long position,
                                     std::initializer_list<std::string> extra) const;
    // Whether a getter may answer for `index`: 0, -4 or -16.
    long CheckReadable(unsigned long index) const;

    // The typed getters' one shape: conversion `index` of `converted` into
    // `out`, which stays untouched on -4 and -16.
    template <typename T, typename Out>
    long ReadConverted(std::vector<T> const& converted, unsigned long index, Out& out) const {
        long const state = CheckReadable(index);
        if (state != 0)
            return state;
        if (index > converted.size())
            return -16;
        out = converted[index - 1];
        return 0;
    }

    // The typed defaults' one shape: without an attribute default only
    // Clear(); else the default text and the attribute's typed default
    // (Attr::GetDefault(T&)) as the one conversion.
    template <typename Attr, typename T>
    long SetTypedDefault(std::vector<T>& converted) {
        m_bParsed = false;
        auto const* attribute = static_cast<Attr const*>(m_pAttribute);
        if (attribute == nullptr || !attribute->HasDefault())
            return Clear();
        CQZGParmValue::SetDefault();
        T typed{};
        attribute->GetDefault(typed);
        converted.push_back(typed);
        m_bHoldsDefault = true;
        return 0;
    }

    Stringic m_strName;
    CQZGParmAttribute const* m_pAttribute;
    std::vector<Stringic> m_Texts;
    bool m_bParsed = false;
    bool m_bHoldsDefault = false;
    bool m_bValidated = false;
    bool m_bRawLine = false;
    bool m_bLastQuoted = false;
    bool m_bEdited = false;
    CQZGParmsStream* m_pStream;
    Stringic m_strRawLine;
    uint64_t m_nLineNumber = 0;
    Stringic m_strRawValueText;
};
