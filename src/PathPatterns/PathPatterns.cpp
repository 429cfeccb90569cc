#include "PathPatterns/PathPatterns.h"

#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"

namespace pathpatterns {
namespace {

// The patterns of a list as the path matcher reads them: trimmed, the empty
// ones left out.
std::vector<std::string> Patterns(char const* patterns) {
    std::vector<std::string> parts, out;
    if (patterns == nullptr)
        return out;
    SplitString(patterns, ',', parts);
    for (std::string& part : parts) {
        StTrimSpaces(part);
        if (!part.empty())
            out.push_back(part);
    }
    return out;
}

bool Begins(std::string const& text, std::string const& start) {
    return text.compare(0, start.size(), start) == 0;
}

// Whether `path` is `top` or lies below it (below "/": every absolute
// path).
bool AtOrBelow(std::string const& path, std::string const& top) {
    return path == top || Begins(path, top == "/" ? "/" : top + "/");
}

// Whether the pattern `folder`/* matches `path`, as the matcher reads it
// (the folder "" holds every absolute path; "/" only "/" and "//...").
bool InFolder(std::string const& path, std::string const& folder) {
    return path == folder || Begins(path, folder + "/");
}

using Kind = PatternKind;

}  // namespace

Kind KindOfPattern(std::string const& pattern, std::string& about) {
    if (pattern == "*")
        return Kind::kEvery;
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, "/*") == 0) {
        about = pattern.substr(0, pattern.size() - 2);
        return Kind::kFolder;
    }
    if (pattern.back() == '*') {
        about = pattern.substr(0, pattern.size() - 1);
        return Kind::kPrefix;
    }
    about = pattern;
    return Kind::kExact;
}

std::vector<std::string> ListPatterns(char const* patterns) {
    return Patterns(patterns);
}

namespace {

// Whether `holds(kind, about, path)` for some pattern of the list.
template <class Holds>
bool AnyPattern(char const* patterns, char const* path, Holds holds) {
    if (path == nullptr || *path == '\0')
        return false;
    std::string const top = path;
    for (std::string const& pattern : Patterns(patterns)) {
        std::string about;
        Kind const kind = KindOfPattern(pattern, about);
        if (holds(kind, about, top))
            return true;
    }
    return false;
}

}  // namespace

bool ListMatches(char const* patterns, char const* path) {
    try {
        return AnyPattern(patterns, path,
                          [](Kind kind, std::string const& about, std::string const& top) {
                              switch (kind) {
                                  case Kind::kEvery:
                                      return true;
                                  case Kind::kFolder:
                                      return InFolder(top, about);
                                  case Kind::kPrefix:
                                      return Begins(top, about);
                                  case Kind::kExact:
                                      return top == about;
                              }
                              return false;
                          });
    } catch (...) {
        return false;
    }
}

bool ListCovers(char const* patterns, char const* path) {
    return AnyPattern(patterns, path,
                      [](Kind kind, std::string const& about, std::string const& top) {
                          switch (kind) {
                              case Kind::kEvery:
                                  return true;
                              case Kind::kFolder:
                                  // Below "/" lie paths such as "/x", which only the folder ""
                                  // holds.
                                  return InFolder(top, about) && (top != "/" || about.empty());
                              case Kind::kPrefix:
                                  return Begins(top, about);
                              case Kind::kExact:
                                  return false;  // what lies below the path does not match it
                          }
                          return false;
                      });
}

bool ListTouches(char const* patterns, char const* path) {
    return AnyPattern(
        patterns, path, [](Kind kind, std::string const& about, std::string const& top) {
            switch (kind) {
                case Kind::kEvery:
                    return true;
                case Kind::kFolder:
                    // The path itself, or the folder when it lies below the path.
                    return InFolder(top, about) || AtOrBelow(about, top);
                case Kind::kPrefix:
                    // The path itself, or a path below it that begins with the
                    // prefix (the prefix itself, made longer if need be).
                    return Begins(top, about) || Begins(about, top == "/" ? "/" : top + "/");
                case Kind::kExact:
                    return AtOrBelow(about, top);
            }
            return false;
        });
}

}  // namespace pathpatterns
