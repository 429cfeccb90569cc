/*
 * Checks names, paths and rule values against fixed limits and returns the code of the first rule
 * that fails, so the order of the tests decides what the caller is told. The name checks share
 * helpers for length, emptiness and forbidden characters, and add their own rules about spaces and
 * dots. Full file names are split at the last backslash and each half goes to the public check for
 * its kind. The functions at the end about direct access and renames answer 1 or 0 instead of a
 * code. Lengths are counted in bytes, and nothing is kept between calls.
 */
#include "Owbglbl/VaultNameValidity.h"

#include "Owbglbl/ValueChecks.h"

#include <cstring>
#include <string_view>

namespace {
// Forbidden character sets.
constexpr std::string_view kSetA = "\\/:*?\"<>|\t\r\n\x1F";  // names
// Keep \x1F last in each set: a hex escape takes in every hexadecimal digit that follows it, so a
// letter such as "a" placed after it would change the character.
constexpr std::string_view kSetB = "/:*?\"<>|\t\r\n\x1F";   // folder paths: A without the backslash
constexpr std::string_view kSetC = "\\:*?\"<>|\t\r\n\x1F";  // group names: A without the slash
constexpr std::string_view kSetD = "\\/:*?\"<>|.\t\r\n\x1F";  // Safe names: A with the dot

// A string_view must not be built from a null pointer. As an empty view, null gets the same answer
// as an empty text.
std::string_view View(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

bool HasAny(std::string_view text, std::string_view set) {
    return text.find_first_of(set) != std::string_view::npos;
}

bool IsDotName(std::string_view text) {
    return text == "." || text == "..";
}

// The checks that open most of the functions: too long (4), empty (1), a
// character of the set (2).
int Basic(std::string_view text, std::size_t maxLength, std::string_view set) {
    // A name that is too long and also holds a "*" reports the length. The empty test matters to
    // the callers, which use front() and back() once this has passed.
    if (text.size() > maxLength)
        return INVALID_NAME_LENGTH;
    if (text.empty())
        return INVALID_NAME_FORM;
    if (HasAny(text, set))
        return INVALID_NAME_CHARACTER;
    return VALID_NAME;
}

// Object, user and group names: the basic checks, then no leading or trailing
// space (1), then the extra check, then no trailing dot (9).
template <typename Extra>
int PersonLikeName(std::string_view text, std::size_t maxLength, std::string_view set,
                   Extra extra) {
    if (int rc = Basic(text, maxLength, set); rc != VALID_NAME)
        return rc;
    if (text.front() == ' ' || text.back() == ' ')
        return INVALID_NAME_FORM;
    // Runs before the dot test, so a name that breaks both rules reports the code of the extra
    // check.
    if (int rc = extra(text); rc != VALID_NAME)
        return rc;
    if (text.back() == '.')
        return INVALID_NAME_TRAILING_DOT;
    return VALID_NAME;
}

int NoExtra(std::string_view) {
    return VALID_NAME;
}

// File names: basic checks with set A, "." and ".." (1), a leading space (8,
// when not allowed), a trailing space or dot (1).
int FileName(std::string_view text, std::size_t maxLength, bool leadingSpaceAllowed) {
    if (int rc = Basic(text, maxLength, kSetA); rc != VALID_NAME)
        return rc;
    if (IsDotName(text))
        return INVALID_NAME_FORM;
    // The two ends give different codes: " a" gives INVALID_NAME_SPACE and "a " gives
    // INVALID_NAME_FORM. When leading spaces are allowed, " a" passes.
    if (!leadingSpaceAllowed && text.front() == ' ')
        return INVALID_NAME_SPACE;
    if (text.back() == ' ' || text.back() == '.')
        return INVALID_NAME_FORM;
    return VALID_NAME;
}

// Also sets the size of the two buffers in FullFileName, and so limits the whole path there, not
// just its last part.
constexpr std::size_t kMaxFileName = 170;
constexpr std::size_t kMaxFolderPath = 170;

// The checks that both folder-path forms share.
int FolderCommon(std::string_view path) {
    if (path.size() > kMaxFolderPath)
        return INVALID_NAME_LENGTH;
    // Refusing the single backslash here guarantees that a path which passes and ends in a
    // backslash has a character before it. IsValidFolderName depends on that.
    if (path.empty() || path == "\\")
        return INVALID_NAME_FORM;
    if (path.size() > 1 && path.substr(path.size() - 2) == "\\\\")
        return INVALID_NAME_FORM;
    if (HasAny(path, kSetB))
        return INVALID_NAME_CHARACTER;
    if (path.front() == ' ' || path.front() == '.')
        return INVALID_NAME_FORM;
    return VALID_NAME;
}

// The halves are copied because the checks take terminated strings. "docs\a.txt" splits into
// "docs\" and "a.txt"; the backslash stays with the folder, since IsValidFolderName demands one at
// the end. A file directly under the root, "\a.txt", is refused because its folder half is a lone
// backslash.
int FullFileName(std::string_view path, int (*fileCheck)(const char*)) {
    if (path.size() > kMaxFileName)
        return INVALID_NAME_LENGTH;
    if (path.empty())
        return INVALID_NAME_FORM;
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string_view::npos)
        return INVALID_NAME_FORM;
    // At most 170 characters are copied into either buffer, which leaves one for the terminator.
    char folder[kMaxFileName + 1];
    path.copy(folder, slash + 1);
    folder[slash + 1] = '\0';
    if (int rc = IsValidFolderName(folder); rc != VALID_NAME)
        return rc;
    char file[kMaxFileName + 1];
    const std::size_t n = path.copy(file, path.size() - slash - 1, slash + 1);
    file[n] = '\0';
    return fileCheck(file);
}

// The first occurrence has to be the one at the end: "a.new" matches, but "a.new.new" does not,
// because the search stops at the earlier ".new". The comparison is case-sensitive.
bool EndsWithFirst(std::string_view text, std::string_view suffix) {
    const std::size_t at = text.find(suffix);
    return at != std::string_view::npos && at + suffix.size() == text.size();
}
}  // namespace

