#include "QZCallerFacts/QZKernelLoad.h"

#include <bpf/libbpf.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// The line of the load going on this thread in which libbpf named the
// program the kernel refused.
thread_local std::string t_refused;

int Quiet(libbpf_print_level level, char const* format, va_list arguments) {
    if (level != LIBBPF_WARN || !t_refused.empty())
        return 0;
    char line[256];
    std::vsnprintf(line, sizeof line, format, arguments);
    std::string text(line);
    if (text.find("failed to load") == std::string::npos)
        return 0;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    t_refused = text;
    return 0;
}

}  // namespace

namespace QZKernelLoad {

void QuietLibbpf() {
    static std::once_flag set;
    std::call_once(set, [] { libbpf_set_print(Quiet); });
}

std::string TakeRefused() {
    std::string taken;
    taken.swap(t_refused);
    return taken;
}

}  // namespace QZKernelLoad
