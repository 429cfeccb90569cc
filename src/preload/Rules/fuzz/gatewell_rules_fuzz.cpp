// The command guard's rules against their contracts, on any input.
// The lines are read twice.
// As paths: the path, the mandatory list, the allow list, the deny list,
// then names below the path:
//   - a list that covers a path matches every path at or below it, and one
//     that does not touch it matches none of them (by the path matcher
//     itself);
//   - a folder that may change as a whole holds only paths that may change.
// As a start: the first line's bytes give the preload type, the next two
// the lists ("-" for none), the next two the port and identifier texts
// ("-" for unknown), and every line is an entry of the environment:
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
#include <vector>

#include "preload/Rules/GatewellBits.h"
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
    for (char const* guard :
         {"LD_PRELOAD", "LD_AOUT_PRELOAD", "LD_ELF_PRELOAD", "PRELOAD_TYPE", "RS_PROV_PORT",
          "RS_UUID", "PRELOAD_ALLOW_WRITEABLE_PATH", "PRELOAD_DENY_WRITEABLE_PATH"})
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
    char const* const port = Known(lines[3]);
    char const* const uuid = Known(lines[4]);
    std::vector<char const*> env;
    for (std::string const& line : lines)
        env.push_back(line.c_str());
    env.push_back(nullptr);
    std::vector<std::string> const out =
        gatewell::StartedEnvironment(env.data(), rules, port, uuid, nullptr);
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
        return false;
    };
    // The input's entries that go on as they are: the first of an
    // identifier whose value is not known too.
    std::vector<std::string> ordinary;
    bool portSeen = false, uuidSeen = false;
    for (std::string const& line : lines) {
        std::string const name = NameOf(line);
        if (!IsGuardName(name) && !LoadsCode(name))
            ordinary.push_back(line);
        else if (name == "RS_PROV_PORT" && port == nullptr && !portSeen)
            portSeen = true, ordinary.push_back(line);
        else if (name == "RS_UUID" && uuid == nullptr && !uuidSeen)
            uuidSeen = true, ordinary.push_back(line);
    }
    std::vector<std::string> kept;
    std::vector<std::string> seen;
    for (std::string const& entry : out) {
        std::string const name = NameOf(entry);
        std::string value;
        if (IsGuardName(name) && (name != "RS_PROV_PORT" || port != nullptr) &&
            (name != "RS_UUID" || uuid != nullptr)) {
            for (std::string const& before : seen)
                Require(before != name);
            seen.push_back(name);
            if (name == "RS_PROV_PORT" || name == "RS_UUID")
                Require(entry == name + "=" + (name == "RS_PROV_PORT" ? port : uuid));
            else
                Require(expected(name, value) && entry == name + "=" + value);
            continue;
        }
        Require(!LoadsCode(name));
        kept.push_back(entry);
    }
    // Every name the rules write is there.
    for (char const* name : {"LD_PRELOAD", "LD_AOUT_PRELOAD", "LD_ELF_PRELOAD", "PRELOAD_TYPE",
                             "PRELOAD_ALLOW_WRITEABLE_PATH", "PRELOAD_DENY_WRITEABLE_PATH"}) {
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
    lines.resize(std::max<size_t>(lines.size(), 5));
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
            bool const matches = gatewell::ListMatches(patterns, below.c_str());
            if (gatewell::ListCovers(patterns, top.c_str()))
                Require(matches);
            if (!gatewell::ListTouches(patterns, top.c_str()))
                Require(!matches);
        }
        if (tree)
            Require(gatewell::MayChange(below.c_str(), lists));
    }
    return 0;
}
