#include "QZCallerFacts/QZFilterChain.h"

#include <bpf/libbpf.h>
#include <linux/seccomp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "QZCallerFacts/QZKernelLoad.h"
#include "QZCallerFacts/QZKernelWalk.h"
#include "QZCallerFacts/kernel/QZFilterChainRecords.h"
// Made by the build from kernel/QZFilterChain.bpf.c (bpftool gen skeleton).
#include "QZFilterChain.skel.h"

namespace {

using QZFilterChainRecords::ChainRecord;

// What the end record's outcome says, for a walk not taken (the compiler
// holds the switch to the outcomes' declaration).
char const* OutcomeText(uint32_t told) {
    switch (static_cast<QZFilterChainRecords::Outcome>(told)) {
        case QZFilterChainRecords::kWhole:
            return "the walk ended whole";
        case QZFilterChainRecords::kNoOriginal:
            return "the kernel kept no classic program of a filter";
        case QZFilterChainRecords::kUnread:
            return "a filter, its program or a thread's number could not be read";
        case QZFilterChainRecords::kTooLong:
            return "a chain or a program is longer than the walk reads";
    }
    return "the walk ended with an outcome it does not tell";
}

struct Loaded {
    keyward_filter_chain* chain = nullptr;
    int program = -1;
    int asked = -1;    // the map "asked"
    int scratch = -1;  // the map "scratch"
    std::string why;
};

Loaded const& Program() {
    static Loaded const loaded = [] {
        Loaded made;
        // A refused load is told by Unavailable.
        made.chain =
            QZKernelLoad::Load<keyward_filter_chain>("walk of filter chains", false, made.why);
        if (made.chain == nullptr)
            return made;
        made.program = bpf_program__fd(made.chain->progs.filter_chain);
        made.asked = bpf_map__fd(made.chain->maps.asked);
        made.scratch = bpf_map__fd(made.chain->maps.scratch);
        if (made.program < 0 || made.asked < 0 || made.scratch < 0)
            made.why = "the walk's object lacks its loaded program";
        return made;
    }();
    return loaded;
}

bool Fail(std::string* why, std::string const& text) {
    if (why != nullptr)
        *why = text;
    return false;
}

using QZFilterChain::Depth;

// One thread's stream of programs, read a window at a time: the thread as
// its first window told it, and the length each program's record told.
struct Reading {
    QZFilterChain::Thread thread;
    uint64_t start = 0;
    uint32_t newest = 0;  // the newest program's length, as the first window told it
    std::vector<size_t> lengths;
    bool more = false;      // the stream goes on past the windows read
    uint32_t windowed = 0;  // the kCode records of the window being read

