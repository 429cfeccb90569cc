#include "VQOSLib/xenvunix.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr size_t kMaxPath = 4096;

void CopyBounded(char* buffer, size_t size, const char* text) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    const size_t length = strnlen(text, size - 1);
    memcpy(buffer, text, length);
    buffer[length] = '\0';
}

bool Exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

}  // namespace

int XEnvBlock2Arr(const char* block, XEnvArray* array) {
    if (block == nullptr || array == nullptr) {
        errno = EINVAL;
        return -1;
    }
    int32_t count = 0;
    for (const char* p = block; *p != '\0'; p += strlen(p) + 1) {
        ++count;
    }
    array->count = 0;
    array->array = static_cast<char**>(calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
    if (array->array == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    const char* p = block;
    for (int32_t i = 0; i < count; ++i, p += strlen(p) + 1) {
        char* copy = strdup(p);
        if (copy == nullptr) {
            errno = ENOMEM;
            return -1;  // the array ends here: the slot is still null
        }
        array->array[i] = copy;
        array->count = i + 1;
    }
    return 0;
}

int XEnvArr2Block(const XEnvArray* array, char** block) {
    if (array == nullptr || block == nullptr) {
        errno = EINVAL;
        return -1;
    }
    size_t total = 1;
    for (int32_t i = 0; i < array->count && array->array[i] != nullptr; ++i) {
        total += strlen(array->array[i]) + 1;
    }
    char* out = static_cast<char*>(malloc(total));
    if (out == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    char* p = out;
    for (int32_t i = 0; i < array->count && array->array[i] != nullptr; ++i) {
        const size_t length = strlen(array->array[i]) + 1;
        memcpy(p, array->array[i], length);
        p += length;
    }
    *p = '\0';
    *block = out;
    return 0;
}

void XFreeEnvArr(XEnvArray* array) {
    if (array == nullptr || array->array == nullptr) {
        return;
    }
    for (char** p = array->array; *p != nullptr; ++p) {
        free(*p);
    }
    free(array->array);
    array->array = nullptr;
    array->count = 0;
}

char* XGetEnvironmentStrings() {
    XEnvArray current{environ, 0};
    if (environ != nullptr) {
        while (environ[current.count] != nullptr) {
            ++current.count;
        }
    }
    char* block = nullptr;
    if (environ == nullptr) {
        block = static_cast<char*>(calloc(2, 1));
        return block;
    }
    return XEnvArr2Block(&current, &block) == 0 ? block : nullptr;
}

void XFreeEnvironmentStrings(char* block) {
    free(block);
}

int XGetEnvironmentVariable(const char* name, char* buffer, size_t size) {
    const char* value = name != nullptr ? getenv(name) : nullptr;
    if (value == nullptr) {
        return 0;
    }
    CopyBounded(buffer, size, value);
    return 1;
}

bool XSetEnvironmentVariable(const char* name, const char* value) {
    if (name == nullptr || name[0] == '\0' || strchr(name, '=') != nullptr || value == nullptr) {
        errno = EINVAL;
        return false;
    }
    return setenv(name, value, 1) == 0;
}

int XFindFileInMachinePath(const char* file, char* buffer, size_t size, unsigned flags,
                           int* found) {
    if (found != nullptr) {
        *found = 0;
    }
    if (file == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if ((flags & 1U) != 0 && Exists(file)) {
        char current[kMaxPath];
        if (getcwd(current, sizeof current) != nullptr) {
            CopyBounded(buffer, size, current);
            if (found != nullptr) {
                *found = 1;
            }
            return 0;
        }
    }
    const char* path = getenv("PATH");
    if (path == nullptr) {
        errno = ENOENT;
        return -1;
    }
    const std::string elements(path, strnlen(path, kMaxPath));
    size_t start = 0;
    while (start <= elements.size()) {
        size_t end = elements.find(':', start);
        if (end == std::string::npos) {
            end = elements.size();
        }
        const std::string folder = elements.substr(start, end - start);
        if (folder.size() > kMaxPath - 1) {
            errno = ENAMETOOLONG;
            return -1;
        }
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + file;
            if (candidate.size() < kMaxPath && Exists(candidate)) {
                CopyBounded(buffer, size, folder.c_str());
                if (found != nullptr) {
                    *found = 1;
                }
                return 0;
            }
        }
        start = end + 1;
    }
    return 0;
}

size_t XGetModuleFileName(void* /*unused*/, char* buffer, size_t size) {
    const char* value = getenv("_");
    if (value == nullptr || buffer == nullptr || size == 0) {
        return 0;
    }
    const size_t length = strlen(value);
    if (length < size) {
        memcpy(buffer, value, length + 1);
        return length;
    }
    memcpy(buffer, value, size);
    return size;
}

bool XGetCurrentExecutablePath(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        errno = EINVAL;
        return false;
    }
    const ssize_t length = readlink("/proc/self/exe", buffer, size - 1);
    if (length < 0) {
        return false;
    }
    buffer[length] = '\0';
    return true;
}

bool XGetCurrentUserName(void* /*unused*/, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        errno = EINVAL;
        return false;
    }
    const long recommended = sysconf(_SC_GETPW_R_SIZE_MAX);
    size_t workSize = recommended > 0 ? static_cast<size_t>(recommended) : 1024;
    // The recommended size is a hint: a long entry needs more, so grow on ERANGE.
    for (int attempt = 0; attempt < 8; ++attempt, workSize *= 2) {
        std::vector<char> work;
        try {
            work.resize(workSize);
        } catch (...) {
            errno = ENOMEM;
            return false;
        }
        struct passwd entry;
        struct passwd* result = nullptr;
        const int error = getpwuid_r(getuid(), &entry, work.data(), work.size(), &result);
        if (error == ERANGE) {
            continue;
        }
        if (error != 0 || result == nullptr) {
            errno = error != 0 ? error : ENOENT;
            return false;
        }
        CopyBounded(buffer, size, entry.pw_name);
        return true;
    }
    errno = ERANGE;
    return false;
}

bool XGetGroupId(const char* name, gid_t* gid) {
    if (name == nullptr || *name == '\0' || gid == nullptr)
        return false;
    std::vector<char> scratch(1024);
    for (;;) {
        struct group entry {};
        struct group* found = nullptr;
        int const err = getgrnam_r(name, &entry, scratch.data(), scratch.size(), &found);
        if (err == ERANGE && scratch.size() < (1u << 20)) {
            scratch.resize(scratch.size() * 2);
            continue;
        }
        if (err != 0 || found == nullptr)
            return false;
        *gid = found->gr_gid;
        return true;
    }
}
