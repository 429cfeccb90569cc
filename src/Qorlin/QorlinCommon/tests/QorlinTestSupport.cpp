#include "Qorlin/QorlinCommon/tests/QorlinTestSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include "OSObjects/tests/OSOSeccompNotices.h"
#include "Qorlin/QorlinCommon/CQRLNProviderListener.h"

QorlinTempFolder::QorlinTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qorlin-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data()))
        m_path = made;
}

QorlinTempFolder::~QorlinTempFolder() {
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

std::string QorlinTempFolder::Write(std::string const& name, std::string const& content) const {
    std::string const path = m_path + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

extern char** environ;

QorlinOutcome QorlinRunProgram(char const* path, char const* name,
                               std::vector<std::string> const& args,
                               std::vector<std::string> const& extraEnv) {
    QorlinTempFolder folder;
    std::string const out = folder.Path() + "/out", err = folder.Path() + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT, 0600);
    std::vector<char*> argv{const_cast<char*>(name)};
    for (std::string const& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (std::string const& entry : extraEnv)
        env.push_back(const_cast<char*>(entry.c_str()));
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view const name(*entry, std::strcspn(*entry, "="));
        if (std::none_of(extraEnv.begin(), extraEnv.end(), [&](std::string const& given) {
                return given.compare(0, given.find('='), name) == 0;
            }))
            env.push_back(*entry);
    }
    env.push_back(nullptr);
    QorlinOutcome run;
    if (posix_spawn(&run.pid, path, &actions, nullptr, argv.data(), env.data()) == 0) {
        int status = 0;
        while (::waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = QorlinReadFile(out);
    run.err = QorlinReadFile(err);
    return run;
}

namespace {

// The DT_NEEDED entries of the ELF image `image` of one class: the dynamic
// section's entries, their names in the string table it links to. Every
// offset is checked against the image.
template <class Ehdr, class Shdr, class Dyn>
std::vector<std::string> NeededOf(std::string const& image, std::string& error) {
    std::vector<std::string> needed;
    auto within = [&](std::size_t offset, std::size_t size) {
        return offset <= image.size() && size <= image.size() - offset;
    };
    if (!within(0, sizeof(Ehdr))) {
        error = "no ELF header";
        return needed;
    }
    Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    if (header.e_shentsize != sizeof(Shdr) ||
        !within(header.e_shoff, std::size_t{header.e_shnum} * sizeof(Shdr))) {
        error = "no section headers";
        return needed;
    }
    auto section = [&](std::size_t index) {
        Shdr shdr;
        std::memcpy(&shdr, image.data() + header.e_shoff + index * sizeof(Shdr), sizeof shdr);
        return shdr;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        Shdr const dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC)
            continue;
        if (dynamic.sh_link >= header.e_shnum || !within(dynamic.sh_offset, dynamic.sh_size)) {
            error = "a dynamic section outside the file";
            return needed;
        }
        Shdr const strings = section(dynamic.sh_link);
        if (!within(strings.sh_offset, strings.sh_size)) {
            error = "a string table outside the file";
            return needed;
        }
        for (std::size_t at = 0; at + sizeof(Dyn) <= dynamic.sh_size; at += sizeof(Dyn)) {
            Dyn entry;
            std::memcpy(&entry, image.data() + dynamic.sh_offset + at, sizeof entry);
            if (entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag != DT_NEEDED)
                continue;
            std::size_t const name = entry.d_un.d_val;
            if (name >= strings.sh_size) {
                error = "a name outside the string table";
                return needed;
            }
            char const* const begin = image.data() + strings.sh_offset + name;
            needed.emplace_back(begin, strnlen(begin, strings.sh_size - name));
        }
        return needed;
    }
    error = "no dynamic section";
    return needed;
}

}  // namespace

std::vector<std::string> QorlinNeededLibraries(std::string const& path, std::string& error) {
    std::string const image = QorlinReadFile(path);
    if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) {
        error = "not an ELF file";
        return {};
    }
    if (image[EI_CLASS] == ELFCLASS64)
        return NeededOf<Elf64_Ehdr, Elf64_Shdr, Elf64_Dyn>(image, error);
    if (image[EI_CLASS] == ELFCLASS32)
        return NeededOf<Elf32_Ehdr, Elf32_Shdr, Elf32_Dyn>(image, error);
    error = "an unknown ELF class";
    return {};
}

void QorlinExpectClientLibrariesOnly(std::string const& path) {
    static char const* const kAllowed[] = {
        "libc.so.6",             // the C library
        "ld-linux.so.2",         // its loader, which 32-bit objects name
        "ld-linux-x86-64.so.2",  // and 64-bit ones may
        "libm.so.6",             // its mathematics, which the C++ runtime needs itself
        "libcrypto.so.3",        // the seal's cryptography
        "libstdc++.so.6",        // the C++ runtime
        "libgcc_s.so.1",         // its unwinder
#if defined(__SANITIZE_ADDRESS__)
        // A sanitized build links the sanitizers' runtimes (both are on
        // together in this project's sanitized trees).
        "libasan.so.8",
        "libubsan.so.1",
#endif
    };
    std::string error;
    std::vector<std::string> const needed = QorlinNeededLibraries(path, error);
    ASSERT_TRUE(error.empty()) << path << ": " << error;
    for (std::string const& name : needed)
        EXPECT_NE(std::find(std::begin(kAllowed), std::end(kAllowed), name), std::end(kAllowed))
            << path << " needs " << name;
    for (char const* name : {"libc.so.6", "libcrypto.so.3"})
        EXPECT_NE(std::find(needed.begin(), needed.end(), name), needed.end())
            << path << " does not need " << name;
}

std::string QorlinReadFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int QorlinOpenDescriptors() {
    // A look for a connection that no socket has: the checks' socket is
    // made and kept.
    sockaddr_in ends[2]{};
    for (sockaddr_in& end : ends) {
        end.sin_family = AF_INET;
        end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        end.sin_port = htons(1);
    }
    (void)CQRLNProviderListener::Passes(reinterpret_cast<sockaddr const*>(&ends[0]), sizeof ends[0],
                                        reinterpret_cast<sockaddr const*>(&ends[1]),
                                        sizeof ends[1]);
    // The user's own lock folder that the process keeps open from its first
    // request there on (one, whichever lock folder it is in, removed or not)
    // is not counted.
    std::string const own = "/ZELusers/" + std::to_string(::geteuid());
    int count = 0;
    bool keptFolder = false;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code failed;
        std::string target = std::filesystem::read_symlink(entry.path(), failed).string();
        // Kept until the next request even where the folder was removed.
        constexpr std::string_view kRemoved = " (deleted)";
        if (target.size() > kRemoved.size() &&
            target.compare(target.size() - kRemoved.size(), kRemoved.size(), kRemoved) == 0)
            target.resize(target.size() - kRemoved.size());
        bool const folder = target.size() > own.size() &&
                            target.compare(target.size() - own.size(), own.size(), own) == 0;
        // A thread's own lock file there, kept until the thread ends.
        std::string const threadFile = own + "/K" + std::to_string(::getpid()) + ".";
        if (target.find(threadFile) != std::string::npos)
            continue;
        if (folder && !keptFolder)
            keptFolder = true;
        else
            ++count;
    }
    return count;
}

