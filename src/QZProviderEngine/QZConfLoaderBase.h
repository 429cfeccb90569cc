#pragma once
// The loader of one area's parameters (the engine's, the ZEL library's): it
// declares the area's sections and parameters into the descriptors that
// validate the parameter files, hands the merged, validated stream to its
// supplier, tells which parameters the local overrides file may not change,
// and prints the supplier's current values.
//
// The engine configuration manager owns the loaders (deleted through the
// virtual destructor) and calls them in registration order. Loaders keep no
// state between calls. A SectionDescriptorMap belongs to the call that
// builds a root descriptor; its descriptors are not owned by the map.
// Not synchronised: the manager serialises its calls.

#include <map>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGParmsDescriptor;
class CQZGParmsStream;

// Section name (compared without regard to case) to its descriptor.
using SectionDescriptorMap = std::map<Stringic, CQZGParmsDescriptor*>;
// Text lines in insertion order: listings and multi-valued parameters.
using StringList = std::vector<Stringic>;

class QZConfLoaderBase {
public:
    virtual ~QZConfLoaderBase();

    // Declares every section and parameter; with `relaxed` the otherwise
    // mandatory parameters are optional.
    virtual void DescribeParameters(bool relaxed, SectionDescriptorMap& sections) = 0;
    // Gives the validated stream to the supplier; its result.
    virtual bool DistributeParameters(bool startUp, CQZGParmsStream* stream) = 0;
    virtual bool IsLocalOverrideRejected(Stringic const& section, Stringic const& name) = 0;
    virtual void PrintParameters(StringList& lines) = 0;
    // The checks across the area's parameters of a stream that loaded and
    // validated, raising what the distribution raises for them (the engine's
    // cache keys: 048E); none by default.
    virtual void CheckParameters(CQZGParmsStream* stream);

    // The descriptor of `section` in the map (looked up without regard to
    // case), created (kind 1, matched by the section's name) and stored when
    // there is none, so that loaders declaring one section share it.
    CQZGParmsDescriptor* GetSectionDescriptor(Stringic const& section,
                                              SectionDescriptorMap& sections);
};
