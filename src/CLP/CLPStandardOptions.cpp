#include "CLP/CLPStandardOptions.h"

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

bool CLPAnswerStandardOption(int argc, const char* const* argv, const char* program,
                             void (*usage)(void* data), void* data) {
    const int option = CLPFindStandardOption(argc, argv);
    if (option == CLP_STANDARD_NONE)
        return false;
    if (option == CLP_STANDARD_HELP)
        usage(data);
    else
        CLPPrintVersion(program);
    std::fflush(stdout);
    return true;
}
