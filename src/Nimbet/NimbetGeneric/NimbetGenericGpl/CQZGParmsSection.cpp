/*
 * Holds one section of a parameter file as a tree node that owns its values and subsections and
 * keeps both in the order they were added. Adding a subsection or value looks its name up in the
 * descriptor, which settles what may follow below it and which value class is created. Subsections
 * are also entered in an open-addressing hash index keyed by the name without regard to case, and
 * adding, renaming and finding all go through it. The index must stay in step with the names, so a
 * name may only change between taking the section out and entering it again. Validation walks the
 * finished tree from the top.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsSection.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLastSysError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmVals.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsSection";

}  // namespace

CQZGParmsSection::CQZGParmsSection(CQZGParmsStream* stream, CQZGParmsDescriptor* descriptor)
    : m_pStream(stream), m_pDescriptor(descriptor) {}

// The descriptor is not set here; AddSubSection looks it up afterwards through the parent's
// descriptor.
CQZGParmsSection::CQZGParmsSection(CQZGParmsStream* stream, Stringic const& name,
                                   CQZGParmsSection* parent)
    : m_pStream(stream), m_strName(name), m_pParent(parent) {}

// Each subsection deletes its own subtree in turn. The index holds plain pointers to the same
// subsections, so it has nothing to free.
CQZGParmsSection::~CQZGParmsSection() {
    for (CQZGParmsSection* section : m_SubSections)
        delete section;
    for (CQZGParmValue* value : m_Values)
        delete value;
}

Stringic CQZGParmsSection::GetDescriptorSectionName() const {
    return m_pDescriptor != nullptr ? m_pDescriptor->GetSectionName() : Stringic();
}

Stringic CQZGParmsSection::GetFileName() const {
    return m_pStream != nullptr ? Stringic(m_pStream->GetName()) : Stringic();
}

// Indexes count from 1; 0 and anything beyond the count give a null pointer.
CQZGParmsSection* CQZGParmsSection::GetSubSection(unsigned long index) const {
    if (index == 0 || index > m_SubSections.size())
        return nullptr;
    return m_SubSections[index - 1];
}

// The folding has to agree with the strcasecmp in SlotOf, because two names that compare equal but
// hash differently would be held as two sections. A null string hashes like an empty one.
uint64_t CQZGParmsSection::FoldedHash(MuscleString const& name) {
    // FNV-1a over the folded bytes, then mixed: linear probing wants the low
    // bits of the hash to spread as well as its high ones.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char const* at = name.Cstr() != nullptr ? name.Cstr() : ""; *at != '\0'; ++at) {
        hash ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(*at)));
        hash *= 0x100000001b3ull;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return hash;
}

// Returns the slot that holds the name or, failing that, the first empty slot on its path, which
// is where it would be entered; callers tell the two apart by the section pointer. The index must
// not be empty, its size must be a power of two for the mask to work, and one slot must be free or
// the loop would not end. ReserveIndexSlot keeps all three true.
size_t CQZGParmsSection::SlotOf(MuscleString const& name, uint64_t hash) const {
    size_t const mask = m_Index.size() - 1;
    char const* const wanted = name.Cstr() != nullptr ? name.Cstr() : "";
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        IndexSlot const& slot = m_Index[at];
        // Equal folded names are exactly the names that compare equal.
        if (slot.section == nullptr ||
            (slot.hash == hash && ::strcasecmp(slot.section->m_strName.Cstr(), wanted) == 0))
            return at;
    }
}

// Keeps the index at most half full. With 16 slots the eighth name still fits, as 8 * 2 = 16; the
// ninth needs 18 and doubles the table to 32. Growth moves every entry, so references to slots
// must be taken after this call.
void CQZGParmsSection::ReserveIndexSlot() {
    if ((m_nIndexed + 1) * 2 <= m_Index.size())
        return;
    std::vector<IndexSlot> old(std::max<size_t>(16, m_Index.size() * 2));
    old.swap(m_Index);
    size_t const mask = m_Index.size() - 1;
    for (IndexSlot const& slot : old) {
        if (slot.section == nullptr)
            continue;
        // The mask has changed, so each entry is placed anew from its stored hash. The entries all
        // have different names, so looking for an empty slot is enough.
        size_t at = slot.hash & mask;
        while (m_Index[at].section != nullptr)
            at = (at + 1) & mask;
        m_Index[at] = slot;
    }
}

// Just emptying the slot would break lookups, which stop at the first gap. If two names both start
// at slot 5 and lie in 5 and 6, freeing 5 moves the second one down; otherwise a search for it
// would end at the empty slot 5.
void CQZGParmsSection::FreeIndexSlot(size_t at) {
    size_t const mask = m_Index.size() - 1;
    m_Index[at] = IndexSlot();
    --m_nIndexed;
    // A slot probed past the freed one moves into it unless its own start
    // lies cyclically after the freed slot, up to the slot itself.
    for (size_t next = (at + 1) & mask; m_Index[next].section != nullptr;
         next = (next + 1) & mask) {
        size_t const home = m_Index[next].hash & mask;
        // The second form covers a run that wraps round the end. With 16 slots, a gap at 15 and an
        // entry in slot 0, the entry stays if it starts at 0 but moves if it starts at 15.
        bool const stays = at <= next ? (at < home && home <= next) : (at < home || home <= next);
        if (stays)
            continue;
        m_Index[at] = m_Index[next];
        m_Index[next] = IndexSlot();
        at = next;
    }
}

CQZGParmsSection* CQZGParmsSection::FindSubSection(Stringic const& name) const {
    if (m_Index.empty())
        return nullptr;
    return m_Index[SlotOf(name, FoldedHash(name))].section;
}

// Renaming can give two subsections the same name. The index then answers with the one listed
// earlier, whichever was entered first.
void CQZGParmsSection::IndexSubSection(CQZGParmsSection* section) {
    ReserveIndexSlot();
    uint64_t const hash = FoldedHash(section->m_strName);
    IndexSlot& slot = m_Index[SlotOf(section->m_strName, hash)];
    if (slot.section == nullptr) {
        slot = {hash, section};
        ++m_nIndexed;
    } else if (section->m_nPosition < slot.section->m_nPosition) {
        slot.section = section;
    }
}

void CQZGParmsSection::UnindexSubSection(CQZGParmsSection* section, Stringic const& name) {
    if (m_Index.empty())
        return;
    size_t const at = SlotOf(name, FoldedHash(name));
    // Another subsection of the same name answers for it, so the index holds nothing of this one.
    if (m_Index[at].section != section)
        return;
    // A rename away from a name: the next section that holds it, if any,
    // answers it now (renames are rare, so the walk is).
    for (CQZGParmsSection* other : m_SubSections) {
        if (other != section && other->m_strName == name) {
            // The stored hash stays valid because the names are equal. The walk follows the list
            // order, so the earliest remaining holder takes over, as in IndexSubSection.
            m_Index[at].section = other;
            return;
        }
    }
    FreeIndexSlot(at);
}

CQZGParmsSection* CQZGParmsSection::AddSubSection(Stringic const& name) {
    // Room first, so that nothing below fails once the section is listed.
    ReserveIndexSlot();
    uint64_t const hash = FoldedHash(name);
    IndexSlot& slot = m_Index[SlotOf(name, hash)];
    if (slot.section != nullptr)
        CQZGParmsException::RaiseWithText(
            typeid(CQZGParmsSection*).name(), kSourceFile, __LINE__, 37, 40,
            static_cast<int>(CQZGLastSysError::GetErrorNumber()),
            {GetFileName().Cstr(), std::to_string(m_nStartLineNumber), name.Cstr()});
    auto section = std::make_unique<CQZGParmsSection>(m_pStream, name, this);
    if (m_pDescriptor != nullptr)
        section->m_pDescriptor = m_pDescriptor->FindSectionDescriptor(name);
    section->m_nPosition = static_cast<unsigned long>(m_SubSections.size());
    // Until the release below, the unique_ptr still owns the section, so a failing push_back
    // neither leaks it nor leaves it listed. The slot reference stays valid, since only the list
    // grows here, not the index.
    m_SubSections.push_back(section.get());
    slot = {hash, section.get()};
    ++m_nIndexed;
    return section.release();
}

void CQZGParmsSection::SetStartLine(MuscleString const& text, unsigned long lineNumber) {
    m_strStartLine = text;
    m_nStartLineNumber = lineNumber;
}

void CQZGParmsSection::SetEndLine(MuscleString const& text, unsigned long lineNumber) {
    m_strEndLine = text;
    m_nEndLineNumber = lineNumber;
}

void CQZGParmsSection::SetNames(MuscleString const& name, MuscleString const& headerExtra) {
    Stringic const renamed(name);
    if (m_pParent != nullptr && !(renamed == m_strName)) {
        // This has to come before the new name is stored, because SlotOf compares against the
        // names held in the sections themselves. Entering again has to come after it, as it hashes
        // the stored name.
        m_pParent->UnindexSubSection(this, m_strName);
        m_strName = renamed;
        m_pParent->IndexSubSection(this);
    }
    // Also reached when only the case of letters differs: the spelling changes, while the hash and
    // the slot stay right.
    m_strName = name;
    m_strHeaderExtra = headerExtra;
    // The new name may fit another descriptor or none; in the latter case the pointer becomes null
    // and ValidateTree raises code 36. Values already present keep the attributes they were
    // created with.
    if (m_pParent != nullptr && m_pParent->m_pDescriptor != nullptr)
        m_pDescriptor = m_pParent->m_pDescriptor->FindSectionDescriptor(m_strName);
}

CQZGParmValue* CQZGParmsSection::GetValue(unsigned long index) const {
    if (index == 0 || index > m_Values.size())
        return nullptr;
    return m_Values[index - 1];
}

CQZGParmValue* CQZGParmsSection::FindValue(MuscleString const& name) const {
    unsigned long position = 0;
    return FindValue(name, position);
}

// Gives the first match, and its position counts from 0, as RemoveValueAt expects, whereas
// GetValue counts from 1. When nothing matches, position is left unchanged.
CQZGParmValue* CQZGParmsSection::FindValue(MuscleString const& name,
                                           unsigned long& position) const {
    Stringic const wanted(name);
    for (unsigned long i = 0; i < m_Values.size(); ++i) {
        if (m_Values[i]->GetName() == wanted) {
            position = i;
            return m_Values[i];
        }
    }
    return nullptr;
}

// The attribute's type picks the value class. An undeclared name still gets a string value, with a
// null attribute, and is judged only in Validate. Names are not checked for duplicates, and an
// unknown attribute type adds nothing and returns null.
CQZGParmValue* CQZGParmsSection::AddValue(Stringic const& name) {
    CQZGParmAttribute const* attribute =
        m_pDescriptor != nullptr ? m_pDescriptor->FindAttribute(name) : nullptr;
    std::unique_ptr<CQZGParmValue> value;
    if (attribute == nullptr) {
        value = std::make_unique<CQZGParmStringValue>(m_pStream, name, nullptr);
    } else {
        switch (attribute->GetType()) {
            case CQZGParmAttribute::kString:
                value = std::make_unique<CQZGParmStringValue>(m_pStream, name, attribute);
                break;
            case CQZGParmAttribute::kIP:
                value = std::make_unique<CQZGParmIPValue>(m_pStream, name, attribute);
                break;
            case CQZGParmAttribute::kChoice:
                value = std::make_unique<CQZGParmChoiceValue>(m_pStream, name, attribute);
                break;
            case CQZGParmAttribute::kYesNo:
                value = std::make_unique<CQZGParmYesNoValue>(m_pStream, name, attribute);
                break;
            case CQZGParmAttribute::kNumeric:
                value = std::make_unique<CQZGParmNumericValue>(m_pStream, name, attribute);
                break;
            default:
                return nullptr;
        }
    }
    m_Values.push_back(value.get());
    return value.release();
}

// Comment and blank lines share the list with the parameters, so their place among them is kept.
CQZGParmValue* CQZGParmsSection::AddRawLine(Stringic const& name) {
    auto value = std::make_unique<CQZGParmStringValue>(m_pStream, name, nullptr);
    value->SetRawLine(true);
    m_Values.push_back(value.get());
    return value.release();
}

// Pointers to the removed value become invalid and later positions drop by one, so a loop that
// removes several has to allow for the shift.
void CQZGParmsSection::RemoveValueAt(unsigned long position) {
    if (position >= m_Values.size())
        return;
    delete m_Values[position];
    m_Values.erase(m_Values.begin() + static_cast<long>(position));
}

// Checks the section's own values first, then its subsections in depth. A non-zero result does not
// stop the walk, and the last one seen is returned; an exception ends it at once, leaving the
// remaining values unvalidated.
long CQZGParmsSection::ValidateTree() {
    if (m_pDescriptor == nullptr)
        CQZGParmsException::Raise(
            typeid(CQZGParmsSection*).name(), kSourceFile, __LINE__, 36, 0,
            {GetFileName().Cstr(), std::to_string(m_nStartLineNumber), m_strName.Cstr()});
    long result = 0;
    for (CQZGParmValue* value : m_Values) {
        long const r = value->Validate();
        if (r != 0)
            result = r;
    }
    for (CQZGParmsSection* section : m_SubSections) {
        long const r = section->ValidateTree();
        if (r != 0)
            result = r;
    }
    return result;
}
