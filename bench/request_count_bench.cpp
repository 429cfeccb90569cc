// The instructions that one cached request costs in user space, counted
// where the host's load cannot move the figure (road_bench times the same
// road): the daemon, its reader processes and the client, each divided by
// the requests counted, with the share of each part of the code.
//
//   daemon   the daemon's request thread (its accept loop) and the threads
//            of its applications pool: every instruction those threads ran
//            while the requests were counted. Its other threads (the record
//            of the host's process events, the watchers) are counted apart
//            and printed beside: their work follows the host, not the
//            requests.
//   readers  every instruction of the daemon's reader processes meanwhile.
//   client   every instruction of the password request through libqorlin
//            (QRLN_CreateRequest to QRLN_ReleaseHandle), as AskPassword
//            makes it, in a client process of its own.
//
// Counted by callgrind (valgrind's tool counts the instructions each
// function runs): the daemon started under it with its readers, the
// counters zeroed after the warm-up requests and dumped after the counted
// ones (callgrind_control); the client started under it, counting only
// inside the loop of its counted requests. The daemon runs tens of times
// slower under the tool; what it counts does not depend on the time taken.
// Whether the kernel's instruction counters work here is printed first: on
// a virtual machine they mostly do not, and they would not give the parts.
//
// The parts: each function's own instructions go to the part its source
// file or its library names (the message and XML layers, the crypto, the
// caller check, logging, allocation); the code the parts share (the C and
// C++ libraries, the strings and buffers of the generic layer) counts with
// its callers, in proportion to the instructions of each caller's calls;
// the rest (the handler, the cache, the pool, the sockets) is "other".
//
// The program ends with 0 unless the road itself could not be set up: it is
// a report, not a test.
//
//   request_count_bench [--requests N] [--functions N] [--keep FOLDER]
//     --requests N   requests counted (default 300), after 30 to warm up
//     --functions N  also the N functions of each side that cost the most,
//                    by their own instructions and with what they call
//     --keep FOLDER  the callgrind files are kept in FOLDER (for
//                    callgrind_annotate) instead of a folder removed at the
//                    end

#include <dirent.h>
#include <linux/perf_event.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BenchRoad.h"

