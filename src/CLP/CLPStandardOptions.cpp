/*
 * Answers --help or --version given as the first argument and turns the result of writing standard
 * output into an exit status. The answer is buffered, printed and then flushed, in that order. A
 * failed flush leaves its errno in one process-wide atomic, which the finishing step reads for the
 * reason in its message.
 */
#include "CLP/CLPStandardOptions.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CLPBuildCommit.h"

int CLPFindStandardOption(int argc, const char* const* argv) {
    if (argc < 2 || argv == nullptr || argv[1] == nullptr)
        return CLP_STANDARD_NONE;
    if (std::strcmp(argv[1], "--help") == 0)
        return CLP_STANDARD_HELP;
    if (std::strcmp(argv[1], "--version") == 0)
        return CLP_STANDARD_VERSION;
    return CLP_STANDARD_NONE;
}

void CLPPrintVersion(const char* program) {
    std::printf("%s version %d.%d.%d.%d (commit %s)\n", program, CLP_VERSION_PARTS[0],
                CLP_VERSION_PARTS[1], CLP_VERSION_PARTS[2], CLP_VERSION_PARTS[3], CLP_BUILD_COMMIT);
}

void CLPPrintManualPage(const char* page) {
    std::printf("\nEvery option, file, exit status and message: the manual page %s.\n", page);
}

namespace {

// The reason the last flush of standard output failed (0: none failed).
std::atomic<int> g_outputError{0};

}  // namespace

void CLPHoldStandardOutput() {
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}

int CLPFlushStandardOutput() {
    int const result = std::fflush(stdout);
    // errno is read at once, before another library call can change it; EIO stands in when fflush
    // fails without setting it.
    if (result != 0)
        g_outputError.store(errno != 0 ? errno : EIO);
    return result;
}

int CLPFinishStandardOutput(const char* program, const char* what, int failure) {
    // A flush with nothing left to write can succeed after an earlier one lost data, but ferror
    // still remembers that failure, so both are tested.
    if (CLPFlushStandardOutput() == 0 && std::ferror(stdout) == 0)
        return 0;
    const int error = g_outputError.load() != 0 ? g_outputError.load() : EIO;
    std::fprintf(stderr, "%s: the %s could not be written to standard output (%s)\n", program, what,
                 std::strerror(error));
    return failure;
}

int CLPAnswerStandardOption(int argc, const char* const* argv, const char* program,
                            void (*usage)(void* data), void* data, int failure) {
    const int option = CLPFindStandardOption(argc, argv);
    if (option == CLP_STANDARD_NONE)
        return CLP_NOT_ANSWERED;
    CLPHoldStandardOutput();
    if (option == CLP_STANDARD_HELP)
        usage(data);
    else
        CLPPrintVersion(program);
    return CLPFinishStandardOutput(program, option == CLP_STANDARD_HELP ? "help" : "version",
                                   failure);
}
