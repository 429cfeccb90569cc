#pragma once
// The writable-path decision of the command guard over canonical paths.
//
// Pattern lists are comma-separated, each pattern trimmed of blanks (the
// empty ones left out), in the su front end's path syntax: "*" every path,
// "dir/*" dir and everything below it (never "dirx"), another pattern ending
// in '*' the paths that begin with it less the star, any other pattern only
// itself. A null list matches nothing; so does every list for the empty
// path. This is the one reader of the syntax: the front end's
// DoesPathMatch (RUXClientCommonUtils, built into ambrel and the guard)
// asks ListMatches, and the rules need no client library of the front end.
//
// A path may change when the mandatory list matches it, or when the deny
// list does not and the allow list does. A folder may be renamed (or take a
// moved one's place) only when every path at or below it may change: a
// rename moves what lies below it as well.
//
// "At or below" R: R itself, and every path that begins with R and "/"
// (for "/", every absolute path). No state; any thread; never throws.

#include <string>
#include <vector>

namespace gatewell {

struct WritableLists {
    char const* mandatory = nullptr;
    char const* allow = nullptr;
    char const* deny = nullptr;
};

// A list's patterns, trimmed, the empty ones left out (may throw
// std::bad_alloc).
std::vector<std::string> ListPatterns(char const* patterns);
// A pattern's kind, and the text it is about in `about` (the folder of
// "dir/*", the prefix of "prefix*", the path itself).
enum class PatternKind { kEvery, kFolder, kPrefix, kExact };
PatternKind KindOfPattern(std::string const& pattern, std::string& about);

// Whether `patterns` matches `path`.
bool ListMatches(char const* patterns, char const* path);
// Whether `patterns` matches every path at or below `path`.
bool ListCovers(char const* patterns, char const* path);
// Whether `patterns` matches some path at or below `path`.
bool ListTouches(char const* patterns, char const* path);

bool MayChange(char const* path, WritableLists const& lists);
bool MayChangeTree(char const* path, WritableLists const& lists);

}  // namespace gatewell
