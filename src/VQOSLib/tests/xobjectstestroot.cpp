/*
 * Starts the layer on the first call, under a fresh temporary folder, and returns that same root
 * to later callers; an exit handler ends the layer again.
 */
#include "xobjectstestroot.h"

#include "VQOSLib/xobjectsunix.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace {

std::string g_root;

void endLayer() {
    // Must come before rmdir, which removes only an empty folder.
    XCleanupVQOSLib();
    if (!g_root.empty())
        rmdir(g_root.c_str());
}

}  // namespace

const std::string& XObjectsTestRoot() {
    // A static initializer runs once, even with several threads calling.
    static const bool started = [] {
        char folder[] = "/tmp/vqoslib-objects-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            abort();
        g_root = folder;
        XVQOSLibProperties properties{};
        snprintf(properties.rootPath, sizeof properties.rootPath, "%s/", folder);
        XInitVQOSLib(XINIT_NO_SIGNAL_HANDLING, nullptr, &properties);
        atexit(endLayer);
        return true;
    }();
    (void)started;
    static const std::string withSlash = g_root + "/";
    return withSlash;
}