namespace {

using namespace bench_road;

constexpr long kWarmRequests = 30;
constexpr long kObjects = 10;

// ---------------------------------------------------------------- parts

enum Part { kMessage, kCrypto, kCallerCheck, kLogging, kAllocation, kOther, kParts, kShared };

char const* const kPartNames[kParts] = {"message and XML", "crypto",     "caller check",
                                        "logging",         "allocation", "other"};

// Where a function's own instructions go, by the first row that matches:
// `where` is a piece of its source file's path (kFile), of its library's
// path (kObject), or the start of its name (kName).
enum Field { kFile, kObject, kName };
struct PartRule {
    Field field;
    char const* where;
    Part part;
};

PartRule const kPartRules[] = {
    // Allocation: the C library's allocator and the C++ runtime's new and
    // delete, whoever calls them.
    {kName, "operator new", kAllocation},
    {kName, "operator delete", kAllocation},
    {kName, "malloc", kAllocation},
    {kName, "free", kAllocation},
    {kName, "calloc", kAllocation},
    {kName, "realloc", kAllocation},
    {kName, "cfree", kAllocation},
    {kName, "_int_malloc", kAllocation},
    {kName, "_int_free", kAllocation},
    {kName, "_int_realloc", kAllocation},
    {kName, "unlink_chunk", kAllocation},
    {kName, "tcache_", kAllocation},
    {kName, "sysmalloc", kAllocation},
    {kName, "__libc_malloc", kAllocation},
    {kName, "__libc_free", kAllocation},
    {kName, "__libc_calloc", kAllocation},
    {kName, "__libc_realloc", kAllocation},
    {kName, "posix_memalign", kAllocation},
    {kName, "aligned_alloc", kAllocation},
    {kName, "_mid_memalign", kAllocation},
    {kName, "_int_memalign", kAllocation},
    // Crypto: the cryptography library, its use by the protocol's
    // encryptors and the client's key material, and OpenSSL.
    {kObject, "/libcrypto.so", kCrypto},
    {kObject, "/libssl.so", kCrypto},
    {kFile, "/src/Cryptolib/", kCrypto},
    {kFile, "/src/KeywardProtocol/CKWDEncDec", kCrypto},
    {kFile, "/src/KeywardProtocol/CKWDCryptoUtils", kCrypto},
    {kFile, "/src/KeywardProtocol/IKWDMaterial", kCrypto},
    {kFile, "/src/Qorlin/QorlinCommon/CQRLNMaterial", kCrypto},
    {kFile, "/NimbetGenericPrivate/CQZGCrypto", kCrypto},
    {kFile, "/NimbetGenericGpl/CQZGCryptoKey", kCrypto},
    // Logging: the log manager and loggers, the audit record's writer and
    // bound, the message catalogue the lines are written from.
    {kFile, "Logger", kLogging},
    {kFile, "/NimbetGenericGpl/CQZGLog", kLogging},
    {kFile, "/NimbetGenericGpl/CQZGMessages", kLogging},
    {kFile, "/NimbetGenericGpl/StFormatMsg", kLogging},
    {kFile, "/src/Keyward/KWDAudit", kLogging},
    {kFile, "/src/QZProviderEngine/CKWDAuditSvc", kLogging},
    // The caller check: who is calling, as the kernel shows it, and the
    // verdicts on it; on the client's side its caller lock file.
    {kFile, "/src/QZCallerFacts/", kCallerCheck},
    {kFile, "/src/KeywardReader/", kCallerCheck},
    {kFile, "/src/Keyward/KWDCaller", kCallerCheck},
    {kFile, "/src/Keyward/KWDAncestry", kCallerCheck},
    {kFile, "/src/Keyward/KWDProcessImage", kCallerCheck},
    {kFile, "/src/Keyward/KWDAuthSettings", kCallerCheck},
    {kFile, "/src/Keyward/CAuthenticator", kCallerCheck},
    {kFile, "/src/Keyward/CKWDAuth", kCallerCheck},
    {kFile, "/src/QZProviderEngine/QZProcessInvestigator", kCallerCheck},
    {kFile, "/src/QZProviderEngine/QZFileInvestigator", kCallerCheck},
    {kFile, "/src/OSObjects/CQZGOSOProcess", kCallerCheck},
    {kFile, "/src/OSObjects/CQZGOSOShell", kCallerCheck},
    {kFile, "/src/OSObjects/CQZGOSOSocketTable", kCallerCheck},
    {kFile, "/src/VQOSLib/xowner", kCallerCheck},
    {kFile, "/src/Qorlin/QorlinCommon/CQRLNCallerLock", kCallerCheck},
    {kFile, "/src/Qorlin/QorlinCommon/CQRLNProviderListener", kCallerCheck},
    // The message and XML layers: the provider protocol, the XML layer
    // and library, the client's request and answer objects.
    {kFile, "/src/KeywardProtocol/", kMessage},
    {kFile, "/src/QZXML/", kMessage},
    {kObject, "/libxerces-c", kMessage},
    {kFile, "/src/Qorlin/QorlinCommon/CQRLNRequest.", kMessage},
    {kFile, "/src/Qorlin/QorlinCommon/CQRLNResponse", kMessage},
    {kFile, "/src/Qorlin/QorlinCommon/CQRLNObject", kMessage},
    // Shared: the strings and buffers of the generic layer count with
    // whoever uses them.
    {kFile, "/NimbetGenericGpl/Stringic", kShared},
    {kFile, "/NimbetGenericGpl/MuscleString", kShared},
    {kFile, "/NimbetGenericGpl/destructablestring", kShared},
    {kFile, "/NimbetGenericGpl/CQZGBuffer", kShared},
    {kFile, "/NimbetGenericGpl/CQZGDestructableBuffer", kShared},
    {kFile, "/NimbetGenericGpl/Utf8Lead", kShared},
    {kFile, "/NimbetGenericGpl/ShownText", kShared},
    {kFile, "/NimbetGenericGpl/CQZGConverter", kShared},
    {kFile, "/src/Owbglbl/", kShared},
};

// The source tree's own code that no row names is "other"; code outside
// it (the C and C++ libraries, templates of the system's headers, ICU) is
// shared.
// Whether function `name` is `start` or one of its forms ("operator
// new(unsigned long)", "malloc@@GLIBC"); a `start` ending in '_' names a
// family.
bool NameIs(std::string const& name, char const* start) {
    size_t const length = std::strlen(start);
    if (name.compare(0, length, start) != 0)
        return false;
    return name.size() == length || start[length - 1] == '_' || name[length] == '(' ||
           name[length] == ' ' || name[length] == '@';
}

// The source tree's own code that no row names is "other"; code outside
// it (the C and C++ libraries, templates of the system's headers, ICU) is
// shared.
Part PartOf(std::string const& name, std::string const& file, std::string const& object) {
    for (PartRule const& rule : kPartRules) {
        bool const matches = rule.field == kName   ? NameIs(name, rule.where)
                             : rule.field == kFile ? file.find(rule.where) != std::string::npos
                                                   : object.find(rule.where) != std::string::npos;
        if (matches)
            return rule.part;
    }
    return file.find("/src/") != std::string::npos ? kOther : kShared;
}

// ---------------------------------------------------------------- callgrind files

// What callgrind counted in one or more of its files: each function's own
// instructions, its source file and library, and the instructions of the
// calls between functions (the callee's, inclusive).
struct Counted {
    struct Function {
        uint64_t self = 0;
        std::string name, file, object;
    };
    std::map<std::string, Function> functions;                       // by library and name
    std::map<std::string, std::map<std::string, uint64_t>> callers;  // callee -> caller -> Ir
    uint64_t total = 0;

