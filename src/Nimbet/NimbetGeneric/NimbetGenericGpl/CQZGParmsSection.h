#pragma once
// CQZGParmsSection: one section of a parameter stream's tree: its name, the
// sections nested in it and its entries (parameter values and comment lines),
// in file order, bound to the descriptor that declares what it may hold. The
// root section of a stream has no name and no parent.
//
// The section creates its sub-sections (binding each to the descriptor its
// own descriptor gives for the name) and its values (of the class that the
// attribute's type asks for; undeclared parameters become plain string
// values without attribute). Two values of one name may stand in a section;
// lookups find the first. Indexes of the getters count from 1.
//
// Ownership: owns its sub-sections and values (deleted sub-sections first,
// then values); the stream, the parent and the descriptor are only pointed
// to. Not synchronised: a stream and its tree belong to one thread at a time.
//
// Look-up: the sub-sections are indexed by a hash of their names folded to
// one case (each byte as strcasecmp folds it), in one open table of slots
// (the hash and the section); a hash met is confirmed by comparing the names
// as strcasecmp does, so that the index finds exactly the names that compare
// equal as Stringic. A name held by more than one sub-section (after a
// rename) finds the first in file order. A look-up and an addition cost the
// same whatever the number of sub-sections, and neither makes a copy of the
// name: a file of many sections is mostly looked up for names it does not
// hold yet, which the table answers from its slots alone.
//
// Failure: AddSubSection throws CQZGParmsException code 40 (text of code 37)
// for a name that a sub-section already has; ValidateTree throws code 36 for
// a section without descriptor, and the values' codes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGParmsDescriptor;
class CQZGParmsStream;
class CQZGParmValue;

class CQZGParmsSection {
public:
    // The root section of a stream.
    CQZGParmsSection(CQZGParmsStream* stream, CQZGParmsDescriptor* descriptor);
    // A sub-section; no descriptor until bound.
    CQZGParmsSection(CQZGParmsStream* stream, Stringic const& name, CQZGParmsSection* parent);
    virtual ~CQZGParmsSection();
    CQZGParmsSection(CQZGParmsSection const&) = delete;
    CQZGParmsSection& operator=(CQZGParmsSection const&) = delete;

    Stringic GetName() const { return m_strName; }
    Stringic GetHeaderExtraText() const { return m_strHeaderExtra; }
    Stringic GetDescriptorSectionName() const;
    CQZGParmsDescriptor* GetDescriptor() const { return m_pDescriptor; }
    void SetDescriptor(CQZGParmsDescriptor* descriptor) { m_pDescriptor = descriptor; }
    CQZGParmsSection* GetParent() const { return m_pParent; }

    unsigned long GetSubSectionsCount() const {
        return static_cast<unsigned long>(m_SubSections.size());
    }
    CQZGParmsSection* GetSubSection(unsigned long index) const;
    CQZGParmsSection* FindSubSection(Stringic const& name) const;
    CQZGParmsSection* AddSubSection(Stringic const& name);

    void SetStartLine(MuscleString const& text, unsigned long lineNumber);
    void SetEndLine(MuscleString const& text, unsigned long lineNumber);
    // Sets the name and the header's extra text and binds the descriptor
    // again by the new name (when the parent has a descriptor).
    void SetNames(MuscleString const& name, MuscleString const& headerExtra);

    unsigned long GetValuesCount() const { return static_cast<unsigned long>(m_Values.size()); }
    CQZGParmValue* GetValue(unsigned long index) const;
    CQZGParmValue* FindValue(MuscleString const& name) const;
    // The first value named `name` and its 0-based position, or NULL.
    CQZGParmValue* FindValue(MuscleString const& name, unsigned long& position) const;
    // Creates and appends the value of a parameter line; NULL (nothing added)
    // for an attribute of an unknown type.
    CQZGParmValue* AddValue(Stringic const& name);
    // Creates and appends a comment or blank line entry.
    CQZGParmValue* AddRawLine(Stringic const& name);
    // Deletes the entry at the 0-based `position`; later entries move up.
    void RemoveValueAt(unsigned long position);

    long ValidateTree();

    Stringic GetFileName() const;
    uint64_t GetStartLineNumber() const { return m_nStartLineNumber; }
    Stringic const& GetStartLine() const { return m_strStartLine; }
    Stringic const& GetEndLine() const { return m_strEndLine; }
    uint64_t GetEndLineNumber() const { return m_nEndLineNumber; }

private:
    // One slot of the index; `section` null: free.
    struct IndexSlot {
        uint64_t hash = 0;
        CQZGParmsSection* section = nullptr;
    };
    // The index's hash of a name: of its bytes folded as strcasecmp folds them.
    static uint64_t FoldedHash(MuscleString const& name);
    // The slot of the sub-section the index gives for `name` (of hash
    // `hash`), else the free slot where the probe ended; the table must not
    // be empty.
    size_t SlotOf(MuscleString const& name, uint64_t hash) const;
    // Room in the index for one more name (the table doubles at half full).
    void ReserveIndexSlot();
    // Frees slot `at`, moving up the names probed past it.
    void FreeIndexSlot(size_t at);
    void IndexSubSection(CQZGParmsSection* section);
    void UnindexSubSection(CQZGParmsSection* section, Stringic const& name);

    CQZGParmsStream* m_pStream;
    Stringic m_strStartLine;
    uint64_t m_nStartLineNumber = 0;
    Stringic m_strEndLine;
    uint64_t m_nEndLineNumber = 0;
    Stringic m_strName;
    CQZGParmsDescriptor* m_pDescriptor = nullptr;
    Stringic m_strHeaderExtra;
    std::vector<CQZGParmsSection*> m_SubSections;  // owned
    // Folded name -> the first sub-section of that name in file order, by
    // linear probing over a power-of-two table (empty until the first).
    std::vector<IndexSlot> m_Index;
    size_t m_nIndexed = 0;
    unsigned long m_nPosition = 0;  // 0-based place among the parent's sub-sections
    CQZGParmsSection* m_pParent = nullptr;
    std::vector<CQZGParmValue*> m_Values;  // owned
};