bool QorlinWithCallsHeld(std::vector<unsigned> const& calls, std::function<void()> const& body,
                         std::function<void()> const& atCall) {
    std::atomic<int> listener{-1};
    int const finished = ::eventfd(0, EFD_CLOEXEC);
    std::thread client([&] {
        std::vector<sock_filter> filter = osotest::NoticeFilter(calls);
        int const fd = osotest::InstallNoticeFilter(filter);
        listener = fd < 0 ? -2 : fd;
        if (fd >= 0)
            body();
        uint64_t const one = 1;
        (void)!::write(finished, &one, sizeof one);
    });
    while (listener == -1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int const fd = listener;
    if (fd >= 0)
        osotest::ServeNotices(fd, finished, [&](seccomp_notif const&, seccomp_notif_resp&) {
            atCall();
            return true;
        });
    client.join();
    if (fd >= 0)
        ::close(fd);
    ::close(finished);
    return fd >= 0;
}

QorlinHeldRace QorlinOtherEndsWhileHeld(std::vector<unsigned> const& calls,
                                        std::function<void()> const& held,
                                        std::function<void()> const& other) {
    QorlinHeldRace race;
    std::atomic<bool> ended{false};
    std::thread running;
    race.filtered = QorlinWithCallsHeld(calls, held, [&] {
        // The first call alone waits for the other; the rest go on at once.
        if (race.called)
            return;
        race.called = true;
        running = std::thread([&] {
            other();
            ended = true;
        });
        auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ended && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        race.otherEndedWhileHeld = ended;
    });
    if (running.joinable())
        running.join();
    return race;
}

CQZGException QorlinRaised(std::function<void()> const& call) {
    try {
        call();
    } catch (CQZGException const& e) {
        return e;
    }
    ADD_FAILURE() << "no exception was raised";
    return CQZGException();
}

bool QorlinEnterPortRange(int first, int last) {
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    int const control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strcpy(loopback.ifr_name, "lo");
    loopback.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    bool const up = control >= 0 && ::ioctl(control, SIOCSIFFLAGS, &loopback) == 0;
    if (control >= 0)
        ::close(control);
    if (!up)
        return false;
    std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "w");
    if (range == nullptr)
        return false;
    bool const written = std::fprintf(range, "%d %d", first, last) > 0;
    return std::fclose(range) == 0 && written;
}

int QorlinFillRangeWithTimeWait(int port, int count) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    int const listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
        if (listener >= 0)
            ::close(listener);
        return 0;
    }
    int made = 0;
    for (; made < count; ++made) {
        int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (fd >= 0)
                ::close(fd);
            break;
        }
        int const accepted = ::accept(listener, nullptr, nullptr);
        ::close(fd);
        char byte;
        (void)!::recv(accepted, &byte, 1, 0);  // until the client's close
        ::close(accepted);
    }
    ::close(listener);
    return made;
}
