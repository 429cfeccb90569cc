#pragma once
// The writable-path decision of the command guard over canonical paths.
//
// Pattern lists are read by PathPatterns/PathPatterns.h, the one reader of
// the syntax.
//
// A path may change when the mandatory list matches it, or when the deny
// list does not and the allow list does. A folder may be renamed (or take a
// moved one's place) only when every path at or below it may change: a
// rename moves what lies below it as well.
//
// No state; any thread; never throws.

namespace gatewell {

struct WritableLists {
    char const* mandatory = nullptr;
    char const* allow = nullptr;
    char const* deny = nullptr;
};

bool MayChange(char const* path, WritableLists const& lists);
bool MayChangeTree(char const* path, WritableLists const& lists);

}  // namespace gatewell
