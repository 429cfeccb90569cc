#pragma once
// Saves a cache to its persistent storage as it changes, so that an answer
// goes out only once the changes it is made of are on the disk.
//
// Saving. Every change of the cache has a number (CQZCache); a save holds
// the changes up to a number, and Saved() is the highest number a written
// save holds. The saving loop (Execute, on a thread of its own after Start)
// saves whenever the cache has changed: the changes that come while a save
// runs go together into the next one, so that a change waits at most for the
// save in progress and its own, and a burst of changes costs one save per
// save's time.
// - With a journal (the daemon's password cache): a save appends the records
//   of the changes (CQZCache::TakeChanges, sealed as the file's lines are) to
//   the journal "<file>.journal" beside the cache file and flushes it to the
//   disk: one write and one flush for all the changes waiting at that moment.
//   The journal is folded into the file in the background once it holds half
//   as many bytes as the file (at least `foldFloorBytes`) or its first change
//   is `foldAge` old: the file is written whole and renamed as every save of
//   it is (CQZCache::WriteSaveContent), while the changes go on into the next
//   journal "<file>.journal.next", which then takes the journal's place. At
//   any moment the file, the journal and the next journal, read in this
//   order, hold every change saved.
// - Without one (a storage of lines alone), every save writes the whole file.
//
// The journal continues one file. Its first record names the cache file it
// continues, by the mark of that file's stored bytes
// (CKWDPersistentStorageFile::StoredMark), with the number of the last
// change the file holds; every change record carries its number
// (QZCacheJournalRecord.h), and the next journal begins with the journal's
// first record. A save of the whole file (a fold, or a whole save while the
// journal stands) first appends to the journal a record naming the new file
// and the last change it holds, before that file takes the cache file's
// name. So a start tells, whatever moment a kill came at, which of the
// journal's records the file beside it lacks: it replays a journal only when
// the journal continues that file, from its first record or a later file's,
// and only the records after the change the file holds. A whole save whose
// record cannot be appended (a full disk) goes on: the file holds every
// change, and a kill before the journal's removal leaves a journal that the
// next start sets aside.
//
// The start (Recover, after the file's load): a journal that continues the
// file is replayed (a last record that a crash tore dropped; one that does
// not read, or a change that does not follow the one before it (records
// moved or repeated), is damage: the journal is replayed up to it and set
// aside as a damaged file is, 225E, 032I); one that continues another file
// (an earlier save of this cache, another host's) is set aside as
// "<journal>.otherfile.DDMMYY.HHMMSS" and not replayed (363E); one that is a
// symbolic link is neither followed nor read but set aside as
// "<journal>.link.DDMMYY.HHMMSS" (364E), and one that is no regular file of
// the daemon's (a folder; a FIFO, whose other end is never waited for) is
// set aside as damaged; after either the daemon makes a journal of its own
// before the first answer. A
// journal of the previous release (no first record naming a file, records
// without numbers) is replayed as it stands, then written again in the
// present form, tied to the file, before anything else is written, and is
// never replayed blindly again. When there were journals, they are then
// folded into the file (a failure is 336E, and the fold is tried again by
// the loop); the changes that follow are numbered after the replayed ones.
//
// Failures. A save that fails (the disk full, a write refused) is logged
// once while saving fails (336E, with the reason) and once more when a save
// works again (337I). While saves fail, answers do not wait; the changes are
// kept in memory and a whole save of the file (which starts a new journal) is
// tried again every `retryMs`. A save that outlasts a request's wait (its
// answer went out at its time-out, HoldAnswer) is logged once (342E) as
// stalled; answers do not wait while it lasts, and the next save that ends
// says so once (343I).
//
// Requests. HoldAnswer takes the answer of a request whose changes, or the
// changes of the entries it was made of, are not saved yet (what the
// request's QZCacheSeenChanges noted): the request's pool thread goes back
// to the pool, and the answer leaves from the saver's sender
// (CKWDHeldAnswers) once a save holds them, or at the end of the request's
// wait, a moment before its time-out.
//
// Stop. Stop ends the loop: what waits is saved and the journal folded into
// the file, so that after a clean stop the file alone holds the cache.
// Finish does the same for the daemon's stop, waiting at most a bound, and
// says what the saves cost since the start (345I); when saving fails at the
// stop, 346E says that the changes since the last save that worked are lost.
// When the disk does not answer within the bound, 344E names the objects of
// the changes that are on no disk (each once; lost, as a kill would lose
// them), the answers still held go out, and the saver is left to the
// process's end (its threads never touch anything but the saver, its cache
// and its storages, which must then never be freed).
//
// The cache is not owned and must outlive the saver. Changed, SaveThrough,
// Flush, Saved, Stop and HoldAnswer may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"

