// The command guard's rules against their contracts, on any input: lines
// of path, mandatory list, allow list, deny list, then names below the path.
//   - a list that covers a path matches every path at or below it, and one
//     that does not touch it matches none of them (by the path matcher
//     itself);
//   - a folder that may change as a whole holds only paths that may change.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "preload/Rules/GatewellPathRules.h"

namespace {

void Require(bool holds) {
    if (!holds)
        std::abort();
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
    std::string const& top = lines[0];
    if (top.empty() || top.find('\0') != std::string::npos)
        return 0;
    for (size_t i = 1; i < 4; ++i)
        if (lines[i].find('\0') != std::string::npos)
            return 0;
    gatewell::WritableLists const lists{lines[1].c_str(), lines[2].c_str(), lines[3].c_str()};
    bool const tree = gatewell::MayChangeTree(top.c_str(), lists);
    for (size_t i = 4; i < lines.size(); ++i) {
        std::string const& name = lines[i];
        if (name.find('\0') != std::string::npos || (!name.empty() && name[0] == '/'))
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
