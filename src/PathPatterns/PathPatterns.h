#pragma once
// The path pattern lists of the su front end and the command guard, over
// canonical paths.
//
// Pattern lists are comma-separated, each pattern trimmed of blanks (the
// empty ones left out): "*" every path, "dir/*" dir and everything below it
// (never "dirx"), another pattern ending in '*' the paths that begin with it
// less the star, any other pattern only itself. A null list matches
// nothing; so does every list for the empty path. This is the one reader of
// the syntax: the front end's DoesPathMatch (RUXClientCommonUtils) and the
// guard's writable-path rules (preload/Rules/GatewellPathRules.h) ask it.
//
// "At or below" R: R itself, and every path that begins with R and "/"
// (for "/", every absolute path). No state; any thread; never throws but
// ListPatterns (std::bad_alloc).

#include <string>
#include <vector>

namespace pathpatterns {

// A list's patterns, trimmed, the empty ones left out.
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

}  // namespace pathpatterns