class CKWDHeldAnswers;
class CKWDPersistentStorageFile;
class CQZCache;
class QZCacheSeenChanges;

class CKWDCacheSaver {
public:
    using Clock = std::chrono::steady_clock;

    // The wait before a failed save is tried again.
    static constexpr int kRetryMs = 1000;
    // A stop waits this long for the last changes to reach the disk.
    static constexpr std::chrono::seconds kStopWait{20};

    struct JournalSettings {
        int retryMs = kRetryMs;
        // The journal is folded once it holds half the file's bytes, and
        // never below this (a small cache is not rewritten at each change).
        uint64_t foldFloorBytes = 256 * 1024;
        // ... or once its first record is this old.
        std::chrono::seconds foldAge{600};
    };

    // What the saver wrote since it was made.
    struct Figures {
        uint64_t journalSaves = 0;
        uint64_t journalBytes = 0;
        uint64_t fileSaves = 0;  // whole saves of the file, the folds among them
        uint64_t fileBytes = 0;
    };

    // Whole saves.
    explicit CKWDCacheSaver(CQZCache* cache, int retryMs = kRetryMs);
    // Saves through the journal of the cache file `cacheFile` (the cache's
    // storage), "<cacheFile>.journal", mode 0600; the cache's changes are
    // logged from now on.
    CKWDCacheSaver(CQZCache* cache, std::string const& cacheFile, JournalSettings settings);
    // Stops and waits for the loop when Start ran it.
    ~CKWDCacheSaver();
    CKWDCacheSaver(CKWDCacheSaver const&) = delete;
    CKWDCacheSaver& operator=(CKWDCacheSaver const&) = delete;

    // With a journal, before the loop runs: the start above.
    void Recover();
    // Runs the loop on a thread of its own and takes the requests' answers
    // (HoldAnswer) until Finish.
    void Start();
    // The saving loop, until Stop.
    void Execute();

    CQZCache* GetCache() const { return m_pCache; }
    // The cache has changed without a logged change: a save follows. The
    // number a save must hold.
    uint64_t Changed();
    // Returns once a save holds change `change` (true), false at once while
    // saves fail or once one failed.
    bool SaveThrough(uint64_t change);
    // SaveThrough of the cache's last change.
    bool Flush();
    uint64_t Saved() const;
    void Stop();
    // Stop, waiting at most `bound` for the loop's end; false when it did
    // not end (344E logged).
    bool Finish(std::chrono::milliseconds bound);
    Figures GetFigures() const;

