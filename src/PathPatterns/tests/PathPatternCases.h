#pragma once
// The one table of cases for the path pattern syntax (see PathPatterns.h):
// the matcher and the su front end's DoesPathMatch both answer it.

namespace pathpatterns_test {

struct PathPatternCase {
    char const* path;
    char const* patterns;  // null: no list at all
    bool match;
};

inline constexpr PathPatternCase kPathPatternCases[] = {
    {"", "", false},  // an empty path matches nothing
    {"", "*", false},
    {"/x", nullptr, false},
    {"/x", "", false},
    {"/x", " , ,", false},
    {"/tmp/x", "/var/*, /tmp/*", true},
    {"/tmp", "/tmp/*", true},  // the folder itself
    {"/tmp/a/b", "/tmp/*", true},
    {"/tmpx", "/tmp/*", false},  // never a sibling that shares the prefix
    {"/tmpfile", "/tmp/*", false},
    {"/TMP/x", "/tmp/*", false},
    {"/usr/bin/id", "*", true},
    {"/usr/bin/id", "/usr/bin/i*", true},
    {"/usr/bin/ls", "/usr/bin/i*", false},
    {"/usr/bin/id", " /usr/bin/id ,", true},
    {"/usr/bin/idx", "/usr/bin/id", false},
    {"/etc", "/*", true},
};

}  // namespace pathpatterns_test
