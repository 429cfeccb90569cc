#pragma once
// A folder that behaves as a slow or full disk (keyward_slowfolder, a FUSE
// file system of its own process): Path() shows the files kept in a
// backing folder, and Set says from now on how long every flush to the disk
// waits, whether writes fail and whether removals wait ("sync-delay-ms N",
// "fail-writes 1", "hold-unlinks 1"; a flush or removal that waits already
// sees the change), Held() names the file whose removal is held, and
// Written() counts the bytes written to it. Needs root and /dev/fuse.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "KeywardRoadFixture.h"

namespace keyward_road {

class SlowFolder {
public:
    SlowFolder() {
        for (char const* folder : {"backing", "cache"}) {
            std::filesystem::create_directory(m_folder.File(folder));
            ::chmod(m_folder.File(folder).c_str(), 0700);
        }
        Set("");
        if (::geteuid() != 0 || ::access("/dev/fuse", F_OK) != 0)
            return;
        std::string const program = Bin("keyward_slowfolder");
        std::string const backing = m_folder.File("backing");
        std::string const mount = Path();
        std::string const control = m_folder.File("control");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl(program.c_str(), program.c_str(), backing.c_str(), mount.c_str(),
                    control.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int tries = 0; tries < 200 && !Mounted(); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~SlowFolder() {
        if (m_pid <= 0)
            return;
        Set("");
        ::kill(m_pid, SIGTERM);
        for (int tries = 0; tries < 100; ++tries) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        ::umount2(Path().c_str(), MNT_DETACH);
    }
    SlowFolder(SlowFolder const&) = delete;
    SlowFolder& operator=(SlowFolder const&) = delete;

    // The folder on the file system (the daemon's cache folder).
    std::string Path() const { return m_folder.File("cache"); }
    // The same files, reached without the file system.
    std::string Backing() const { return m_folder.File("backing"); }
    void Set(std::string const& behaviour) const {
        // A new file each time: its reader sees the change by its stamp.
        std::string const next = m_folder.File("control.new");
        std::ofstream(next, std::ios::trunc) << behaviour << "\n";
        std::filesystem::rename(next, m_folder.File("control"));
    }
    bool Mounted() const {
        std::ifstream table("/proc/self/mountinfo");
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string id, parent, device, root, point;
            fields >> id >> parent >> device >> root >> point;
            if (point == Path() && line.find("keyward-slowfolder") != std::string::npos)
                return true;
        }
        return false;
    }
    // The file whose removal "hold-unlinks" holds now (its name in the
    // folder), empty when none.
    std::string Held() const {
        std::string name;
        std::ifstream(m_folder.File("control.held")) >> name;
        return name;
    }
    // The bytes written to the folder so far, as of its last flush or close.
    unsigned long long Written() const {
        unsigned long long written = 0;
        std::ifstream(m_folder.File("control.written")) >> written;
        return written;
    }
    // The bytes of the backing folder's files: what writes have reached it.
    uintmax_t Bytes() const {
        uintmax_t bytes = 0;
        std::error_code ignored;
        for (auto const& entry : std::filesystem::directory_iterator(Backing(), ignored))
            if (entry.is_regular_file(ignored))
                bytes += entry.file_size(ignored);
        return bytes;
    }

private:
    SystemTempFolder m_folder;
    pid_t m_pid = -1;
};

}  // namespace keyward_road
