/*
 * Judges one thread by elimination: its chain is read through QZFilterChain, each test that fails
 * returns at once with its reason, and kLaid is set only after the last has passed.
 */
#include "QZCallerFacts/QZGuardLay.h"

#include <algorithm>

#include "GatewellFilter/GatewellFilterProgram.h"
#include "QZCallerFacts/QZFilterChain.h"

namespace QZGuardLay {

Judgement Judge(int pidfd, int tid, int preloadType, unsigned filters) {
    Judgement judged;
    // Zero must stop here, because Threads takes it as asking for every thread; a negative number
    // would come back as kUnread.
    if (tid <= 0) {
        judged.verdict = Verdict::kNotLaid;
        judged.why = "thread " + std::to_string(tid) + " is none of the process's";
        return judged;
    }
    std::string why;
    auto const threads = QZFilterChain::Threads(pidfd, &why, QZFilterChain::Depth::kNewest, tid);
    if (!threads) {
        // The verdict keeps its initial kUnread, which tells a failed read from a chain that did
        // not match.
        judged.why = "the filter chain cannot be read: " + why;
        return judged;
    }
    judged.verdict = Verdict::kNotLaid;
    auto const thread =
        std::find_if(threads->begin(), threads->end(),
                     [tid](QZFilterChain::Thread const& each) { return each.tid == tid; });
    if (thread == threads->end()) {
        judged.why = "thread " + std::to_string(tid) + " is none of the process's";
        return judged;
    }
    // The count must match exactly: with 2 asked and 3 held, the answer is kNotLaid whatever the
    // newest filter is.
    if (thread->filters != filters) {
        judged.why = "the thread holds " + std::to_string(thread->filters) + " filters, not " +
                     std::to_string(filters);
        return judged;
    }
    // Either form passes, and the verdict does not tell which one matched.
    bool const guards =
        gatewell::IsGuardFilter(thread->newest, gatewell::FilterShapeOf(preloadType, false)) ||
        gatewell::IsGuardFilter(thread->newest, gatewell::FilterShapeOf(preloadType, true));
    if (!guards) {
        judged.why = "the thread's newest filter (" + std::to_string(thread->newest.size()) +
                     " instructions) is not the guard's of type " + std::to_string(preloadType);
        return judged;
    }
    judged.verdict = Verdict::kLaid;
    return judged;
}

}  // namespace QZGuardLay
