/*
 * Makes a uniquely named folder under /tmp, writes and reads small files in it, and removes it
 * with its contents on destruction. If the folder cannot be made, the path stays empty and nothing
 * is removed.
 */
#include "xtempfolder.h"

#include <ftw.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

}  // namespace

XTempFolder::XTempFolder(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

XTempFolder::~XTempFolder() {
    if (!path_.empty()) {
        // Contents go before their folder, as remove() fails on a full one; links are not
        // followed.
        nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

bool XTempFolder::Write(const std::string& name, const std::string& content) const {
    FILE* f = fopen((*this / name).c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    const bool written = fwrite(content.data(), 1, content.size(), f) == content.size();
    // Closing flushes buffered data, so its failure counts too.
    return fclose(f) == 0 && written;
}

std::string XTempFolder::Read(const std::string& name) const {
    FILE* f = fopen((*this / name).c_str(), "r");
    if (f == nullptr) {
        return "<missing>";
    }
    std::string content;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        content.append(buffer, n);
    }
    fclose(f);
    return content;
}