int IsValidObjectName(const char* name) {
    return PersonLikeName(View(name), 28, kSetA, NoExtra);
}

int IsValidUserName(const char* name) {
    return PersonLikeName(View(name), 128, kSetA, [](std::string_view text) {
        // Index 27 is the 28th character. A longer name is refused when its first 28 characters
        // would end in a space; at exactly 28 the trailing-space test has already caught it.
        return (text.size() > 28 && text[27] == ' ') ? INVALID_NAME_FORM : VALID_NAME;
    });
}

int IsValidGroupName(const char* name) {
    // Set C leaves out the slash, so "a/b" is accepted as a group name but not as a user name.
    return PersonLikeName(View(name), 128, kSetC, NoExtra);
}

int IsValidSafeName(const char* name) {
    const std::string_view text = View(name);
    if (int rc = Basic(text, 28, kSetD); rc != VALID_NAME)
        return rc;
    // Set D holds just four of the control characters; this loop refuses the others. Bytes of 0x80
    // and above pass whether char is signed or not.
    for (char c : text) {
        if (c >= 0x01 && c <= 0x1F)
            return INVALID_NAME_CHARACTER;
    }
    // Safe names report a space at either end as INVALID_NAME_SPACE, where PersonLikeName gives
    // INVALID_NAME_FORM. A trailing dot needs no test, as set D refuses every dot.
    if (text.front() == ' ' || text.back() == ' ')
        return INVALID_NAME_SPACE;
    return VALID_NAME;
}

int IsValidFileNameWithLen(const char* name, int maxLength) {
    // Cast directly, a negative length would become a huge limit. As 0 it refuses every non-empty
    // name for its length.
    return FileName(View(name), maxLength < 0 ? 0 : static_cast<std::size_t>(maxLength), false);
}

int IsValidFileName(const char* name) {
    return IsValidFileNameWithLen(name, kMaxFileName);
}

int IsValidFileNameForRename(const char* name) {
    return FileName(View(name), kMaxFileName, true);
}

int IsValidBackupFileName(const char* name) {
    return FileName(View(name), 260, true);
}

int IsValidNewFileName(const char* name) {
    if (int rc = IsValidFileName(name); rc != VALID_NAME)
        return rc;
    // Reading name[0] relies on the check above having refused null and empty names. ".profile"
    // passes that check and is refused here.
    return (name[0] == '.' || name[0] == ' ') ? INVALID_NAME_FORM : VALID_NAME;
}

int IsValidBackupPoolName(const char* name) {
    const std::string_view text = View(name);
    if (int rc = Basic(text, 28, kSetA); rc != VALID_NAME)
        return rc;
    if (IsDotName(text))
        return INVALID_NAME_FORM;
    // Any space is refused, not just one at the ends. This comes before the dot test, so "a b."
    // reports the space.
    if (text.find(' ') != std::string_view::npos)
        return INVALID_NAME_SPACE;
    if (text.back() == '.')
        return INVALID_NAME_FORM;
    return VALID_NAME;
}

