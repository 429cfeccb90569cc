/*
 * Turns backslash paths into entries of the section tree and reads, edits, validates and completes
 * that tree. Getters and edits by path meet in ResolvePath, which walks the sections from the root
 * and tells its caller where the search ended. Reads report trouble by return code, while edits
 * and checks raise exceptions, and an edit that fails is first undone. CheckValid walks the
 * descriptor tree and the section tree side by side, first to find what is missing and then to add
 * defaults, so a descriptor has to be set before the tree is loaded and checked.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"

#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmVals.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsSection.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream";

// The typed getters share one shape: find the value, make sure it is of the
// getter's class, ask it.
template <typename Value, typename Out>
long GetTyped(CQZGParmValue const* value, unsigned long index, Out& out,
              long (Value::*getter)(unsigned long, Out&) const) {
    // The null test comes first so that a missing parameter (-8) stays distinct from one of
    // another class (-4).
    if (value == nullptr)
        return -8;
    auto const* typed = dynamic_cast<Value const*>(value);
    if (typed == nullptr)
        return -4;
    return (typed->*getter)(index, out);
}

}  // namespace

// Members are initialised in declaration order, so the root is built while m_strLogicalName and
// m_pDescriptor are not yet set: the section's constructor may keep the stream pointer but must
// not read those members. The root has no descriptor until SetDescriptor gives it one.
CQZGParmsStream::CQZGParmsStream(MuscleString const& logicalName, MuscleString const& separators,
                                 bool nestedSections, bool strict)
    : m_bNestedSections(nestedSections),
      m_bStrict(strict),
      m_strSeparators(separators),
      m_pRootSection(new CQZGParmsSection(this, nullptr)),
      m_strLogicalName(logicalName) {}

CQZGParmsStream::~CQZGParmsStream() {
    delete m_pRootSection;
}

void CQZGParmsStream::SetDescriptor(CQZGParmsDescriptor* descriptor) {
    m_pDescriptor = descriptor;
    // Only the root is bound here; sub-sections already in the tree keep the descriptor they got
    // when they were added.
    if (m_pRootSection != nullptr)
        m_pRootSection->SetDescriptor(descriptor);
}

void CQZGParmsStream::ClearSections() {
    CQZGParmsDescriptor* const descriptor =
        m_pRootSection != nullptr ? m_pRootSection->GetDescriptor() : m_pDescriptor;
    // The new root is built before the old one is deleted, so an exception during construction
    // leaves the old tree in place. Section and value pointers taken earlier dangle afterwards.
    auto* fresh = new CQZGParmsSection(this, descriptor);
    delete m_pRootSection;
    m_pRootSection = fresh;
}

CQZGParmValue* CQZGParmsStream::FindValue(MuscleString const& path) const {
    CQZGParmsSection* section = nullptr;
    Stringic name;
    unsigned long position = 0;
    return ResolvePath(path, section, name, position);
}

// Each round cuts out the element between the backslash at p and the next one at q. For
// "\Outer\Name" (length 11), p=0 and q=6 give "Outer", a section to enter; then p=6 finds no
// further backslash, so q=11 gives "Name", the parameter to look up there.
CQZGParmValue* CQZGParmsStream::ResolvePath(Stringic const& path, CQZGParmsSection*& section,
                                            Stringic& name, unsigned long& position) const {
    section = nullptr;
    position = 0;
    unsigned const length = path.Length();
    // The length is tested before path[0] is read, so an empty path is never indexed. On this
    // return `name` is left as the caller passed it.
    if (m_pRootSection == nullptr || length < 2 || path[0] != '\\')
        return nullptr;
    CQZGParmsSection* current = m_pRootSection;
    unsigned p = 0;
    for (;;) {
        int const next = path.IndexOf('\\', p + 1);
        unsigned const q = next < 0 ? length : static_cast<unsigned>(next);
        if (q == p + 1)
            return nullptr;  // an empty element: a doubled or trailing backslash
        Stringic const element(path, p + 1, q);
        if (q != length) {
            current = current->FindSubSection(element);
            if (current == nullptr)
                return nullptr;
            p = q;
            continue;
        }
        // Both are set before the look-up, so a caller that gets null still learns where the
        // parameter could be created; SetValue relies on this.
        section = current;
        name = element;
        return current->FindValue(element, position);
    }
}

long CQZGParmsStream::GetStringValue(MuscleString const& path, unsigned long index,
                                     Stringic& out) const {
    CQZGParmValue const* value = FindValue(path);
    if (value == nullptr)
        return -8;
    return value->GetStringValue(index, out);
}

long CQZGParmsStream::GetStringValue(MuscleString const& path, Stringic& out) const {
    return GetStringValue(path, 1, out);
}

long CQZGParmsStream::GetStringValue(MuscleString const& path, MuscleString& out) const {
    Stringic text;
    long const result = GetStringValue(path, 1, text);
    // With -8 or -4 the caller's text is left as it was.
    if (result == 0 || result == -16)
        out = text;
    CQZGParmValue::WipeText(text);  // a credential file's value
    return result;
}

long CQZGParmsStream::GetNumericValue(MuscleString const& path, unsigned long index,
                                      int64_t& out) const {
    // The member pointer settles both the value class that GetTyped demands and the type of `out`.
    return GetTyped(FindValue(path), index, out, &CQZGParmNumericValue::GetNumericValue);
}

long CQZGParmsStream::GetNumericValue(MuscleString const& path, int64_t& out) const {
    return GetNumericValue(path, 1, out);
}

long CQZGParmsStream::GetIPValue(MuscleString const& path, unsigned long index, CQZGIP& out) const {
    return GetTyped(FindValue(path), index, out, &CQZGParmIPValue::GetIPValue);
}

long CQZGParmsStream::GetIPValue(MuscleString const& path, CQZGIP& out) const {
    return GetIPValue(path, 1, out);
}

long CQZGParmsStream::GetYesNoValue(MuscleString const& path, unsigned long index,
                                    bool& out) const {
    return GetTyped(FindValue(path), index, out, &CQZGParmYesNoValue::GetYesNoValue);
}

long CQZGParmsStream::GetYesNoValue(MuscleString const& path, bool& out) const {
    return GetYesNoValue(path, 1, out);
}

void CQZGParmsStream::SetValue(MuscleString const& path, unsigned long index, Stringic const& text,
                               bool create) {
    char const* const cls = typeid(CQZGParmsStream const*).name();
    CQZGParmsSection* section = nullptr;
    Stringic name;
    unsigned long position = 0;
    CQZGParmValue* value = ResolvePath(path, section, name, position);

    if (value != nullptr) {
        // An existing parameter can only have a text replaced, not appended: with two texts held,
        // 1 and 2 are accepted and 3 is refused.
        if (index == 0 || index > value->GetValuesCount())
            CQZGParmsException::Raise(cls, kSourceFile, __LINE__, 53, 0, {});
        // The edit is committed only when the new text passes: a refused text
        // must not stay behind, since a value that is not valid is not saved.
        CQZGParmValue::Snapshot const before = value->TakeSnapshot();
        long result = 0;
        // A refusal can arrive as an exception or as a non-zero result, and both must restore the
        // snapshot. The exception goes on unchanged, keeping the value's own code; the result
        // becomes code 53.
        try {
            result = value->SetStringValue(index, text);
        } catch (...) {
            value->Restore(before);
            throw;
        }
        if (result != 0) {
            value->Restore(before);
            CQZGParmsException::Raise(cls, kSourceFile, __LINE__, 53, 0, {});
        }
        return;
    }

    if (!create)
        CQZGParmsException::Raise(cls, kSourceFile, __LINE__, 51, 0,
                                  {path.Cstr(), m_FileName.Cstr()});
    // ResolvePath leaves `section` null for a malformed path as well as for a missing section.
    // Sections are not created here, only the last element.
    if (section == nullptr || name.Length() == 0)
        CQZGParmsException::Raise(cls, kSourceFile, __LINE__, 52, 0,
                                  {path.Cstr(), m_FileName.Cstr()});
    CQZGParmValue* created = section->AddValue(name);
    if (created == nullptr)
        CQZGParmsException::Raise(cls, kSourceFile, __LINE__, 53, 0, {});
    // AddValue appends, so the new entry is the last one: with 4 entries after the addition it
    // stands at position 3. Removal goes by position because the entry must leave whether or not
    // its text was accepted.
    unsigned long const createdAt = section->GetValuesCount() - 1;
    long result = 0;
    try {
        created->AddStringValue(text);
        result = created->Validate();
    } catch (...) {
        section->RemoveValueAt(createdAt);
        throw;
    }
    if (result != 0) {
        section->RemoveValueAt(createdAt);
        CQZGParmsException::Raise(cls, kSourceFile, __LINE__, 53, 0, {});
    }
}

void CQZGParmsStream::SetValue(MuscleString const& path, unsigned long index, char const* text,
                               bool create) {
    // The copy of a credential file's value is wiped however the edit ends.
    struct WipedText {
        Stringic text;
        // A destructor may modify the members of a const object, which lets `copy` be const and
        // still be wiped.
        ~WipedText() { CQZGParmValue::WipeText(text); }
    } const copy{Stringic(text != nullptr ? text : "")};
    SetValue(path, index, copy.text, create);
}

void CQZGParmsStream::SetYesNoValue(MuscleString const& path, unsigned long index, bool value,
                                    bool create) {
    // Unlike GetYesNoValue, no class is checked: a parameter of another type is offered the text
    // too, and its own validation decides.
    SetValue(path, index, value ? CQZGParmYesNoValue::YesValue : CQZGParmYesNoValue::NoValue,
             create);
}

long CQZGParmsStream::RemoveValue(Stringic const& path) {
    CQZGParmsSection* section = nullptr;
    Stringic name;
    unsigned long position = 0;
    if (ResolvePath(path, section, name, position) == nullptr)
        return -1;
    // `position` counts comment lines as well, as RemoveValueAt expects. If the name stands twice,
    // the second value becomes the one found from now on.
    section->RemoveValueAt(position);
    return 0;
}

long CQZGParmsStream::CheckValid() {
    // The checks run before FillDefaults, so they see the tree without the defaults this call is
    // about to add. CheckMandatory returns 0 or throws, so the result is in effect that of
    // ValidateTree: negative raises code 39, anything else is returned.
    long const treeResult = m_pRootSection->ValidateTree();
    long const mandatoryResult = CheckMandatory(m_pDescriptor, m_pRootSection);
    long const result = mandatoryResult != 0 ? mandatoryResult : treeResult;
    if (result < 0)
        CQZGParmsException::Raise(typeid(CQZGParmsStream*).name(), kSourceFile, __LINE__, 39, 0,
                                  {m_FileName.Cstr()});
    m_bValidated = true;
    FillDefaults(m_pDescriptor, m_pRootSection);
    return result;
}

long CQZGParmsStream::CheckMandatory(CQZGParmsDescriptor const* descriptor,
                                     CQZGParmsSection const* section) const {
    if (descriptor == nullptr)
        return 0;
    char const* const cls = typeid(CQZGParmsStream*).name();
    std::string const file = m_FileName.Cstr();
    // The counter stands at the last line read, so the message gives how far reading got, not the
    // place of the missing item.
    std::string const line = std::to_string(m_nLineCounter);
    if (descriptor->HasMandatoryParms() && section == nullptr)
        CQZGParmsException::Raise(cls, kSourceFile, __LINE__, 34, 0,
                                  {file, line, descriptor->GetSectionName().Cstr()});
    for (CQZGParmAttribute const* attribute : descriptor->GetAttributes()) {
        if (attribute->IsMandatory() &&
            (section == nullptr || section->FindValue(attribute->GetName()) == nullptr))
            CQZGParmsException::Raise(
                cls, kSourceFile, __LINE__, 35, 0,
                {file, line, descriptor->GetSectionName().Cstr(), attribute->GetName().Cstr()});
    }
    for (CQZGParmsDescriptor const* sub : descriptor->GetSectionDescriptors()) {
        // A missing section does not end the walk: its descriptors are still visited with a null
        // section, so a mandatory item nested below an absent section is reported too.
        CQZGParmsSection const* subSection =
            section != nullptr ? section->FindSubSection(sub->GetSectionName()) : nullptr;
        CheckMandatory(sub, subSection);
    }
    return 0;
}

void CQZGParmsStream::FillDefaults(CQZGParmsDescriptor const* descriptor,
                                   CQZGParmsSection* section) {
    if (descriptor == nullptr || section == nullptr)
        return;
    for (CQZGParmAttribute const* attribute : descriptor->GetAttributes()) {
        // Mandatory parameters have already been found present by CheckMandatory. Skipping names
        // that exist also makes a repeated CheckValid add nothing twice.
        if (attribute->IsMandatory() || !attribute->HasDefault() ||
            section->FindValue(attribute->GetName()) != nullptr)
            continue;
        CQZGParmValue* value = section->AddValue(attribute->GetName());
        // A value holding only its default is passed over by Save in the file stream, so getters
        // find it but its line is not written.
        if (value != nullptr)
            value->SetDefault();
    }
    for (CQZGParmsDescriptor const* sub : descriptor->GetSectionDescriptors()) {
        CQZGParmsSection* subSection = section->FindSubSection(sub->GetSectionName());
        // An absent section is created only when its descriptor has no mandatory parameters;
        // otherwise the null goes down and ends the recursion. The new section is then filled in
        // turn, so a path into it finds its defaults.
        if (subSection == nullptr && !sub->HasMandatoryParms())
            subSection = section->AddSubSection(sub->GetSectionName());
        FillDefaults(sub, subSection);
    }
}
