/*
 * Maps an object's type number to the mapper instance that serves it, fetched through that
 * mapper's GetInstance on each call.
 */
#include "QZProviderEngine/QZEngineOMDataMapper.h"

#include "QZProviderEngine/CKWDDataMapperConfigurationFile.h"
#include "QZProviderEngine/CKWDDataMapperGlobalProviderData.h"
#include "QZProviderEngine/CKWDOMGlobalProviderData.h"
#include "QZProviderEngine/CKWDOMObjectConfigurationFile.h"

CQZDataMapper* QZEngineOMDataMapper::GetDataMapper(int type) {
    switch (type) {
        case CKWDOMObjectConfigurationFile::Type:
            return CKWDDataMapperConfigurationFile::GetInstance();
        case CKWDOMGlobalProviderData::Type:
            return CKWDDataMapperGlobalProviderData::GetInstance();
        // A type other than these two gives a null pointer, which the caller must test for.
        default:
            return nullptr;
    }
}
