/*
 * Holds the process's one pointer to the settings source and falls back to a source that trusts
 * nothing while it is null. The shell check takes the configured paths from that source and
 * compares the given device and inode with the files remembered in ShellFiles. A miss or a changed
 * list makes it stat the paths again.
 */
#include "Keyward/KWDAuthSettings.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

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

// The trusted shells' files as last looked up, for the list they came from.
struct ShellFiles {
    std::mutex lock;
    std::set<std::string> paths;
    std::vector<std::pair<uint64_t, uint64_t>> files;  // device, inode
};

ShellFiles& Kept() {
    // Never deleted, so threads still running at exit can use it.
    static ShellFiles* const kept = new ShellFiles();
    return *kept;
}

bool Holds(ShellFiles const& kept, uint64_t device, uint64_t inode) {
    for (auto const& [keptDevice, keptInode] : kept.files)
        if (keptDevice == device && keptInode == inode)
            return true;
    return false;
}

}  // namespace

IKWDAuthSettings::~IKWDAuthSettings() = default;

void KWDSetAuthSettings(IKWDAuthSettings* settings) {
    g_settings.store(settings);
}

IKWDAuthSettings& KWDGetAuthSettings() {
    IKWDAuthSettings* settings = g_settings.load();
    return settings != nullptr ? *settings : g_none;
}

bool KWDIsTrustedShellFile(uint64_t device, uint64_t inode) {
    std::set<std::string> const paths = KWDGetAuthSettings().GetTrustedCliShells();
    ShellFiles& kept = Kept();
    std::lock_guard<std::mutex> hold(kept.lock);
    // A remembered file counts only while the list is unchanged, so a shell dropped from the
    // settings stops matching at the next call.
    if (kept.paths == paths && Holds(kept, device, inode))
        return true;
    kept.paths = paths;
    kept.files.clear();
    for (std::string const& path : paths) {
        // stat follows links, so a link's target is what is recorded; relative paths, failed
        // look-ups and anything but regular files add nothing.
        struct stat status {};
        if (!path.empty() && path[0] == '/' && ::stat(path.c_str(), &status) == 0 &&
            S_ISREG(status.st_mode))
            kept.files.emplace_back(static_cast<uint64_t>(status.st_dev),
                                    static_cast<uint64_t>(status.st_ino));
    }
    return Holds(kept, device, inode);
}
