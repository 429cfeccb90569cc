#pragma once
// The persistent storage of a cache as a file of lines: one physical line
// per logical line, each the cache data cypher's hexadecimal seal of the
// line (when encrypting, as every storage of the daemon does) followed by a
// line feed.
//
// Protection is mode and owner: the file is the daemon's, its mode is set to
// the storage's permissions (0600) on every open whatever the umask, it is
// never reached through a symbolic link, and a folder writable by group or
// others is refused. A save goes to a new file beside the old one (made 0600,
// exclusively, by OpenForWrite), its lines sealed and written in parts of
// about 64 KB as they come, so that it is never whole in memory; Close
// flushes it to the disk, renames it over the old file and flushes the folder
// (XReplacement), so a crash at any point leaves the old file or the new one.
// A save that is abandoned (or fails) removes its new file and leaves the old
// file untouched. The new file is
// locked while it is written (XReplaceFile); the first OpenForRead (the load
// at the start) removes the unfinished copies that a killed process left
// beside the file (039I), never one that a living process is writing. A
// damaged file is set aside as "<path>.corrupted.DDMMYY.HHMMSS", never over an
// older one; a file whose first line read is a seal's hexadecimal text that
// does not open under the cypher's key, while none of the few lines after it
// opens either, was sealed under another key (the key follows the provider
// user) and is set aside as "<path>.otherkey.DDMMYY.HHMMSS"; a first line
// that does not open before a line that does is damage. SetAside renames the
// file under a name of the caller's kind ("<path>.<kind>.DDMMYY.HHMMSS") and
// logs nothing.
//
// Marks: the mark of a content is the SHA-256 of its bytes as stored, in 64
// lower-case hexadecimal digits. ContentMark gives the mark of the save being
// written, once its lines are (before Close commits it; a line written after
// it is refused, 008E), StoredMark the mark of the file as it is now: the
// same text for the same save, another for every other save (each seal draws
// its own random bytes).
//
// Appending (the journal beside a cache file, written by the cache's saver):
// OpenForAppend opens the file for appending, under the same checks as a
// read (the folder, a regular file of the daemon's, the mode set): a new
// file it makes (0600, exclusively: a file already there is refused), or the
// file that is there. Append seals the lines (a leading line first, when
// given), writes them at the end in one go and flushes them to the disk, and
// the folder too after the file was made: once it returns the lines are on
// the disk. A failed append (008E) cuts the file back to its length before
// it, so that no half-written line ever precedes a later one. Remove deletes
// the file and RenameOver renames it over another name (the storage then
// names that one), each flushing the folder. A read tells whether anything
// follows the line it returned last (AtEnd), and whether that line ended
// without its line feed (LastLineCut): such a line that does not open is one
// whose append a crash cut short.
//
// Not thread-safe: one cache uses a storage and serialises its use.
// Failures: CachePersistentStorageOpenException (006E: the file cannot be
// opened, is no regular file of the daemon's, or its folder is refused),
// ...WriteException (008E), ...CloseException (007E: also a commit whose
// rename failed), ...RenameException (033E), CacheInternalErrorException
// for a line beyond kMaxLineBytes, and the cypher's exceptions. Each carries
// the path and the system error number.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QZCache/CQZPersistentStorageBase.h"

class XReplacement;
enum class XReplaceStage;

class CKWDPersistentStorageFile : public CQZPersistentStorageBase {
public:
    // Octal 600: read and write for the owner only.
    static constexpr int OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS = 384;
    // The longest physical line read (a sealed configuration file is about
    // four times its size).
    static constexpr size_t kMaxLineBytes = 64u << 20;

    CKWDPersistentStorageFile(std::string path, bool bEncrypt, int permissions);
    ~CKWDPersistentStorageFile() override;

    void OpenForRead() override;
    void OpenForWrite() override;
    void Close() override;
    void Abandon() noexcept override;
    void WriteLine(std::string const& line) override;
    std::string ReadLine() override;
    void SaveCorruptedFile() override;
    std::string ContentMark() const override;
    // The mark of the file's stored bytes (006E when it cannot be read).
    std::string StoredMark() const;
    // Renames the file (a link itself, never what it names) to
    // "<path>.<kind>.DDMMYY.HHMMSS" (or that and ".1" to ".99" when taken);
    // the new name. 033E when it cannot.
    std::string SetAside(char const* kind);

    // `create`: makes the file, refused when one is there; else opens the
    // file that is there, false when there is none, refused (EMLINK) when
    // it has another name beside this one.
    bool OpenForAppend(bool create);
    void Append(std::vector<std::string> const& lines, std::string const& lead = std::string());
    bool IsAppending() const { return m_appendFd >= 0; }
    // The file's length after the last append (0 before the first and
    // after Remove).
    uint64_t AppendedBytes() const { return m_appended; }
    // Either one ends a use still open first; a file that is not there is
    // no failure of Remove.
    void Remove();
    void RenameOver(std::string const& to);
    bool AtEnd();
    bool LastLineCut() const { return m_bCut; }

    std::string const& GetPath() const { return m_path; }

private:
    void CheckFolder() const;
    // The descriptor just opened for the path without waiting (O_NONBLOCK;
    // -1 with errno: 006E), once it is a regular file of the daemon's with
    // the storage's mode, made blocking again (006E else, the descriptor
    // closed). `status`, where given, receives what fstat said of it.
    int Checked(int fd, struct stat* status = nullptr) const;
    void SyncFolder() const;
    // Fills the read buffer; false at the end of the file.
    bool Fill();
    // The first line read did not open: whether a few lines after it open
    // under the key (damage) or none does (another key).
    bool LaterLineOpens();
    // A line as the file holds it, without its line feed: its seal, or the
    // line itself in a plain storage (008E when it holds a line feed).
    std::string Physical(std::string const& line) const;
    // A save's sealed lines so far written to its new file (and wiped).
    void WriteContent();
    // Abandons the save and raises the failure of its step.
    [[noreturn]] void ReplaceFailed(XReplaceStage stage, int error);
    class MarkDigest;

    std::string m_path;
    int m_permissions;
    int m_fd = -1;         // open for reading
    std::string m_buffer;  // read ahead, not yet returned
    bool m_atEnd = false;
    bool m_bCut = false;  // the line last read had no line feed
    bool m_writing = false;
    bool m_bSwept = false;  // the unfinished copies of ended processes removed
    // Since OpenForRead: a line opened under the key; the first line that
    // was read did not, nor did the lines after it that were tried.
    bool m_bLineOpened = false;
    bool m_bOtherKey = false;
    // A save: its new file, its sealed lines not yet written (wiped when
    // written or dropped), the digest of its bytes and, once ContentMark
    // finished it, its mark.
    std::unique_ptr<XReplacement> m_pReplacement;
    std::string m_content;
    mutable std::unique_ptr<MarkDigest> m_pMark;
    mutable std::string m_mark;
    int m_appendFd = -1;  // open for appending
    uint64_t m_appended = 0;
    bool m_bFolderSynced = false;  // since the file was made by OpenForAppend
};