    bool Has(char const* piece) const {
        for (auto const& [key, function] : functions)
            if (function.name.find(piece) != std::string::npos)
                return true;
        return false;
    }
    void Add(Counted const& other) {
        for (auto const& [key, function] : other.functions) {
            Function& mine = functions[key];
            if (mine.name.empty())
                mine = Function{0, function.name, function.file, function.object};
            mine.self += function.self;
        }
        for (auto const& [callee, from] : other.callers)
            for (auto const& [caller, cost] : from)
                callers[callee][caller] += cost;
        total += other.total;
    }
};

// One callgrind file (its "positions: line" and only event Ir, callgrind's
// defaults) added to `into`; false when it cannot be read.
bool ReadCallgrind(std::string const& path, Counted& into) {
    std::ifstream in(path);
    if (!in)
        return false;
    // The file's compressed names: "(id) name" defines, "(id)" refers.
    std::map<std::string, std::string> objects, files, names;
    auto expand = [](std::map<std::string, std::string>& table, std::string const& text) {
        if (text.empty() || text[0] != '(')
            return text;
        size_t const close = text.find(')');
        if (close == std::string::npos)
            return text;
        std::string const id = text.substr(0, close + 1);
        if (close + 1 < text.size()) {
            std::string const name = text.substr(close + 1 + (text[close + 1] == ' ' ? 1 : 0));
            table[id] = name;
            return name;
        }
        return table[id];
    };
    std::string object, file, function, calleeObject, calleeFile, callee;
    std::string key;  // of the current function
    bool callCost = false;
    auto keyOf = [](std::string const& ob, std::string const& name) { return ob + '\n' + name; };
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        char const first = line[0];
        if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '*') {
            size_t const space = line.find(' ');
            uint64_t const cost = space == std::string::npos
                                      ? 0
                                      : std::strtoull(line.c_str() + space + 1, nullptr, 10);
            if (callCost) {
                std::string const calleeKey = keyOf(calleeObject, callee);
                into.callers[calleeKey][key] += cost;
                Counted::Function& target = into.functions[calleeKey];
                if (target.name.empty()) {
                    target.name = callee;
                    target.file = calleeFile;
                    target.object = calleeObject;
                }
                callCost = false;
            } else {
                into.functions[key].self += cost;
            }
            continue;
        }
        size_t const equals = line.find('=');
        std::string const field =
            equals == std::string::npos ? std::string() : line.substr(0, equals);
        std::string const value =
            equals == std::string::npos ? std::string() : line.substr(equals + 1);
        if (field == "ob") {
            object = expand(objects, value);
        } else if (field == "fl") {
            file = expand(files, value);
        } else if (field == "fi" || field == "fe") {
            // An inlined file: the function stays. Its first instruction may
            // come from a system header inlined into it: the function's
            // file is then the first of the source tree's it holds.
            std::string const inlined = expand(files, value);
            Counted::Function& entry = into.functions[key];
            if (entry.file.find("/src/") == std::string::npos &&
                inlined.find("/src/") != std::string::npos)
                entry.file = inlined;
        } else if (field == "fn") {
            function = expand(names, value);
            key = keyOf(object, function);
            Counted::Function& entry = into.functions[key];
            entry.name = function;
            if (entry.file.find("/src/") == std::string::npos)
                entry.file = file;
            entry.object = object;
            calleeObject = object;
            calleeFile = file;
        } else if (field == "cob") {
            calleeObject = expand(objects, value);
        } else if (field == "cfi" || field == "cfl") {
            calleeFile = expand(files, value);
        } else if (field == "cfn") {
            callee = expand(names, value);
        } else if (field == "calls") {
            callCost = true;
        } else if (line.rfind("totals:", 0) == 0) {
            into.total += std::strtoull(line.c_str() + 7, nullptr, 10);
        }
        // A cob/cfi given for one call holds for that call only.
        if (field == "calls" || field.empty())
            continue;
    }
    return true;
}

