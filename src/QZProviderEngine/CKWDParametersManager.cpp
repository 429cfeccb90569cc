#include "QZProviderEngine/CKWDParametersManager.h"

#include <mutex>

namespace {

std::mutex g_creation;
CKWDParametersManager* g_instance = nullptr;

}  // namespace

CKWDParametersManager* CKWDParametersManager::GetInstance() {
    std::lock_guard<std::mutex> hold(g_creation);
    if (g_instance == nullptr)
        g_instance = new CKWDParametersManager();
    return g_instance;
}
