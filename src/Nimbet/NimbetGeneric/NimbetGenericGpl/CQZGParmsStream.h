#pragma once
// CQZGParmsStream: the in-memory form of one parameter file: a tree of
// sections and values under one root section, the descriptor tree that says
// what the file may and must hold, and access to single parameters by path.
// Abstract: CQZGParmsStreamFile reads and writes the text form.
//
// Paths: a backslash, zero or more section names each followed by a
// backslash, then a parameter name ("\Name", "\Section\Name",
// "\Outer\Inner\Name"); names compare without regard to case; the first
// section or parameter of a name is the one found.
//
// Use: construct, SetDescriptor, Load, CheckValid, getters; an editor then
// calls SetValue or RemoveValue, CheckValid again and Save.
//
// Ownership: the stream owns its root section and with it the whole tree;
// the descriptor belongs to the caller and must outlive the stream.
// Not synchronised: one thread at a time.
//
// Failure: SetValue, CheckValid, Load and Save throw CQZGParmsException. The
// getters and RemoveValue never throw: they return 0, -8 (no parameter at
// the path), -4 (neither validated nor holding a default) or -16 (index 0 or
// beyond the texts held). A typed getter used on a parameter of another type
// returns -4. SetValue changes nothing when the new text is refused: the old
// texts stay (and a value it would have created is not left behind), so a
// rejected edit can never make a parameter vanish from the saved file.

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGIP.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGParmsDescriptor;
class CQZGParmsSection;
class CQZGParmValue;

class CQZGParmsStream {
public:
    CQZGParmsStream(MuscleString const& logicalName, MuscleString const& separators,
                    bool nestedSections, bool strict);
    virtual ~CQZGParmsStream();
    CQZGParmsStream(CQZGParmsStream const&) = delete;
    CQZGParmsStream& operator=(CQZGParmsStream const&) = delete;

    virtual long Load() = 0;
    virtual long Close() = 0;
    virtual long Save() = 0;

    // Call before Load: sections and values take their descriptor and
    // attribute when they are created while reading.
    void SetDescriptor(CQZGParmsDescriptor* descriptor);
    CQZGParmsDescriptor* GetDescriptor() const { return m_pDescriptor; }
    CQZGParmsSection* GetRootSection() const { return m_pRootSection; }
    CQZGUnixFSFileName const& GetName() const { return m_FileName; }
    Stringic const& GetLogicalName() const { return m_strLogicalName; }
    Stringic const& GetSeparators() const { return m_strSeparators; }
    uint64_t GetLineCounter() const { return m_nLineCounter; }
    bool IsValidated() const { return m_bValidated; }
    bool IsStrict() const { return m_bStrict; }
    bool IsLoaded() const { return m_bLoaded; }
    bool HasNestedSections() const { return m_bNestedSections; }
    // Replaces the root by an empty one that keeps the root descriptor.
    void ClearSections();

    CQZGParmValue* FindValue(MuscleString const& path) const;
    // The value at `path` or null; `section` is the section the last element
    // was sought in (null when an intermediate section is missing), `name`
    // that element, `position` the value's 0-based place among the section's
    // entries.
    CQZGParmValue* ResolvePath(Stringic const& path, CQZGParmsSection*& section, Stringic& name,
                               unsigned long& position) const;

    // Text `index` (from 1) or the first text.
    long GetStringValue(MuscleString const& path, unsigned long index, Stringic& out) const;
    long GetStringValue(MuscleString const& path, Stringic& out) const;
    long GetStringValue(MuscleString const& path, MuscleString& out) const;
    long GetNumericValue(MuscleString const& path, unsigned long index, int64_t& out) const;
    long GetNumericValue(MuscleString const& path, int64_t& out) const;
    long GetIPValue(MuscleString const& path, unsigned long index, CQZGIP& out) const;
    long GetIPValue(MuscleString const& path, CQZGIP& out) const;
    long GetYesNoValue(MuscleString const& path, unsigned long index, bool& out) const;
    long GetYesNoValue(MuscleString const& path, bool& out) const;

    // Replaces text `index` (from 1) of the parameter at `path` and validates
    // it; with `create`, a missing parameter of an existing section is added
    // with `text` as its one text. Throws code 51 (missing, no create), 52
    // (section missing or empty name), 53 (bad index, or a value the section
    // cannot create) or the value's own validation code.
    void SetValue(MuscleString const& path, unsigned long index, Stringic const& text, bool create);
    void SetValue(MuscleString const& path, unsigned long index, char const* text, bool create);
    void SetYesNoValue(MuscleString const& path, unsigned long index, bool value, bool create);
    // 0, or -1 when the path finds no parameter.
    long RemoveValue(Stringic const& path);

    // Validates the tree, checks mandatory sections and parameters, then adds
    // the defaults of optional parameters (and optional sections) the file
    // leaves out. 0 or throws. A descriptor must have been set.
    long CheckValid();

protected:
    CQZGUnixFSFileName m_FileName;
    uint64_t m_nLineCounter = 0;
    bool m_bNestedSections;
    bool m_bLoaded = false;
    bool m_bValidated = false;
    bool m_bStrict;
    Stringic m_strSeparators;
    CQZGParmsSection* m_pRootSection = nullptr;  // owned
    Stringic m_strLogicalName;
    CQZGParmsDescriptor* m_pDescriptor = nullptr;  // not owned

private:
    long CheckMandatory(CQZGParmsDescriptor const* descriptor,
                        CQZGParmsSection const* section) const;
    void FillDefaults(CQZGParmsDescriptor const* descriptor, CQZGParmsSection* section);
};
