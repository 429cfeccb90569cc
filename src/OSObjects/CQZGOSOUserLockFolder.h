#pragma once
// The second place of a client's caller lock file: a folder of the client's
// own uid that the daemon makes below a folder of its own in the lock folder,
//
//     <lock folder>/ZELusers/<uid>/<lock name>
//
// beside the first place "<lock folder>/<lock name>". The lock folder is
// shared by every user (/tmp by default), so any user can take a lock name
// there before a client comes; in the second place only the folder's uid
// (and root) can make a name, so a name another user took at the first place
// is free here. The daemon's folder "ZELusers" is its own user's, writable by
// it alone and searchable by all (0711: a user reaches its own folder and
// lists nobody's); each "<uid>" folder is that uid's, 0700.
//
// In the uid's folder a file is spread to one of kSpread sub-folders, drawn
// from the file's name (SpreadFolder: "<uid>/<n>/<lock name>", n a decimal
// number below kSpread), so that the clients of one uid do not all make and
// remove their files in one folder (whose lock every creation and removal
// takes): the client makes the sub-folder (0700) where it is not there; the
// folder above is the uid's alone, so a sub-folder is that uid's own doing.
// A file the client could not make there goes to the uid's folder itself.
// The daemon reads the sub-folder's name first, then the uid folder's.
//
// The client takes the second place first, where its own folder is there
// and usable (Usable), so that the clients of the host do not all make and
// remove their files in one folder; the first place where it is not (or the
// name is taken there). The daemon reads the second place first, and the
// first where the second names no holder of the connection's user. Everything here is a path or a
// look at one: stateless, safe on any thread; no call raises.

#include <sys/types.h>

#include <string>
#include <string_view>

class CQZGOSOUserLockFolder {
public:
    // The daemon's folder's name in the lock folder.
    static constexpr char kName[] = "ZELusers";

    // "<lockFolder>/ZELusers".
    static std::string Root(std::string_view lockFolder);
    // "<lockFolder>/ZELusers/<uid>".
    static std::string UserFolder(std::string_view lockFolder, uid_t uid);
    // The second place of the lock file at `lockFile` ("<folder>/<name>",
    // the first place) for `uid`: "<folder>/ZELusers/<uid>/<name>". Empty
    // when `lockFile` has no folder part.
    static std::string SecondPlace(std::string_view lockFile, uid_t uid);
    // The sub-folders of a uid's folder that its lock files are spread to.
    static constexpr unsigned kSpread = 32;
    // The sub-folder (its decimal name, "0" to "31") of the lock file named
    // `name` (no folder part): the same for both sides, from the name's
    // bytes alone. Written into `out` with its terminating zero; the
    // number it names returned.
    static unsigned SpreadFolder(std::string_view name, char (&out)[4]);
    // The spread place of the lock file at `lockFile` ("<folder>/<name>")
    // for `uid`: "<folder>/ZELusers/<uid>/<n>/<name>". Empty when
    // `lockFile` has no folder part.
    static std::string SpreadPlace(std::string_view lockFile, uid_t uid);
    // Whether `folder` ("<lock folder>/ZELusers/<uid>") is, as lstat sees
    // it, a folder of `uid` in which no other user can make a name (neither
    // group- nor other-writable), in a daemon's folder ("ZELusers") that is
    // no link, belongs to root or to `uid` and that neither group nor others
    // can write: a folder anyone else could have made, can write or can
    // move is never used.
    static bool Usable(std::string const& folder, uid_t uid);
};