// The instructions of each part: each function's own to its part, shared
// code's to the parts of its callers, in proportion to their calls.
std::array<double, kParts> Parts(Counted const& counted) {
    std::map<std::string, std::array<double, kParts>> known;
    std::set<std::string> open;
    std::function<std::array<double, kParts>(std::string const&, int)> share =
        [&](std::string const& key, int depth) {
            std::array<double, kParts> split{};
            if (auto const found = known.find(key); found != known.end())
                return found->second;
            auto const function = counted.functions.find(key);
            Part const part =
                function == counted.functions.end()
                    ? kShared
                    : PartOf(function->second.name, function->second.file, function->second.object);
            auto const callers = counted.callers.find(key);
            if (part != kShared || depth > 40 || open.count(key) != 0 ||
                callers == counted.callers.end()) {
                split[part == kShared ? kOther : part] = 1;
                if (part != kShared)
                    known[key] = split;
                return split;
            }
            open.insert(key);
            double weight = 0;
            for (auto const& [caller, cost] : callers->second) {
                if (caller == key)
                    continue;
                std::array<double, kParts> const above = share(caller, depth + 1);
                for (int p = 0; p < kParts; ++p)
                    split[p] += above[p] * static_cast<double>(cost);
                weight += static_cast<double>(cost);
            }
            open.erase(key);
            if (weight <= 0) {
                split = {};
                split[kOther] = 1;
            } else {
                for (double& p : split)
                    p /= weight;
            }
            known[key] = split;
            return split;
        };
    std::array<double, kParts> parts{};
    for (auto const& [key, function] : counted.functions) {
        if (function.self == 0)
            continue;
        std::array<double, kParts> const split = share(key, 0);
        for (int p = 0; p < kParts; ++p)
            parts[p] += split[p] * static_cast<double>(function.self);
    }
    return parts;
}

// ---------------------------------------------------------------- tools

// The path of `program` on PATH, empty when there is none.
std::string OnPath(char const* program) {
    char const* path = std::getenv("PATH");
    std::string const folders = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= folders.size();) {
        size_t end = folders.find(':', at);
        if (end == std::string::npos)
            end = folders.size();
        std::string const candidate = folders.substr(at, end - at) + "/" + program;
        if (end > at && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return std::string();
}

// The program the kernel shows as the image of a process that valgrind
// runs (its tool for this machine), empty when it cannot be found.
std::string CallgrindImage() {
    std::vector<std::string> folders;
    if (char const* lib = std::getenv("VALGRIND_LIB"))
        folders.push_back(lib);
    for (char const* folder :
         {"/usr/libexec/valgrind", "/usr/lib/x86_64-linux-gnu/valgrind", "/usr/lib/valgrind"})
        folders.push_back(folder);
    for (std::string const& folder : folders) {
        std::string const image = folder + "/callgrind-amd64-linux";
        if (::access(image.c_str(), X_OK) == 0)
            return image;
    }
    return std::string();
}

// Whether the kernel counts this process's user-space instructions; the
// reason when it does not.
bool KernelCountersWork(std::string& why) {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    int const fd = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    if (fd < 0) {
        why = std::string("perf_event_open: ") + std::strerror(errno);
        return false;
    }
    uint64_t count = 0;
    bool const read = ::read(fd, &count, sizeof count) == sizeof count;
    ::close(fd);
    if (!read)
        why = "the counter gives no value";
    return read;
}

// Runs callgrind_control with `command` ("-z" to zero, "-d" to dump) for
// process `pid`; false when it fails.
bool Control(std::string const& control, char const* command, pid_t pid) {
    std::string output;
    return Run(control + " " + command + " " + std::to_string(pid), &output) == 0 &&
           output.find("OK") != std::string::npos;
}

// The files in `folder` whose names start with `prefix`.
std::vector<std::string> FilesStarting(std::string const& folder, std::string const& prefix) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (auto const& entry : std::filesystem::directory_iterator(folder, ignored))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(entry.path().string());
    std::sort(found.begin(), found.end());
    return found;
}