int IsValidFolderName(const char* path) {
    const std::string_view text = View(path);
    if (int rc = FolderCommon(text); rc != VALID_NAME)
        return rc;
    if (text.back() != '\\')
        return INVALID_NAME_FORM;
    const char before = text[text.size() - 2];  // exists: a single backslash was refused
    // "docs.\" and "docs \" are refused: the folder's own name may not end in a dot or a space.
    if (before == '.' || before == ' ')
        return INVALID_NAME_FORM;
    return VALID_NAME;
}

int IsValidFolderNameWithoutTrailingBackslash(const char* path) {
    const std::string_view text = View(path);
    if (int rc = FolderCommon(text); rc != VALID_NAME)
        return rc;
    if (text.size() > 1 && text[text.size() - 2] == '.')
        return INVALID_NAME_FORM;
    return VALID_NAME;
}

int IsValidFullFileName(const char* path) {
    return FullFileName(View(path), IsValidFileName);
}

int IsValidFullFileNameForRename(const char* path) {
    // Only the file half is relaxed, to allow a leading space; the folder half follows the same
    // rules as in IsValidFullFileName.
    return FullFileName(View(path), IsValidFileNameForRename);
}

int IsValidLocationName(const char* name) {
    if (name == nullptr)
        return INVALID_NAME_FORM;
    const std::string_view text = name;
    if (text.size() > 127)
        return INVALID_NAME_LENGTH;
    // The root has to be accepted before the trailing-backslash test below, which would refuse it.
    if (text == "\\")
        return VALID_NAME;
    if (text.empty() || text.front() != '\\')
        return INVALID_NAME_FORM;
    if (text.find("\\\\") != std::string_view::npos)
        return INVALID_NAME_FORM;
    if (text.back() == '\\' || text.back() == ' ')
        return INVALID_NAME_FORM;
    return VALID_NAME;
}

int IsValidSSHPublicKey(const char* key) {
    const std::string_view text = View(key);
    if (text.size() > 8192)
        return INVALID_NAME_LENGTH;
    if (text.empty())
        return INVALID_NAME_FORM;
    // A line break at the very end counts too, so a key read as a line must have it removed first.
    if (text.find('\n') != std::string_view::npos)
        return INVALID_NAME_CHARACTER;
    return VALID_NAME;
}

int IsValidSSHPublicKeyFingerprint(const char* print) {
    const std::string_view text = View(print);
    // The length must match exactly, so null and empty texts report a length error here, not a
    // form error.
    if (text.size() != 32)
        return INVALID_NAME_LENGTH;
    if (HasAny(text, kSetA))
        return INVALID_NAME_CHARACTER;
    // Colons were refused above through set A. What reaches this point and fails, such as a "g",
    // reports INVALID_NAME_SPACE.
    return IsHexadecimal(print) ? VALID_NAME : INVALID_NAME_SPACE;
}

int IsValidFileCategoryType(int type) {
    return (type >= 1 && type <= 4) ? VALID_NAME : INVALID_NAME_SPACE;
}

int IsValidRuleEffect(unsigned int effect) {
    // The parameter is unsigned, so a negative number passed in becomes large and is refused.
    return effect < 3 ? VALID_NAME : INVALID_RULE_VALUE;
}

int IsValidRuleOptions(std::uint64_t options) {
    // Zero passes, as does any value with one of the lowest four bits set; the higher bits do not
    // count by themselves. 0x10 is refused and 0x11 passes.
    return (options == 0 || (options & 0xF) != 0) ? VALID_NAME : INVALID_RULE_VALUE;
}

int IsValidRuleExternalObjectId(int id) {
    return id == 5 ? VALID_NAME : INVALID_RULE_VALUE;
}

int IsValidRuleExternalObjectData(const char*) {
    return VALID_NAME;
}

int IsValidRuleXML(const char*) {
    return VALID_NAME;
}

int IsFileNameDirectAccessAllowed(const char*) {
    return 0;
}

int IsRenameAllowed(const char*, const char*, const char* oldName, const char* newName) {
    // A rename is refused only when the two names get different answers. As long as
    // IsFileNameDirectAccessAllowed gives 0 for every name, the result is 1.
    return IsFileNameDirectAccessAllowed(oldName) == IsFileNameDirectAccessAllowed(newName) ? 1 : 0;
}

int IsSpecialVSSRename(const char* oldName, const char* newName) {
    // Only the endings are compared, not the stems: "a.new" to "b.dat" also gives 1.
    return (EndsWithFirst(View(oldName), ".new") && EndsWithFirst(View(newName), ".dat")) ? 1 : 0;
}