    bool ProgramWhole(size_t index) const {
        return index < thread.programs.size() && thread.programs[index].size() == lengths[index];
    }
    // Whether what `depth` asks of the thread is read.
    bool Done(Depth depth) const {
        if (!more)
            return true;
        return depth == Depth::kNewest && ProgramWhole(0);
    }
};

// The next part of `reading`'s stream, from `record`: false (with `why`)
// where it is not the part that follows.
bool Append(Reading& reading, ChainRecord const& record, std::string* why) {
    std::vector<std::vector<sock_filter>>& programs = reading.thread.programs;
    size_t const place = record.filters;
    bool const within = !programs.empty() && place == programs.size() - 1 &&
                        !reading.ProgramWhole(place) && record.outcome == reading.lengths.back();
    bool const next = place == programs.size() &&
                      (programs.empty() || reading.ProgramWhole(place - 1)) && record.first == 0;
    if (!within && !next)
        return Fail(why, "the walk told a program's parts out of order");
    if (next) {
        if (record.outcome == 0 || record.outcome > QZ_CHAIN_MOST_CODE ||
            place >= reading.thread.filters || (place == 0 && record.outcome != reading.newest))
            return Fail(why, "the walk told a filter's program as no program");
        programs.emplace_back();
        reading.lengths.push_back(record.outcome);
    }
    std::vector<sock_filter>& code = programs.back();
    size_t const left = reading.lengths.back() - code.size();
    if (record.first != code.size() || record.length != std::min<size_t>(left, QZ_CHAIN_CODE))
        return Fail(why, "the walk told a program's parts out of order");
    for (uint32_t i = 0; i < record.length; ++i)
        code.push_back(sock_filter{record.code[i].code, record.code[i].jt, record.code[i].jf,
                                   record.code[i].k});
    reading.windowed += 1;
    return true;
}

// Where a window of `reading` ended: its records as many as it tells, and
// a stream that ends there whole.
bool WindowEnded(Reading& reading, std::string* why) {
    if (reading.more ? reading.windowed != QZ_CHAIN_WINDOW : reading.windowed > QZ_CHAIN_WINDOW)
        return Fail(why, "the walk told a window of a program cut short");
    if (!reading.more && (reading.thread.programs.size() != reading.thread.filters ||
                          (!reading.thread.programs.empty() &&
                           !reading.ProgramWhole(reading.thread.programs.size() - 1))))
        return Fail(why, "the walk told a program cut short");
    return true;
}

// The threads one walk's records tell, from window `from` of each stream,
// into `readings`: the first window (`from` 0) tells each thread anew; a
// later one tells the one thread read on, as it was.
bool Parse(std::string const& bytes, uint32_t from, std::vector<Reading>& readings,
           std::string* why) {
    if (bytes.size() % sizeof(ChainRecord) != 0)
        return Fail(why, "the walk told a record cut short");
    bool ended = false;
    std::map<int, bool> seen;
    Reading* reading = nullptr;
    for (size_t at = 0; at < bytes.size(); at += sizeof(ChainRecord)) {
        ChainRecord record;
        std::memcpy(&record, bytes.data() + at, sizeof record);
        if (ended)
            return Fail(why, "the walk told more after its end");
        switch (record.kind) {
            case QZFilterChainRecords::kEnd:
                if (record.outcome != QZFilterChainRecords::kWhole)
                    return Fail(why, OutcomeText(record.outcome));
                if (reading != nullptr && !WindowEnded(*reading, why))
                    return false;
                ended = true;
                break;
            case QZFilterChainRecords::kThread: {
                if (reading != nullptr && !WindowEnded(*reading, why))
                    return false;
                int const tid = static_cast<int>(record.tid);
                if (seen[tid])
                    return Fail(why, "the walk told a thread twice");
                seen[tid] = true;
                if (record.first != from || record.outcome > 1 ||
                    (record.length == 0) != (record.filters == 0) ||
                    record.length > QZ_CHAIN_MOST_CODE)
                    return Fail(why, "the walk told a thread it was not asked");
                if (from == 0) {
                    readings.emplace_back();
                    reading = &readings.back();
                    reading->thread.tid = tid;
                    reading->thread.filters = record.filters;
                    reading->newest = record.length;
                    reading->start = record.start;
                } else {
                    if (readings.size() != 1)
                        return Fail(why, "the walk read on more than one thread");
                    reading = &readings.front();
                    if (reading->thread.tid != tid || reading->start != record.start ||
                        reading->thread.filters != record.filters ||
                        reading->newest != record.length)
                        return Fail(why, "thread " + std::to_string(tid) +
                                             "'s chain changed while it was read");
                }
                reading->more = record.outcome == 1;
                reading->windowed = 0;
                break;
            }
            case QZFilterChainRecords::kCode:
                if (reading == nullptr || static_cast<int>(record.tid) != reading->thread.tid)
                    return Fail(why, "the walk told a program of no thread");
                if (!Append(*reading, record, why))
                    return false;
                break;
            default:
                return Fail(why, "the walk told a record it does not make");
        }
    }
    if (!ended)
        return Fail(why, "the walk did not complete");
    if (from != 0 && (readings.size() != 1 || !seen[readings.front().thread.tid]))
        return Fail(why, "the thread read on ended while its chain was read");
    return true;
}

// One walk of the process of `pidfd`, as `ask` asks it: its bytes.
bool Walk(Loaded const& loaded, int pidfd, QZFilterChainRecords::ChainAsk const& ask,
          std::string& bytes, std::string* why) {
    // The thread's scratch, put once for its life (the walk sets what it
    // reads of it anew).
    static QZFilterChainRecords::ChainScratch const kNone{};
    if (!QZKernelWalk::PutForThread(loaded.scratch, &kNone, true) ||
        !QZKernelWalk::PutForThread(loaded.asked, &ask))
        return Fail(why, std::string("the walk cannot be asked (") + std::strerror(errno) + ")");
    // Every thread's window of records (32 KiB at most a thread).
    constexpr size_t kLimit = 64 * 1024 * 1024;
    return QZKernelWalk::Read(loaded.program, pidfd, bytes, kLimit, why);
}

// The windows a stream takes at most: every filter's program in parts.
constexpr uint32_t kMostWindows =
    (QZ_CHAIN_MOST_FILTERS + 32768 / QZ_CHAIN_CODE) / QZ_CHAIN_WINDOW + 1;

}  // namespace

