// Validity of the names of Vault objects (Safes, users, groups, files and
// objects, folder paths, locations, backup files and pools, SSH keys) and of
// a few numbers (file category types, access-rule values).
//
// Each function returns 0 for a valid value or a small code that says what
// is wrong; the checks run in a fixed order and the first failing one
// decides. Lengths are in bytes. Nothing is reported elsewhere; callers map
// the codes to their own errors. A null text counts as empty. No state;
// thread-safe.
#pragma once

#include <cstdint>

enum : int {
    VALID_NAME = 0,
    INVALID_NAME_FORM = 1,       // empty, reserved name, badly placed space, dot or backslash
    INVALID_NAME_CHARACTER = 2,  // a forbidden character; for SSH keys a line break
    INVALID_NAME_LENGTH = 4,     // too long; for a fingerprint not exactly 32 characters
    INVALID_NAME_SPACE =
        8,  // a space where none is allowed; bad category type; fingerprint not hex
    INVALID_NAME_TRAILING_DOT = 9,
    INVALID_RULE_VALUE = 32,
};

int IsValidObjectName(const char* name);  // at most 28
int IsValidUserName(const char* name);   // at most 128; no space as 28th character of a longer name
int IsValidGroupName(const char* name);  // at most 128; a slash is allowed
int IsValidSafeName(const char* name);   // at most 28; no dot, no control character
int IsValidFileNameWithLen(const char* name, int maxLength);
int IsValidFileName(const char* name);           // at most 170
int IsValidFileNameForRename(const char* name);  // at most 170; a leading space is allowed
int IsValidBackupFileName(const char* name);     // as for rename, at most 260
int IsValidNewFileName(const char* name);  // a file name that starts with neither a dot nor a space
int IsValidBackupPoolName(const char* name);  // at most 28, no space anywhere
// A backslash-separated folder path ending in a backslash, such as Root\Sub\.
int IsValidFolderName(const char* path);
// A folder path without the final backslash, such as Root\Sub.
int IsValidFolderNameWithoutTrailingBackslash(const char* path);
// A folder path and a file name, such as Root\Sub\a.txt.
int IsValidFullFileName(const char* path);
int IsValidFullFileNameForRename(const char* path);
// "\" alone, or "\Loc\Sub" (at most 127; null gives 1).
int IsValidLocationName(const char* name);
int IsValidSSHPublicKey(const char* key);               // at most 8192, no line feed
int IsValidSSHPublicKeyFingerprint(const char* print);  // exactly 32 hexadecimal digits

int IsValidFileCategoryType(int type);                // 1 to 4
int IsValidRuleEffect(unsigned int effect);           // below 3
int IsValidRuleOptions(std::uint64_t options);        // 0, or any of the low four bits set
int IsValidRuleExternalObjectId(int id);              // 5
int IsValidRuleExternalObjectData(const char* data);  // always 0
int IsValidRuleXML(const char* xml);                  // always 0

// No file name allows direct access: always 0.
int IsFileNameDirectAccessAllowed(const char* fileName);
// 1 when the old and the new name have the same direct-access status (so
// always). The first two arguments, the Safe and the folder, are not read.
int IsRenameAllowed(const char* safeName, const char* folder, const char* oldName,
                    const char* newName);
// 1 when the first ".new" of the old name is its last four characters and the
// first ".dat" of the new name is its last four characters; else 0.
int IsSpecialVSSRename(const char* oldName, const char* newName);
