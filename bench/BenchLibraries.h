#pragma once
// More code mapped into this process, as a program that loads many system
// libraries maps it: each library's loadable segments mapped from its file
// with their own protections, as the loader lays them out, but without
// running any of it (no constructor of a library runs in a benchmark). The
// libraries are root-owned regular files of the C library's own folder that
// no one else may write, taken in name order, none that this process maps
// already; the daemon's look at the caller's code passes them.

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// The libraries mapped by one BenchMappedLibraries, unmapped at its end.
class BenchMappedLibraries {
public:
    BenchMappedLibraries() = default;
    BenchMappedLibraries(BenchMappedLibraries const&) = delete;
    BenchMappedLibraries& operator=(BenchMappedLibraries const&) = delete;
    ~BenchMappedLibraries() {
        for (auto const& [start, length] : m_spans)
            ::munmap(start, length);
    }

    // Maps `count` more libraries; false when the folder holds too few.
    bool Map(int count) {
        std::vector<std::string> const names = Candidates();
        for (std::string const& name : names) {
            if (count == 0)
                break;
            if (MapOne(name))
                --count;
        }
        return count == 0;
    }

    // The library at `path` mapped as the others are (MapOne); false when
    // it is no object of this process's kind.
    bool MapFile(std::string const& path) { return MapOne(path); }

    // This process's mappings of a file (lines of its maps with a path and
    // a device other than 00:00), as the daemon counts them.
    static int FileMappings() {
        FILE* const maps = std::fopen("/proc/self/maps", "re");
        int count = 0;
        char line[4096];
        while (maps != nullptr && std::fgets(line, sizeof line, maps) != nullptr) {
            char device[16] = {};
            char path[8] = {};
            if (std::sscanf(line, "%*s %*s %*s %15s %*s %7s", device, path) == 2 &&
                path[0] == '/' && std::strcmp(device, "00:00") != 0)
                ++count;
        }
        if (maps != nullptr)
            std::fclose(maps);
        return count;
    }

private:
    // The folder of the C library this process maps.
    static std::string Folder() {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&::getpid), &info) == 0 || info.dli_fname == nullptr)
            return std::string();
        std::string path = info.dli_fname;
        return path.substr(0, path.rfind('/'));
    }

    // Every file of the folder that may be a library, in name order, less
    // those this process maps already.
    std::vector<std::string> Candidates() const {
        std::string const folder = Folder();
        std::vector<std::pair<dev_t, ino_t>> mapped;
        if (FILE* const maps = std::fopen("/proc/self/maps", "re")) {
            char line[4096];
            while (std::fgets(line, sizeof line, maps) != nullptr) {
                char* const path = std::strchr(line, '/');
                struct stat status {};
                if (path != nullptr) {
                    path[std::strcspn(path, "\n")] = '\0';
                    if (::stat(path, &status) == 0)
                        mapped.emplace_back(status.st_dev, status.st_ino);
                }
            }
            std::fclose(maps);
        }
        std::vector<std::string> names;
        DIR* const entries = folder.empty() ? nullptr : ::opendir(folder.c_str());
        while (dirent* entry = entries != nullptr ? ::readdir(entries) : nullptr) {
            std::string const name = entry->d_name;
            if (name.rfind("lib", 0) != 0 || name.find(".so") == std::string::npos)
                continue;
            std::string const path = folder + "/" + name;
            struct stat status {};
            if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
                status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
                std::find(mapped.begin(), mapped.end(),
                          std::make_pair(status.st_dev, status.st_ino)) != mapped.end())
                continue;
            names.push_back(path);
        }
        if (entries != nullptr)
            ::closedir(entries);
        std::sort(names.begin(), names.end());
        return names;
    }

    // The loadable segments of the ELF object at `path` mapped at one base
    // (its span reserved first, as the loader reserves it); false when it
    // is no object of this process's kind.
    bool MapOne(std::string const& path) {
        int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        ElfW(Ehdr) header{};
        std::vector<ElfW(Phdr)> segments;
        bool ok = ::pread(fd, &header, sizeof header, 0) == sizeof header &&
                  std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                  header.e_ident[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) &&
                  header.e_type == ET_DYN && header.e_phentsize == sizeof(ElfW(Phdr)) &&
                  header.e_phnum > 0 && header.e_phnum < 64;
        if (ok) {
            segments.resize(header.e_phnum);
            size_t const size = segments.size() * sizeof(ElfW(Phdr));
            ok = ::pread(fd, segments.data(), size, static_cast<off_t>(header.e_phoff)) ==
                 static_cast<ssize_t>(size);
        }
        uintptr_t const page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        uintptr_t low = UINTPTR_MAX, high = 0;
        for (ElfW(Phdr) const& segment : segments)
            if (ok && segment.p_type == PT_LOAD) {
                low = std::min<uintptr_t>(low, segment.p_vaddr & ~(page - 1));
                high = std::max<uintptr_t>(high, segment.p_vaddr + segment.p_memsz);
            }
        void* base = MAP_FAILED;
        if (ok && low < high)
            base = ::mmap(nullptr, high - low, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        for (ElfW(Phdr) const& segment : segments) {
            if (base == MAP_FAILED || segment.p_type != PT_LOAD || segment.p_filesz == 0)
                continue;
            uintptr_t const start = segment.p_vaddr & ~(page - 1);
            uintptr_t const shift = segment.p_vaddr - start;
            int const protection = ((segment.p_flags & PF_R) != 0 ? PROT_READ : 0) |
                                   ((segment.p_flags & PF_W) != 0 ? PROT_WRITE : 0) |
                                   ((segment.p_flags & PF_X) != 0 ? PROT_EXEC : 0);
            ::mmap(static_cast<char*>(base) + (start - low), segment.p_filesz + shift, protection,
                   MAP_PRIVATE | MAP_FIXED, fd, static_cast<off_t>(segment.p_offset - shift));
        }
        ::close(fd);
        if (base == MAP_FAILED)
            return false;
        m_spans.emplace_back(base, high - low);
        return true;
    }

    std::vector<std::pair<void*, size_t>> m_spans;
};
