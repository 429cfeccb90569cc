#include "Keyward/CKWDOMDataMapper.h"

#include "Keyward/CKWDDataMapperApp.h"
#include "Keyward/CKWDDataMapperAppPassConnection.h"
#include "Keyward/CKWDDataMapperPass.h"
#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/CKWDOMObjectAppPassConnection.h"
#include "Keyward/CKWDOMObjectPass.h"

CQZDataMapper* CKWDOMDataMapper::GetDataMapper(int type) {
    switch (type) {
        case CKWDOMObjectApp::Type:
            return CKWDDataMapperApp::GetInstance();
        case CKWDOMObjectPass::Type:
            return CKWDDataMapperPass::GetInstance();
        case CKWDOMObjectAppPassConnection::Type:
            return CKWDDataMapperAppPassConnection::GetInstance();
        default:
            return nullptr;
    }
}
