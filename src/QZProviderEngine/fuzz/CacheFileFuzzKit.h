#pragma once
// What the fuzz targets of the daemon's persistent cache files share: the
// process start as the daemon's (FIPS off, product prefix, the cache data
// cypher's key from the default settings and a provider user), a private
// folder, the input written as a cache file, and the checks after a load.
//
// Byte 0 of an input chooses its form (bits 0-1): 0 the file exactly as the
// rest of the input; 1 the rest's lines (split at line feeds) each sealed by
// the cache data cypher, as the storage writes them; 2 the same with the
// digest line of those lines added, so that the entries' decoders are
// reached. Header-only: each target is one source.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "QZCache/CQZCacheDataCypher.h"

namespace cachefilefuzz {

inline void Check(bool condition) {
    if (!condition)
        std::abort();
}

inline std::string& Folder() {
    static std::string folder;
    return folder;
}

inline void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
}

// Once per process, as the daemon starts: before the first cache is read.
inline void Start() {
    CQZGCryptoSvcs::SetFIPSMode(false);
    CQZGProductPrefix::SetProductPrefix("KWD");
    CQZCacheDataCypher::GetInstance()->Init(CQZCacheDataCypher::DEFAULT_KEY_FLAGS,
                                            CQZCacheDataCypher::DEFAULT_CLIENT_APP_NAME, "", "", "",
                                            "", "prov1");
    // A save flushes the file and its folder to the disk: in a memory file
    // system where there is one, so that a long run costs no disk writes.
    std::error_code ignored;
    std::string folder = std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "/tmp";
    folder += "/cachefile_fuzz_XXXXXX";
    Check(mkdtemp(folder.data()) != nullptr);
    Folder() = folder;
    std::atexit(RemoveFolder);
}

// The folder empty again, so that no input sees another's files.
inline void EmptyFolder() {
    std::error_code ignored;
    for (auto const& entry : std::filesystem::directory_iterator(Folder(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

// Files whose name holds ".corrupted." or ".otherkey." (a damaged file, or
// one sealed under another key, set aside).
inline int SetAsideCount() {
    int count = 0;
    std::error_code ignored;
    for (auto const& entry : std::filesystem::directory_iterator(Folder(), ignored)) {
        std::string const name = entry.path().filename().string();
        if (name.find(".corrupted.") != std::string::npos ||
            name.find(".otherkey.") != std::string::npos)
            ++count;
    }
    return count;
}

// 40 upper-case hexadecimal digits of the SHA-1 of the lines.
inline std::string DigestLine(std::vector<std::string> const& lines) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    Check(context != nullptr && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1);
    for (std::string const& line : lines)
        Check(EVP_DigestUpdate(context, line.data(), line.size()) == 1);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    Check(EVP_DigestFinal_ex(context, digest, &length) == 1 && length == 20);
    EVP_MD_CTX_free(context);
    static char const digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 15]);
    }
    return hex;
}

// The file's bytes for an input (see the file comment); false for an input
// without its form byte.
inline bool FileBytes(std::uint8_t const* data, std::size_t size, std::string* file) {
    if (size == 0)
        return false;
    std::string const rest(reinterpret_cast<char const*>(data) + 1, size - 1);
    int const form = data[0] & 3;
    if (form == 0) {
        *file = rest;
        return true;
    }
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t const end = rest.find('\n', start);
        lines.push_back(rest.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (form >= 2)
        lines.push_back(DigestLine(lines));
    file->clear();
    for (std::string const& line : lines)
        *file += CQZCacheDataCypher::GetInstance()->Encrypt(line) + "\n";
    return true;
}

// Writes the file (mode 0600, as the daemon's own).
inline void WriteFile(std::string const& path, std::string const& bytes) {
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0);
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t const put = ::write(fd, bytes.data() + done, bytes.size() - done);
        Check(put > 0);
        done += static_cast<std::size_t>(put);
    }
    ::close(fd);
}

// After the daemon's load: the file is there again, a regular file of mode
// 0600 (a refused one was set aside and replaced by a new cache).
inline void CheckFileAfterLoad(std::string const& path) {
    struct stat status {};
    Check(::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
          (status.st_mode & 0777) == 0600);
}

}  // namespace cachefilefuzz
