/*
 * Decides whether one path, or a path with all below it, may change, from three pattern lists.
 */
#include "preload/Rules/GatewellPathRules.h"

#include "PathPatterns/PathPatterns.h"

namespace gatewell {

using pathpatterns::ListCovers;
using pathpatterns::ListMatches;
using pathpatterns::ListTouches;

bool MayChange(char const* path, WritableLists const& lists) {
    return ListMatches(lists.mandatory, path) ||
           (!ListMatches(lists.deny, path) && ListMatches(lists.allow, path));
}

bool MayChangeTree(char const* path, WritableLists const& lists) {
    // One denied path below is enough to refuse, unless the mandatory list covers the tree.
    return ListCovers(lists.mandatory, path) ||
           (!ListTouches(lists.deny, path) && ListCovers(lists.allow, path));
}

}  // namespace gatewell