namespace QZFilterChain {

std::optional<std::vector<Thread>> Threads(int pidfd, std::string* why, Depth depth, int tid) {
    Loaded const& loaded = Program();
    if (!loaded.why.empty()) {
        Fail(why, loaded.why);
        return std::nullopt;
    }
    if (tid < 0) {
        Fail(why, "no thread of that number");
        return std::nullopt;
    }
    std::vector<Reading> readings;
    {
        std::string bytes;
        QZFilterChainRecords::ChainAsk const ask{static_cast<uint32_t>(tid), 0};
        if (!Walk(loaded, pidfd, ask, bytes, why) || !Parse(bytes, 0, readings, why))
            return std::nullopt;
    }
    // A thread whose stream goes on past its first window is read on alone.
    for (Reading& reading : readings) {
        for (uint32_t window = 1; !reading.Done(depth); ++window) {
            if (window >= kMostWindows) {
                Fail(why, OutcomeText(QZFilterChainRecords::kTooLong));
                return std::nullopt;
            }
            std::vector<Reading> alone{std::move(reading)};
            std::string bytes;
            uint32_t const from = window * QZ_CHAIN_WINDOW;
            QZFilterChainRecords::ChainAsk const ask{
                static_cast<uint32_t>(alone.front().thread.tid), from};
            if (!Walk(loaded, pidfd, ask, bytes, why) || !Parse(bytes, from, alone, why))
                return std::nullopt;
            reading = std::move(alone.front());
        }
    }
    std::vector<Thread> threads;
    threads.reserve(readings.size());
    for (Reading& reading : readings) {
        Thread& thread = reading.thread;
        if (!thread.programs.empty())
            thread.newest = thread.programs.front();
        else
            thread.newest.clear();
        if (depth == Depth::kNewest && thread.programs.size() > 1)
            thread.programs.resize(1);
        threads.push_back(std::move(thread));
    }
    return threads;
}

bool CanNotify(std::vector<sock_filter> const& program) {
    // The instructions that can be reached: a classic program jumps only
    // forward.
    std::vector<bool> reached(program.size(), false);
    auto const reach = [&](size_t at) {
        if (at < reached.size())
            reached[at] = true;
    };
    reach(0);
    for (size_t at = 0; at < program.size(); ++at) {
        if (!reached[at])
            continue;
        sock_filter const& instruction = program[at];
        switch (BPF_CLASS(instruction.code)) {
            case BPF_RET:
                if (BPF_RVAL(instruction.code) != BPF_K ||
                    (instruction.k & SECCOMP_RET_ACTION_FULL) == SECCOMP_RET_USER_NOTIF)
                    return true;
                break;
            case BPF_JMP:
                if (BPF_OP(instruction.code) == BPF_JA) {
                    reach(at + 1 + instruction.k);
                } else {
                    reach(at + 1 + instruction.jt);
                    reach(at + 1 + instruction.jf);
                }
                break;
            default:
                reach(at + 1);
        }
    }
    return false;
}

std::optional<bool> AnyCanNotify(int pidfd, std::string* why) {
    auto const threads = Threads(pidfd, why, Depth::kWhole);
    if (!threads)
        return std::nullopt;
    for (Thread const& thread : *threads)
        for (size_t place = 0; place < thread.programs.size(); ++place)
            if (CanNotify(thread.programs[place])) {
                Fail(why, "thread " + std::to_string(thread.tid) + ", its filter " +
                              std::to_string(place + 1) + " of " +
                              std::to_string(thread.programs.size()) + " from the newest");
                return true;
            }
    return false;
}

std::string Unavailable() {
    return Program().why;
}

}  // namespace QZFilterChain
