#include "Keyward/KWDAuthSettings.h"

#include <atomic>

namespace {

class CKWDNoAuthSettings : public IKWDAuthSettings {
public:
    std::set<std::string> GetTrustedCliShells() override { return {}; }
    bool IsTrustedCliWrappersEmpty() override { return true; }
    bool IsTrustedCliWrapper(Stringic const&) override { return false; }
    std::list<Stringic> GetHostsList() override { return {}; }
};

CKWDNoAuthSettings g_none;
std::atomic<IKWDAuthSettings*> g_settings{nullptr};

}  // namespace

IKWDAuthSettings::~IKWDAuthSettings() = default;

void KWDSetAuthSettings(IKWDAuthSettings* settings) {
    g_settings.store(settings);
}

IKWDAuthSettings& KWDGetAuthSettings() {
    IKWDAuthSettings* settings = g_settings.load();
    return settings != nullptr ? *settings : g_none;
}
