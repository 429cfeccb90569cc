// Path-text functions of the OS layer. Paths are plain byte texts; the
// functions that change a path change the caller's buffer in place and never
// touch the file system, except XStandartizePrefixName, which also tells
// whether the path is a directory. They hold no state and may run on any
// thread. Where a function appends, the caller's buffer must hold
// XPATH_BUFFER_SIZE bytes; a result that would not fit is refused (false).
#pragma once

#include <cstddef>

inline constexpr size_t XPATH_MAX = 260;
inline constexpr size_t XPATH_BUFFER_SIZE = XPATH_MAX + 1;

// Appends "/" to a non-empty path that does not end in one; true when the path
// is an existing directory.
bool XStandartizePrefixName(char* path);
// 1 to 250 characters, no trailing blank, no backslash and none of "/:*?<>|.~".
bool XIsFileName(const char* name);
// The same, with "/:*?<>|~" (a dot is allowed).
bool XIsFolderName(const char* name);
// Shell wildcard match without regard to case.
bool XPathMatchSpec(const char* name, const char* pattern);
// Cuts the path at its last "/" (the "/" goes too); true when there was one.
bool XPathRemoveFileSpec(char* path);
// Cuts at the last "." of the whole path, even one inside a folder name.
void XPathRemoveExtension(char* path);
// Replaces everything from the last "." with `extension` (which carries its
// own "."), or appends it when there is no "."; false when it would not fit.
bool XPathRenameExtension(char* path, const char* extension);
// The last "." after the last "/", or the end of the text.
char* XPathFindExtension(char* path);
const char* XPathFindExtension(const char* path);
// The text after the last "/" when that is not empty, else the whole path.
char* XPathFindFileName(char* path);
const char* XPathFindFileName(const char* path);
// Replaces the path with "/"; true.
bool XPathStripToRoot(char* path);