// ---------------------------------------------------------------- counting

// What one side counted, a request.
struct Side {
    bool counted = false;
    std::string why;  // when not counted
    double total = 0;
    std::array<double, kParts> parts{};
    Counted functions;  // for --functions
    long requests = 1;
};

Side Divided(Counted const& counted, long requests) {
    Side side;
    side.counted = true;
    side.functions = counted;
    side.requests = requests;
    side.total = static_cast<double>(counted.total) / static_cast<double>(requests);
    std::array<double, kParts> const parts = Parts(counted);
    for (int p = 0; p < kParts; ++p)
        side.parts[p] = parts[p] / static_cast<double>(requests);
    return side;
}

// `count` cached requests one after another; the number answered right.
// Its name is what the client's count is toggled on: nothing outside it
// counts.
extern "C" __attribute__((noinline)) long KeywardCountedRequests(int port, long count) {
    long answered = 0;
    std::string why;
    for (long i = 0; i < count; ++i)
        answered += AskPassword(port, 1 + i % kObjects, why) ? 1 : 0;
    return answered;
}

// The cache filled with the objects 1..`objects`, one request each.
bool Fill(int port, long objects) {
    std::string why;
    for (long object = 1; object <= objects; ++object)
        if (!AskPassword(port, object, why)) {
            std::printf("  filling the cache: o%ld failed: %s\n", object, why.c_str());
            return false;
        }
    return true;
}

bool Requests(int port, long count, std::string& why) {
    for (long i = 0; i < count; ++i)
        if (!AskPassword(port, 1 + i % kObjects, why))
            return false;
    return true;
}

// The daemon and its readers under callgrind: zeroed after the warm-up,
// dumped after `requests` more. The daemon's request thread and pool go to
// `daemon`, its other threads to `others`, its readers to `readers`.
void CountDaemon(std::string const& valgrind, std::string const& folder, long requests,
                 Side& daemon, Side& others, Side& readers) {
    std::string const control = OnPath("callgrind_control");
    auto fail = [&](std::string const& why) { daemon.why = others.why = readers.why = why; };
    if (control.empty())
        return fail("no callgrind_control on PATH");
    Road road(kObjects, -1);
    road.SetWrapper({valgrind, "--tool=callgrind", "--separate-threads=yes", "--trace-children=yes",
                     "--callgrind-out-file=" + folder + "/daemon.%p"},
                    600);
    std::string error;
    if (!road.Prepare(&error) || road.Start(&error).port < 0)
        return fail(error);
    if (!Fill(road.Port(), kObjects) || !Requests(road.Port(), kWarmRequests, error))
        return fail("warm-up: " + error + "; " + road.Diagnostics());
    std::vector<pid_t> pids{road.Pid()};
    for (pid_t const reader : Descendants(road.Pid()))
        pids.push_back(reader);
    for (pid_t const pid : pids)
        if (!Control(control, "-z", pid))
            return fail("callgrind_control could not zero process " + std::to_string(pid));
    if (!Requests(road.Port(), requests, error))
        return fail("counted requests: " + error);
    // Readers started meanwhile are counted whole.
    for (pid_t const reader : Descendants(road.Pid()))
        if (std::find(pids.begin(), pids.end(), reader) == pids.end())
            pids.push_back(reader);
    for (pid_t const pid : pids)
        if (!Control(control, "-d", pid))
            return fail("callgrind_control could not dump process " + std::to_string(pid));
    Counted request, other, reader;
    for (pid_t const pid : pids)
        for (std::string const& file :
             FilesStarting(folder, "daemon." + std::to_string(pid) + ".1-")) {
            Counted one;
            if (!ReadCallgrind(file, one))
                return fail("unreadable " + file);
            bool const serves =
                one.Has("CKWDTcpServer::AcceptConnections") || one.Has("CKWDAppJob::Execute");
            (pid != road.Pid() ? reader : serves ? request : other).Add(one);
        }
    road.Stop();
    if (request.total == 0)
        return fail("no request thread found in the daemon's counts");
    daemon = Divided(request, requests);
    others = Divided(other, requests);
    readers = Divided(reader, requests);
}

