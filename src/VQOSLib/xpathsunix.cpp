#include "VQOSLib/xpathsunix.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <cstring>

namespace {

constexpr size_t kMaxNameLength = 250;

bool IsName(const char* name, const char* forbidden) {
    if (name == nullptr) {
        return false;
    }
    const size_t length = strlen(name);
    if (length == 0 || length > kMaxNameLength || name[length - 1] == ' ') {
        return false;
    }
    return strchr(name, '\\') == nullptr && strpbrk(name, forbidden) == nullptr;
}

}  // namespace

bool XStandartizePrefixName(char* path) {
    if (path == nullptr) {
        return false;
    }
    const size_t length = strlen(path);
    if (length > 0 && path[length - 1] != '/') {
        if (length + 1 >= XPATH_BUFFER_SIZE) {
            return false;
        }
        path[length] = '/';
        path[length + 1] = '\0';
    }
    struct stat status;
    return length > 0 && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool XIsFileName(const char* name) {
    return IsName(name, "/:*?<>|.~");
}

bool XIsFolderName(const char* name) {
    return IsName(name, "/:*?<>|~");
}

bool XPathMatchSpec(const char* name, const char* pattern) {
    if (name == nullptr || pattern == nullptr) {
        return false;
    }
    return fnmatch(pattern, name, FNM_CASEFOLD) == 0;
}

bool XPathRemoveFileSpec(char* path) {
    char* slash = path == nullptr ? nullptr : strrchr(path, '/');
    if (slash == nullptr) {
        return false;
    }
    *slash = '\0';
    return true;
}

void XPathRemoveExtension(char* path) {
    char* dot = path == nullptr ? nullptr : strrchr(path, '.');
    if (dot != nullptr) {
        *dot = '\0';
    }
}

bool XPathRenameExtension(char* path, const char* extension) {
    if (path == nullptr || extension == nullptr) {
        return false;
    }
    char* dot = strrchr(path, '.');
    const size_t keep = dot != nullptr ? static_cast<size_t>(dot - path) : strlen(path);
    const size_t added = strlen(extension);
    if (keep + added >= XPATH_BUFFER_SIZE) {
        return false;
    }
    memmove(path + keep, extension, added + 1);
    return true;
}

const char* XPathFindExtension(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    const char* slash = strrchr(path, '/');
    const char* dot = strrchr(slash != nullptr ? slash : path, '.');
    return dot != nullptr ? dot : path + strlen(path);
}

char* XPathFindExtension(char* path) {
    return const_cast<char*>(XPathFindExtension(static_cast<const char*>(path)));
}

const char* XPathFindFileName(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    const char* slash = strrchr(path, '/');
    return slash != nullptr && slash[1] != '\0' ? slash + 1 : path;
}

char* XPathFindFileName(char* path) {
    return const_cast<char*>(XPathFindFileName(static_cast<const char*>(path)));
}

bool XPathStripToRoot(char* path) {
    if (path == nullptr) {
        return false;
    }
    path[0] = '/';
    path[1] = '\0';
    return true;
}
