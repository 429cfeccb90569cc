#pragma once
// A configuration component: a unit of the daemon whose settings live as
// XML sections in files of the Vault. The derived component declares its
// sections (m_mapSections: section id to the element and schema taken from
// the file); the configuration manager gives each section its file
// (AddSectionFile) and, at every configuration management operation that
// reads files, hands the component the documents extracted for its sections
// (LoadConfigurationLocked) and calls its subscriber (InformSubscriber).
//
// Ownership: once registered, the component belongs to the configuration
// manager, which deletes it. The documents handed to LoadConfiguration stay
// valid only while that call runs; a component copies what it keeps.
// Threads: GetConfigurationLocked and LoadConfigurationLocked exclude each
// other (a recursive mutex); the maps have no lock of their own (set up
// before operations run, read under the manager's operation lock).
// Failure: a second file for one section is refused with the daemon's
// CKWDConfSectionFileAlreadySetException; exceptions of the derived
// operations and of the subscriber pass through, never leaving the mutex
// held.

#include <map>
#include <mutex>

#include "QZProviderEngine/CKWDConfFileSpec.h"

class CKWDComponentConfigurationBase {
public:
    using SubscriberCallback = void (*)(CKWDComponentConfigurationBase*);

    explicit CKWDComponentConfigurationBase(SubscriberCallback subscriber);
    virtual ~CKWDComponentConfigurationBase();
    CKWDComponentConfigurationBase(CKWDComponentConfigurationBase const&) = delete;
    CKWDComponentConfigurationBase& operator=(CKWDComponentConfigurationBase const&) = delete;

    virtual MuscleString const& GetComponentID() = 0;
    // The configuration built by the last load; its type is the component's.
    virtual void* GetConfiguration() = 0;
    // The documents of every section that has a file, by section id.
    virtual void LoadConfiguration(CKWDConfSectionDocuments const& documents) = 0;
    // Called once while the component is registered.
    virtual void OnRegister() = 0;

    void AddSectionFile(MuscleString const& sectionId, CKWDConfFileSpec const& file);
    void InformSubscriber();
    void* GetConfigurationLocked();
    void LoadConfigurationLocked(CKWDConfSectionDocuments const& documents);

    std::map<MuscleString, CKWDConfSectionDefinition> m_mapSections;
    std::map<MuscleString, CKWDConfFileSpec> m_mapSectionFiles;

private:
    SubscriberCallback m_pfnSubscriberCallback;
    std::recursive_mutex m_component;
};