// The client under callgrind: this program again (ClientRun), its count
// toggled on KeywardCountedRequests, against a daemon that runs without the
// tool and that knows the tool's image as App1's program.
Side CountClient(std::string const& valgrind, std::string const& folder, long requests) {
    Side side;
    std::string const image = CallgrindImage();
    if (image.empty()) {
        side.why = "the image of callgrind's processes was not found";
        return side;
    }
    Road road(kObjects, -1, false, image);
    std::string error;
    if (!road.Prepare(&error) || road.Start(&error).port < 0) {
        side.why = error;
        return side;
    }
    std::string const out = folder + "/client.out";
    std::string output;
    int const status =
        Run(valgrind +
                " --tool=callgrind --collect-atstart=no --toggle-collect=KeywardCountedRequests" +
                " --callgrind-out-file=" + out + " " + SelfPath() + " --client " +
                std::to_string(road.Port()) + " " + std::to_string(requests),
            &output);
    Counted counted;
    if (status != 0 || !ReadCallgrind(out, counted)) {
        size_t const from = output.size() > 1500 ? output.size() - 1500 : 0;
        side.why = "the client under callgrind failed: " + output.substr(from);
        return side;
    }
    return Divided(counted, requests);
}

// The client's own run (--client PORT N): warm-up requests (the first ten
// fill the cache: only this process is App1's program), then the counted
// ones; 0 when every request was answered right.
int ClientRun(int port, long requests) {
    std::string why;
    if (!Requests(port, kWarmRequests, why)) {
        std::fprintf(stderr, "warm-up request failed: %s\n", why.c_str());
        return 1;
    }
    long const answered = KeywardCountedRequests(port, requests);
    if (answered != requests) {
        std::fprintf(stderr, "%ld of %ld counted requests failed\n", requests - answered, requests);
        return 1;
    }
    return 0;
}

// The `count` functions of `side` with the most instructions of their own,
// and the `count` with the most with what they call (a recursive function's
// calls of itself counted again), a request each.
void PrintFunctions(char const* title, Side const& side, size_t count) {
    if (!side.counted || count == 0)
        return;
    Counted const& counted = side.functions;
    std::map<std::string, uint64_t> inclusive;
    for (auto const& [key, function] : counted.functions)
        inclusive[key] += function.self;
    for (auto const& [callee, callers] : counted.callers)
        for (auto const& [caller, cost] : callers)
            if (caller != callee)
                inclusive[caller] += cost;
    auto print = [&](char const* what, auto const& cost) {
        std::vector<std::pair<uint64_t, std::string>> ranked;
        for (auto const& [key, function] : counted.functions)
            ranked.emplace_back(cost(key, function), key);
        std::sort(ranked.rbegin(), ranked.rend());
        std::printf("\n  %s, %s (instructions a request, part):\n", title, what);
        for (size_t i = 0; i < ranked.size() && i < count; ++i) {
            Counted::Function const& function = counted.functions.at(ranked[i].second);
            Part const part = PartOf(function.name, function.file, function.object);
            std::printf(
                "  %12s  %-15s %s\n",
                Thousands(static_cast<double>(ranked[i].first) / static_cast<double>(side.requests))
                    .c_str(),
                part == kShared ? "(shared)" : kPartNames[part],
                function.name.substr(0, 150).c_str());
        }
    };
    print("their own", [](std::string const&, Counted::Function const& f) { return f.self; });
    print("with what they call",
          [&](std::string const& key, Counted::Function const&) { return inclusive[key]; });
}

