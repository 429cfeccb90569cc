#pragma once
// The environment of a program the command guard starts.
//
// Every guard variable once, by its exact name (a second entry of a name is
// dropped; an entry named otherwise is copied as it is): LD_PRELOAD the
// guard's own value (none when the program's preload type is 0),
// LD_AOUT_PRELOAD and LD_ELF_PRELOAD empty, PRELOAD_TYPE the program's
// type, RS_PROV_PORT, RS_UUID, PRELOAD_SHELL_TEMP_FOLDER and
// PRELOAD_SHELL_FILTERS as the starting process knows them (an entry whose
// value it does not know goes on as it is; added under bit 4 when missing),
// the writable-path lists under bit 8 (none otherwise), PRELOAD_TRACE and
// PRELOAD_FILE_PATH the starting process's own (none when it traces
// nothing): what the user sets at a start changes no rule.
// Removed: the loader's other variables (LD_*, GLIBC_TUNABLES) and
// GCONV_PATH, from which the system library's iconv loads modules: they
// would run the caller's code inside the program. At most 255 entries, the
// guard's own never among those cut.
//
// No state; any thread; never throws but for allocation failure.

#include <string>
#include <vector>

namespace gatewell {

// The rules a started program runs under.
struct CommandRules {
    int preloadType = 0;
    bool hasAllow = false;
    std::string allow;
    bool hasDeny = false;
    std::string deny;
    int bitLevel = 0;
};

// A trace of the rewriting (the guard's Log), or null.
using EnvironmentTrace = void (*)(int level, char const* format, ...);

constexpr size_t kMaxEnvironmentEntries = 255;

// What the starting process hands on, as it knows it (null: not known).
struct HandedValues {
    char const* port = nullptr;         // RS_PROV_PORT
    char const* uuid = nullptr;         // RS_UUID
    char const* shellTemp = nullptr;    // PRELOAD_SHELL_TEMP_FOLDER
    char const* filters = nullptr;      // PRELOAD_SHELL_FILTERS
    char const* traceLevel = nullptr;   // PRELOAD_TRACE and PRELOAD_FILE_PATH;
    char const* traceFolder = nullptr;  // null: the starter traces nothing
};

// The environment for a program started under `rules` from `env` (a
// null-ended list), with what the starting process hands on.
std::vector<std::string> StartedEnvironment(char const* const* env, CommandRules const& rules,
                                            HandedValues const& handed, EnvironmentTrace trace);

}  // namespace gatewell
