#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsSection.h"

#include <cctype>
#include <memory>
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

CQZGParmsSection::CQZGParmsSection(CQZGParmsStream* stream, Stringic const& name,
                                   CQZGParmsSection* parent)
    : m_pStream(stream), m_strName(name), m_pParent(parent) {}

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

CQZGParmsSection* CQZGParmsSection::GetSubSection(unsigned long index) const {
    if (index == 0 || index > m_SubSections.size())
        return nullptr;
    return m_SubSections[index - 1];
}

std::string CQZGParmsSection::FoldedName(MuscleString const& name) {
    std::string folded(name.Cstr() != nullptr ? name.Cstr() : "");
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

CQZGParmsSection* CQZGParmsSection::FindSubSection(Stringic const& name) const {
    // Equal folded names are exactly the names that compare equal.
    auto const found = m_Index.find(FoldedName(name));
    return found != m_Index.end() ? found->second : nullptr;
}

void CQZGParmsSection::IndexSubSection(CQZGParmsSection* section) {
    auto const [at, added] = m_Index.try_emplace(FoldedName(section->m_strName), section);
    if (!added && section->m_nPosition < at->second->m_nPosition)
        at->second = section;
}

void CQZGParmsSection::UnindexSubSection(CQZGParmsSection* section, Stringic const& name) {
    auto const found = m_Index.find(FoldedName(name));
    if (found == m_Index.end() || found->second != section)
        return;
    // A rename away from a name: the next section that holds it, if any,
    // answers it now (renames are rare, so the walk is).
    for (CQZGParmsSection* other : m_SubSections) {
        if (other != section && other->m_strName == name) {
            found->second = other;
            return;
        }
    }
    m_Index.erase(found);
}

CQZGParmsSection* CQZGParmsSection::AddSubSection(Stringic const& name) {
    // One look-up: the index entry is made for the new name, or names the
    // sub-section that has it already.
    auto const [at, added] = m_Index.try_emplace(FoldedName(name), nullptr);
    if (!added)
        CQZGParmsException::RaiseWithText(
            typeid(CQZGParmsSection*).name(), kSourceFile, __LINE__, 37, 40,
            static_cast<int>(CQZGLastSysError::GetErrorNumber()),
            {GetFileName().Cstr(), std::to_string(m_nStartLineNumber), name.Cstr()});
    try {
        auto section = std::make_unique<CQZGParmsSection>(m_pStream, name, this);
        if (m_pDescriptor != nullptr)
            section->m_pDescriptor = m_pDescriptor->FindSectionDescriptor(name);
        section->m_nPosition = static_cast<unsigned long>(m_SubSections.size());
        m_SubSections.push_back(section.get());
        at->second = section.get();
        return section.release();
    } catch (...) {
        m_Index.erase(at);
        throw;
    }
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
        m_pParent->UnindexSubSection(this, m_strName);
        m_strName = renamed;
        m_pParent->IndexSubSection(this);
    }
    m_strName = name;
    m_strHeaderExtra = headerExtra;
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

CQZGParmValue* CQZGParmsSection::AddRawLine(Stringic const& name) {
    auto value = std::make_unique<CQZGParmStringValue>(m_pStream, name, nullptr);
    value->SetRawLine(true);
    m_Values.push_back(value.get());
    return value.release();
}

void CQZGParmsSection::RemoveValueAt(unsigned long position) {
    if (position >= m_Values.size())
        return;
    delete m_Values[position];
    m_Values.erase(m_Values.begin() + static_cast<long>(position));
}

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