    // The answer of a request, once its text is made: true when the saver
    // that Start runs took it (and the socket, which it closes), to send it
    // once saves hold what `seen` noted, at the latest a moment before
    // `deadline` (the request's time-out); false when nothing is to wait for
    // (or saves fail or stall, or no saver runs): the caller sends it.
    static bool HoldAnswer(QZCacheSeenChanges const& seen, int socket, destructablestring& text,
                           Clock::time_point deadline, int timeoutSeconds);

private:
    bool HasJournal() const { return m_pJournal != nullptr; }
    // One save of what waits (the loop's step).
    void SaveWaiting();
    // The journal's save: the records taken appended and flushed.
    void AppendWaiting();
    // A whole save of the file; with a journal it then starts anew.
    void SaveWhole();
    // The fold's steps on the loop: start one when due; take its end.
    void StartFoldWhenDue(Clock::time_point now);
    void EndFold();
    void FoldLoop();
    // Saves hold every change up to `change`; a whole save also ends a
    // failure.
    void Saved(uint64_t change, bool whole);
    void Failed(std::string reason);
    void Overdue();
    // The start's reading of one journal (a link or a file it refuses set
    // aside), and the replay of the journals it read.
    struct JournalRead;
    JournalRead ReadJournal(std::string const& path);
    void ReplayPreviousRelease(std::vector<JournalRead>& journals);
    void SetAsideDamaged(JournalRead& journal);
    void SetAsideOtherFile(JournalRead& journal);
    void ReplayNumbered(std::vector<JournalRead>& journals);
    // Replays the records of `journal` after change `after`, up to a damage
    // or, in a numbered journal, a change that does not follow `previous`
    // (the last change of the journals before it, moved on); the highest
    // change number it holds.
    uint64_t Replay(JournalRead& journal, uint64_t after, uint64_t& previous);
    // The previous release's journal written again in the present form
    // (before any whole save).
    void WriteJournalAgain();
    // Appends `records` to a journal, its chain's first record before them
    // when the journal holds nothing yet (made here when `create`); false
    // when it is not there and not to be made. Under m_journalLock.
    bool AppendTo(CKWDPersistentStorageFile& journal, std::vector<std::string> const& records,
                  bool create);
    // A whole save's or a fold's record of the file it writes.
    void NameWholeSave(std::string const& mark, uint64_t change);
    void NameFold(std::string const& mark, uint64_t change);
    std::string FileMark() const;
    // The changes on no disk, for 344E; empty when none.
    std::string Unsaved();
    bool FoldDue(Clock::time_point now) const;
    Clock::time_point NextLook(Clock::time_point now) const;
    uint64_t FileBytes() const;

    CQZCache* m_pCache;
    JournalSettings m_settings;
    std::chrono::milliseconds m_retry;
    std::string m_filePath;
    std::string m_journalPath;
    std::unique_ptr<CKWDPersistentStorageFile> m_pJournal;
    std::unique_ptr<CKWDPersistentStorageFile> m_pNext;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;   // the loop's
    std::condition_variable m_saves;  // SaveThrough's and Finish's
    bool m_bWoken = false;            // the cache changed since the loop last looked
    uint64_t m_nSaved = 0;
    Clock::time_point m_retryAt;
    bool m_bStop = false;
    bool m_bEnded = false;      // the loop has ended
    bool m_bFailing = false;    // the last save failed (336E logged)
    bool m_bStalled = false;    // a save outlasted a request's wait (342E logged)
    bool m_bAbandoned = false;  // Finish gave the loop up
    Figures m_figures;
    // The records being appended, for 344E (wiped when done).
    std::vector<std::string> m_inFlight;

    // The loop's own (no lock): the file's bytes after the last whole save,
    // and the time of each journal's first change (none: it holds none).
    uint64_t m_fileBytes = 0;
    Clock::time_point m_journalSince;
    Clock::time_point m_nextSince;
    bool m_bSplit = false;  // the changes go to the next journal (a fold runs)
    // The file beside the journal: its mark and the last change it holds.
    std::string m_fileMark;
    uint64_t m_fileChange = 0;
    // The previous release's journal in the present form, while it waits to
    // be written (wiped when written).
    std::vector<std::string> m_journalAgain;

    // One append to a journal at a time: the loop's and the fold's record of
    // its file. Under it: the journals' files and the journal's first record.
    std::mutex m_journalLock;
    std::string m_chainFirst;

    // The fold's hand-over (under m_lock).
    std::thread m_folder;
    std::condition_variable m_foldWake;
    bool m_bFoldStop = false;
    bool m_bFolding = false;
    bool m_bFoldDone = false;
    bool m_bFoldOk = false;
    std::string m_foldError;
    uint64_t m_foldChange = 0;
    std::string m_foldMark;
    struct FoldContent;
    std::unique_ptr<FoldContent> m_pFoldContent;

    std::unique_ptr<CKWDHeldAnswers> m_pHeld;
    std::thread m_thread;
};
