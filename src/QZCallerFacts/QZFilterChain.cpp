#include "QZCallerFacts/QZFilterChain.h"

#include <bpf/libbpf.h>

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
        if (made.program < 0)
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

// The threads the records tell; false (with `why`) where they do not read
// as the program tells them, or end otherwise than whole.
bool Parse(std::string const& bytes, std::vector<QZFilterChain::Thread>& threads,
           std::string* why) {
    if (bytes.size() % sizeof(ChainRecord) != 0)
        return Fail(why, "the walk told a record cut short");
    bool ended = false;
    std::map<int, bool> seen;
    // The length each thread's record told of its newest program.
    std::vector<size_t> lengths;
    auto const whole = [&] {
        return threads.empty() || threads.back().newest.size() == lengths.back();
    };
    for (size_t at = 0; at < bytes.size(); at += sizeof(ChainRecord)) {
        ChainRecord record;
        std::memcpy(&record, bytes.data() + at, sizeof record);
        if (ended)
            return Fail(why, "the walk told more after its end");
        switch (record.kind) {
            case QZFilterChainRecords::kEnd:
                if (record.outcome != QZFilterChainRecords::kWhole)
                    return Fail(why, OutcomeText(record.outcome));
                ended = true;
                break;
            case QZFilterChainRecords::kThread: {
                if (!whole())
                    return Fail(why, "the walk told a program cut short");
                if (seen[static_cast<int>(record.tid)])
                    return Fail(why, "the walk told a thread twice");
                seen[static_cast<int>(record.tid)] = true;
                QZFilterChain::Thread thread;
                thread.tid = static_cast<int>(record.tid);
                thread.filters = record.filters;
                if ((record.length == 0) != (record.filters == 0) ||
                    record.length > QZ_CHAIN_MOST_CODE)
                    return Fail(why, "the walk told a thread's newest filter as no program");
                threads.push_back(std::move(thread));
                lengths.push_back(record.length);
                break;
            }
            case QZFilterChainRecords::kCode: {
                if (threads.empty() || static_cast<int>(record.tid) != threads.back().tid)
                    return Fail(why, "the walk told a program of no thread");
                std::vector<sock_filter>& code = threads.back().newest;
                if (record.first != code.size() || record.length == 0 ||
                    record.length > QZ_CHAIN_CODE || code.size() + record.length > lengths.back())
                    return Fail(why, "the walk told a program's parts out of order");
                for (uint32_t i = 0; i < record.length; ++i)
                    code.push_back(sock_filter{record.code[i].code, record.code[i].jt,
                                               record.code[i].jf, record.code[i].k});
                break;
            }
            default:
                return Fail(why, "the walk told a record it does not make");
        }
    }
    if (!ended)
        return Fail(why, "the walk did not complete");
    if (!whole())
        return Fail(why, "the walk told a program cut short");
    return true;
}

}  // namespace

namespace QZFilterChain {

std::optional<std::vector<Thread>> Threads(int pidfd, std::string* why) {
    Loaded const& loaded = Program();
    if (!loaded.why.empty()) {
        Fail(why, loaded.why);
        return std::nullopt;
    }
    // Every thread's record and its newest program's parts.
    constexpr size_t kLimit = 64 * 1024 * 1024;
    std::string bytes;
    if (!QZKernelWalk::Read(loaded.program, pidfd, bytes, kLimit, why))
        return std::nullopt;
    std::vector<Thread> threads;
    if (!Parse(bytes, threads, why))
        return std::nullopt;
    return threads;
}

std::string Unavailable() {
    return Program().why;
}

}  // namespace QZFilterChain