void PrintTable(Side const& daemon, Side const& readers, Side const& client) {
    Side const* const sides[] = {&daemon, &readers, &client};
    std::printf("  %-16s %16s %16s %16s\n", "part", "daemon", "readers", "client");
    // The instructions and their share of the side's; "-" where the side
    // was not counted.
    auto cell = [](Side const& side, double value, bool share) {
        if (!side.counted)
            return std::string("-");
        char text[64];
        if (share)
            std::snprintf(text, sizeof text, "%11s %3.0f%%", Thousands(value).c_str(),
                          side.total > 0 ? value * 100 / side.total : 0);
        else
            std::snprintf(text, sizeof text, "%11s     ", Thousands(value).c_str());
        return std::string(text);
    };
    for (int p = 0; p < kParts; ++p) {
        std::printf("  %-16s", kPartNames[p]);
        for (Side const* side : sides)
            std::printf(" %16s", cell(*side, side->parts[p], true).c_str());
        std::printf("\n");
    }
    std::printf("  %-16s", "total");
    for (Side const* side : sides)
        std::printf(" %16s", cell(*side, side->total, false).c_str());
    std::printf("\n");
    for (Side const* side : sides)
        if (!side->counted)
            std::printf("  not counted: %s\n", side->why.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    long requests = 300;
    size_t functions = 0;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg == "--client" && i + 2 < argc)
            return ClientRun(std::atoi(argv[i + 1]), std::atol(argv[i + 2]));
        if (arg == "--requests" && i + 1 < argc) {
            requests = std::max(1L, std::atol(argv[++i]));
        } else if (arg == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else if (arg == "--functions" && i + 1 < argc) {
            functions = static_cast<size_t>(std::max(0L, std::atol(argv[++i])));
        } else {
            bool const help = arg == "--help" || arg == "-h";
            std::fprintf(help ? stdout : stderr,
                         "usage: request_count_bench [--requests N] [--functions N] "
                         "[--keep FOLDER]\n");
            return help ? 0 : 2;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    BenchTempFolder locks;
    ::setenv("ZEL_TEMP_FOLDER", locks.Path().c_str(), 1);
    if (::geteuid() != 0)
        ::setenv("ZEL_PROVIDER_UID", std::to_string(::geteuid()).c_str(), 0);
    BenchTempFolder scratch;
    std::string const folder = keep.empty() ? scratch.Path() : keep;
    std::filesystem::create_directories(folder);

    std::string why;
    bool const counters = KernelCountersWork(why);
    std::string const valgrind = OnPath("valgrind");
    std::printf(
        "instructions of one cached request in user space (%ld requests counted after %ld, one "
        "client, 10 passwords cached):\n  the kernel's instruction counters: %s\n",
        requests, kWarmRequests,
        counters ? "available (not used: callgrind gives the parts, and the request's threads "
                   "apart from the daemon's others)"
                 : ("not available here (" + why + ")").c_str());
    if (valgrind.empty()) {
        std::printf(
            "  not counted: no valgrind on PATH (callgrind counts the instructions and "
            "gives the parts)\n");
        return 0;
    }
    std::printf("  counted by callgrind (valgrind's instruction counts a function)\n");
    std::fflush(stdout);
    Side daemon, others, readers;
    CountDaemon(valgrind, folder, requests, daemon, others, readers);
    Side const client = CountClient(valgrind, folder, requests);
    PrintTable(daemon, readers, client);
    if (daemon.counted)
        std::printf("  the daemon's instructions a request: %s (goal <= 180,000) %s\n",
                    Thousands(daemon.total).c_str(), daemon.total <= 180000 ? "met" : "MISSED");
    if (others.counted)
        std::printf(
            "  the daemon's other threads meanwhile (the host's process events, the watchers; "
            "not the request's): %s a request\n",
            Thousands(others.total).c_str());
    PrintFunctions("daemon", daemon, functions);
    PrintFunctions("readers", readers, functions);
    PrintFunctions("client", client, functions);
    std::fflush(stdout);
    return 0;
}
