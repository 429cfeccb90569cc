/*
 * Supplies the loader interface's defaults, among them an empty cross-check, and the
 * find-or-create lookup through which loaders fill one descriptor per section.
 */
#include "QZProviderEngine/QZConfLoaderBase.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"

QZConfLoaderBase::~QZConfLoaderBase() = default;

void QZConfLoaderBase::CheckParameters(CQZGParmsStream*) {}

CQZGParmsDescriptor* QZConfLoaderBase::GetSectionDescriptor(Stringic const& section,
                                                            SectionDescriptorMap& sections) {
    auto const found = sections.find(section);
    // A loader asking for MAIN after another asked for Main gets that first descriptor, first
    // spelling included.
    if (found != sections.end())
        return found->second;
    auto* const descriptor = new CQZGParmsDescriptor(section, section, 1);
    sections.emplace(section, descriptor);
    return descriptor;
}
