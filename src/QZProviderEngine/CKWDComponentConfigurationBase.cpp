/*
 * Holds what configuration components share: the record of which file each section lives in, the
 * subscriber call, and wrappers that run the derived load and read operations under one mutex.
 */
#include "QZProviderEngine/CKWDComponentConfigurationBase.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"

CKWDComponentConfigurationBase::CKWDComponentConfigurationBase(SubscriberCallback subscriber)
    : m_pfnSubscriberCallback(subscriber) {}

CKWDComponentConfigurationBase::~CKWDComponentConfigurationBase() = default;

void CKWDComponentConfigurationBase::AddSectionFile(MuscleString const& sectionId,
                                                    CKWDConfFileSpec const& file) {
    // Tested first because emplace would silently keep the old file and drop the new one.
    if (m_mapSectionFiles.count(sectionId) != 0)
        QZEngineRaise(QZEngineException::kSectionFileAlreadySet, "CKWDComponentConfigurationBase",
                      StFormatMsg("Section [id: %s] of component [id: %s] already has a file",
                                  sectionId.Cstr(), GetComponentID().Cstr()),
                      -1, __FILE__, __LINE__);
    m_mapSectionFiles.emplace(sectionId, file);
}

// Runs without taking m_component; a component built with a null callback is simply skipped.
void CKWDComponentConfigurationBase::InformSubscriber() {
    if (m_pfnSubscriberCallback != nullptr)
        m_pfnSubscriberCallback(this);
}

void* CKWDComponentConfigurationBase::GetConfigurationLocked() {
    // The mutex is recursive, so a derived GetConfiguration may itself call the locked operations.
    std::lock_guard<std::recursive_mutex> hold(m_component);
    return GetConfiguration();
}

void CKWDComponentConfigurationBase::LoadConfigurationLocked(
    CKWDConfSectionDocuments const& documents) {
    std::lock_guard<std::recursive_mutex> hold(m_component);
    LoadConfiguration(documents);
}
