// The command guard's rules against their contracts, on any input.
// The lines are read twice.
// As paths: the path, the mandatory list, the allow list, the deny list,
// then names below the path:
//   - a list that covers a path matches every path at or below it, and one
//     that does not touch it matches none of them (by the path matcher
//     itself);
//   - a folder that may change as a whole holds only paths that may change.
// As a start: the first line's bytes give the preload type, the next two
// the lists ("-" for none), the next four the port, identifier, shell
// temporary folder and filter texts ("-" for unknown), the next two the
// trace level and folder ("-" for no trace), and every line is an entry of
// the environment:
//   - no loader variable but the guard's own (LD_*, GLIBC_TUNABLES) and no
//     GCONV_PATH reaches the program;
//   - each guard variable at most once, with the value the rules give it;
//   - the other entries keep their order, none is made up, and all stay
//     when there is room;
//   - at most 255 entries.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "GatewellFilter/GatewellBits.h"
#include "PathPatterns/PathPatterns.h"
#include "preload/Rules/GatewellEnvironment.h"
#include "preload/Rules/GatewellPathRules.h"

namespace {

void Require(bool holds) {
    if (!holds)
        std::abort();
}

std::string NameOf(std::string const& entry) {
    return entry.substr(0, entry.find('='));
}

bool IsGuardName(std::string const& name) {
    for (char const* guard : {"LD_PRELOAD", "LD_AOUT_PRELOAD", "LD_ELF_PRELOAD", "PRELOAD_TYPE",
                              "RS_PROV_PORT", "RS_UUID", "PRELOAD_SHELL_TEMP_FOLDER",
                              "PRELOAD_SHELL_FILTERS", "PRELOAD_ALLOW_WRITEABLE_PATH",
                              "PRELOAD_DENY_WRITEABLE_PATH", "PRELOAD_TRACE", "PRELOAD_FILE_PATH"})
        if (name == guard)
            return true;
    return false;
}

bool LoadsCode(std::string const& name) {
    return name.rfind("LD_", 0) == 0 || name == "GLIBC_TUNABLES" || name == "GCONV_PATH";
}

char const* Known(std::string const& line) {
    return line == "-" ? nullptr : line.c_str();
}

void CheckStart(std::vector<std::string> const& lines) {
    gatewell::CommandRules rules;
    for (unsigned char c : lines[0])
        rules.preloadType = (rules.preloadType + c) & 15;
    rules.hasAllow = lines[1] != "-";
    rules.allow = lines[1];
    rules.hasDeny = lines[2] != "-";
    rules.deny = lines[2];
    // The restricted shell's values, by name, as the starter knows them.
    std::vector<std::pair<std::string, char const*>> const shell = {
        {"RS_PROV_PORT", Known(lines[3])},
        {"RS_UUID", Known(lines[4])},
        {"PRELOAD_SHELL_TEMP_FOLDER", Known(lines[5])},
        {"PRELOAD_SHELL_FILTERS", Known(lines[6])},
    };
    gatewell::HandedValues handed;
    handed.port = shell[0].second;
    handed.uuid = shell[1].second;
    handed.shellTemp = shell[2].second;
    handed.filters = shell[3].second;
    handed.traceLevel = Known(lines[7]);
    handed.traceFolder = Known(lines[8]);
    bool const traced = handed.traceLevel != nullptr && handed.traceFolder != nullptr;
    // The shell value named `name` (false for no such name).
    auto const shellValue = [&](std::string const& name, char const*& value) {
        for (auto const& [known, text] : shell)
            if (known == name)
                return value = text, true;
        return false;
    };
    std::vector<char const*> env;
    for (std::string const& line : lines)
        env.push_back(line.c_str());
    env.push_back(nullptr);
    std::vector<std::string> const out =
        gatewell::StartedEnvironment(env.data(), rules, handed, nullptr);
    Require(out.size() <= gatewell::kMaxEnvironmentEntries);
    // What the guard writes for a name, when it writes it.
    bool const paths = (rules.preloadType & gatewell::kWritablePath) != 0;
    auto const expected = [&](std::string const& name, std::string& value) {
        if (name == "LD_PRELOAD")
            return value = gatewell::kPreloadValue, rules.preloadType != 0;
        if (name == "LD_AOUT_PRELOAD" || name == "LD_ELF_PRELOAD")
            return value.clear(), true;
        if (name == "PRELOAD_TYPE")
            return value = std::to_string(rules.preloadType), true;
        if (name == "PRELOAD_ALLOW_WRITEABLE_PATH")
            return value = rules.allow, paths && rules.hasAllow;
        if (name == "PRELOAD_DENY_WRITEABLE_PATH")
            return value = rules.deny, paths && rules.hasDeny;
        if (name == "PRELOAD_TRACE")
            return value = traced ? handed.traceLevel : "", traced;
        if (name == "PRELOAD_FILE_PATH")
            return value = traced ? handed.traceFolder : "", traced;
        return false;
    };
    // The input's entries that go on as they are: the first of a shell
    // value that is not known too.
    std::vector<std::string> ordinary;
    std::vector<std::string> copied;
    for (std::string const& line : lines) {
        std::string const name = NameOf(line);
        char const* value = nullptr;
        if (!IsGuardName(name) && !LoadsCode(name))
            ordinary.push_back(line);
        else if (shellValue(name, value) && value == nullptr &&
                 std::find(copied.begin(), copied.end(), name) == copied.end())
            copied.push_back(name), ordinary.push_back(line);
    }
    std::vector<std::string> kept;
    std::vector<std::string> seen;
    for (std::string const& entry : out) {
        std::string const name = NameOf(entry);
        std::string value;
        char const* known = nullptr;
        bool const isShell = shellValue(name, known);
        if (IsGuardName(name) && (!isShell || known != nullptr)) {
            for (std::string const& before : seen)
                Require(before != name);
            seen.push_back(name);
            if (isShell)
                Require(entry == name + "=" + known);
            else
                Require(expected(name, value) && entry == name + "=" + value);
            continue;
        }
        Require(!LoadsCode(name));
        kept.push_back(entry);
    }
    // Every name the rules write is there.
    for (char const* name : {"LD_PRELOAD", "LD_AOUT_PRELOAD", "LD_ELF_PRELOAD", "PRELOAD_TYPE",
                             "PRELOAD_ALLOW_WRITEABLE_PATH", "PRELOAD_DENY_WRITEABLE_PATH",
                             "PRELOAD_TRACE", "PRELOAD_FILE_PATH"}) {
        std::string value;
        bool const written = std::find(seen.begin(), seen.end(), name) != seen.end();
        Require(written == expected(name, value));
    }
    // The others: in their order, none made up, all of them when there was
    // room.
    size_t at = 0;
    for (std::string const& entry : kept) {
        while (at < ordinary.size() && ordinary[at] != entry)
            ++at;
        Require(at < ordinary.size());
        ++at;
    }
    if (ordinary.size() + seen.size() <= gatewell::kMaxEnvironmentEntries)
        Require(kept.size() == ordinary.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string const input(reinterpret_cast<char const*>(data), size);
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t const end = input.find('\n', start);
        lines.push_back(input.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    lines.resize(std::max<size_t>(lines.size(), 9));
    for (std::string const& line : lines)
        if (line.find('\0') != std::string::npos)
            return 0;
    CheckStart(lines);
    std::string const& top = lines[0];
    if (top.empty())
        return 0;
    gatewell::WritableLists const lists{lines[1].c_str(), lines[2].c_str(), lines[3].c_str()};
    bool const tree = gatewell::MayChangeTree(top.c_str(), lists);
    for (size_t i = 4; i < lines.size(); ++i) {
        std::string const& name = lines[i];
        if (!name.empty() && name[0] == '/')
            continue;
        std::string const below = name.empty() ? top : (top == "/" ? "/" : top + "/") + name;
        for (size_t list = 1; list < 4; ++list) {
            char const* patterns = lines[list].c_str();
            bool const matches = pathpatterns::ListMatches(patterns, below.c_str());
            if (pathpatterns::ListCovers(patterns, top.c_str()))
                Require(matches);
            if (!pathpatterns::ListTouches(patterns, top.c_str()))
                Require(!matches);
        }
        if (tree)
            Require(gatewell::MayChange(below.c_str(), lists));
    }
    return 0;
}
