#include "OSObjects/CQZGOSOUserLockFolder.h"

#include <sys/stat.h>

std::string CQZGOSOUserLockFolder::Root(std::string_view lockFolder) {
    std::string root(lockFolder);
    root += '/';
    root += kName;
    return root;
}

std::string CQZGOSOUserLockFolder::UserFolder(std::string_view lockFolder, uid_t uid) {
    return Root(lockFolder) + '/' + std::to_string(uid);
}

std::string CQZGOSOUserLockFolder::SecondPlace(std::string_view lockFile, uid_t uid) {
    size_t const slash = lockFile.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return UserFolder(lockFile.substr(0, slash), uid) + std::string(lockFile.substr(slash));
}

bool CQZGOSOUserLockFolder::Usable(std::string const& folder, uid_t uid) {
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == uid && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
