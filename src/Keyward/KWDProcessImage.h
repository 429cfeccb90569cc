#pragma once
// Files of another process that the investigation opens once and reads
// from what it opened: a regular file of the process (CKWDOpenedFile), and
// the calling process's image with the kernel's path of it
// (CKWDProcessImage), read once a request.
//
// No locks: one request's thread.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

// A regular file of another process opened once by this one (its image
// through /proc/<pid>/exe, a descriptor's file through /proc/<pid>/fd/<n>):
// which file it is and a descriptor on exactly it, whatever the process
// does meanwhile. Not open when it cannot be opened or is no
// regular file. A path whose last component is a link is followed, or
// refused with Links::Refuse (a path another process names).
class CKWDOpenedFile {
public:
    enum class Links { Follow, Refuse };
    explicit CKWDOpenedFile(std::string const& path, Links links = Links::Follow);
    // Opened as the file of identity `taken`, what stat said of `path` just
    // before (a link followed), with no fstat of its own: not open where
    // `taken` is no regular file. That the file open is that one is for its
    // first read to confirm (Examined() false until then: Status() is
    // `taken`).
    CKWDOpenedFile(std::string const& path, struct stat const& taken);
    ~CKWDOpenedFile();
    CKWDOpenedFile(CKWDOpenedFile const&) = delete;
    CKWDOpenedFile& operator=(CKWDOpenedFile const&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Whether it is open and is the file of `device` and `inode`.
    bool Is(uint64_t device, uint64_t inode) const;
    uint64_t Device() const { return static_cast<uint64_t>(m_status.st_dev); }
    uint64_t Inode() const { return static_cast<uint64_t>(m_status.st_ino); }
    long long Size() const { return static_cast<long long>(m_status.st_size); }
    // What fstat said of it when it was opened (or stat just before).
    struct stat const& Status() const {
        return m_status;
    }
    // Whether Status() is what fstat said of the file open.
    bool Examined() const { return m_examined; }
    // The descriptor on exactly this file (-1 when not open); it stays
    // this object's.
    int Fd() const { return m_fd; }
    // Closes it: it is no longer open.
    void Close();

private:
    int m_fd;
    struct stat m_status {};
    bool m_examined = true;
};

// The image of process `pid`, read once a request: /proc/<pid>/exe opened
// once where the file's bytes are needed, so that its hash and its path are
// facts of one file, the one the process ran when it was first looked at (a
// later exec is the pin's and the socket confirmation's to find). A path
// needed before the file is read from the image's identity alone (stat),
// and the file opened later must be that image.
class CKWDProcessImage {
public:
    explicit CKWDProcessImage(int pid);
    CKWDProcessImage(CKWDProcessImage const&) = delete;
    CKWDProcessImage& operator=(CKWDProcessImage const&) = delete;

    int Pid() const { return m_pid; }
    // The image, opened at the first call; not open when the process is
    // gone, its image cannot be opened by this process, or the file opened
    // is not the image the path was read for.
    CKWDOpenedFile const& File();
    // The same, where the image was taken (Taken(), Path()) and not opened
    // yet, opened as the file taken, with no fstat at its opening
    // (CKWDOpenedFile's second form): its first read must find it that file,
    // else NotTheImage().
    CKWDOpenedFile const& FileAsTaken();
    // The file opened as taken is not the image taken (a read found so):
    // closed, as File() closes one it finds so at its opening.
    void NotTheImage();
    // The image's identity as stat found it when the image was first taken
    // (opened, or stat of /proc/<pid>/exe, here where it was not taken
    // yet); null when it cannot be taken.
    struct stat const* Taken();
    // The kernel's path of the image, on every call checked to name here
    // the image: a file put at that path since the last call is refused as
    // another file. The link is read at the first call that finds it good.
    // Failures are CQZGOSOProcess::GetProcessFilename's.
    MuscleString Path();
    // The path as Path() last found it, with no check of it now (a name to
    // show, as the audit's: the checks are the requirements'); Path() where
    // it has not been read yet.
    MuscleString PathAsRead();
    // The kernel's path of the image as the process's entry names it, read
    // once (after the image was taken, where it was) and not checked here: a
    // name to show. Path() checks this name when it comes later. Failures are
    // CQZGOSOProcess::ReadProcessFilename's.
    MuscleString Link();

private:
    int m_pid;
    std::optional<CKWDOpenedFile> m_file;  // empty until opened
    bool m_known = false;                  // whether m_image was taken
    struct stat m_image {};
    MuscleString m_path;  // empty until read
    MuscleString m_link;  // empty until Link() read it
};
