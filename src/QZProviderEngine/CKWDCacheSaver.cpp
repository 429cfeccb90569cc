#include "QZProviderEngine/CKWDCacheSaver.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/QZCacheJournalRecord.h"
#include "QZCache/QZCacheSeenChanges.h"
#include "QZProviderEngine/CKWDHeldAnswers.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/CKWDPersistentStorageFile.h"
#include "QZProviderEngine/KWDDaemonFigures.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "VQOSLib/xerrnonoteunix.h"

namespace {

constexpr char kUnit[] = "QZProviderEngine/CKWDCacheSaver";
constexpr char kClass[] = "CKWDCacheSaver";
using L = QZRegCompLoggerBase;
constexpr unsigned kTrouble =
    L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS;
constexpr unsigned kNews = L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE;
// The loop looks at the time at least this often (a fold's age, a retry).
constexpr std::chrono::milliseconds kSlice(1000);
// An answer's wait ends this long before its request's time-out (at most
// half the time-out), so that it still reaches a client that waits as long.
constexpr std::chrono::milliseconds kAnswerMargin(1000);
// 344E names this many of the changes lost, and counts the rest.
constexpr std::size_t kNamedLost = 10;

std::atomic<CKWDCacheSaver*> g_serving{nullptr};

std::string Reason(CQZGException const& e) {
    std::string reason = e.GetMessage();
    while (!reason.empty() && reason.back() == '\n')
        reason.pop_back();
    return reason;
}

// The records from `from` on wiped and dropped (all of them by default).
void Wipe(std::vector<std::string>& records, std::size_t from = 0) {
    for (std::size_t i = from; i < records.size(); ++i)
        explicit_bzero(records[i].data(), records[i].size());
    records.resize(std::min(from, records.size()));
}

}  // namespace

struct CKWDCacheSaver::FoldContent {
    CQZCache::SaveContent content;
};

CKWDCacheSaver::CKWDCacheSaver(CQZCache* cache, int retryMs)
    : m_pCache(cache), m_retry(std::max(retryMs, 0)) {}

CKWDCacheSaver::CKWDCacheSaver(CQZCache* cache, std::string const& cacheFile,
                               JournalSettings settings)
    : m_pCache(cache),
      m_settings(settings),
      m_retry(std::max(settings.retryMs, 0)),
      m_filePath(cacheFile),
      m_journalPath(cacheFile + ".journal"),
      m_pJournal(std::make_unique<CKWDPersistentStorageFile>(
          m_journalPath, true, CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS)),
      m_pNext(std::make_unique<CKWDPersistentStorageFile>(
          m_journalPath + ".next", true,
          CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS)) {
    m_pCache->StartChangeLog([this] {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bWoken = true;
        m_wake.notify_all();
    });
}

CKWDCacheSaver::~CKWDCacheSaver() {
    CKWDCacheSaver* self = this;
    g_serving.compare_exchange_strong(self, nullptr);
    Stop();
    if (m_thread.joinable())
        m_thread.join();
    m_pHeld.reset();
    if (HasJournal())
        m_pCache->StartChangeLog(nullptr);
}

// --- the callers' side ---

uint64_t CKWDCacheSaver::Changed() {
    uint64_t const change = m_pCache->MarkChanged();
    std::lock_guard<std::mutex> hold(m_lock);
    m_bWoken = true;
    m_wake.notify_all();
    return change;
}

bool CKWDCacheSaver::SaveThrough(uint64_t change) {
    std::unique_lock<std::mutex> hold(m_lock);
    // A failure that came after the call is its save's answer too.
    m_saves.wait(hold, [&] { return m_nSaved >= change || m_bFailing || m_bEnded; });
    return m_nSaved >= change;
}

bool CKWDCacheSaver::Flush() {
    return SaveThrough(m_pCache->LastChange());
}

uint64_t CKWDCacheSaver::Saved() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_nSaved;
}

void CKWDCacheSaver::Stop() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_bStop = true;
    m_wake.notify_all();
}

CKWDCacheSaver::Figures CKWDCacheSaver::GetFigures() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_figures;
}

void CKWDCacheSaver::Start() {
    m_pHeld = std::make_unique<CKWDHeldAnswers>([this] { Overdue(); });
    m_thread = std::thread([this] { Execute(); });
    g_serving.store(this);
    KWDDaemonFigures::Daemon().NotePersistentFile(m_filePath);
}

bool CKWDCacheSaver::HoldAnswer(QZCacheSeenChanges const& seen, int socket,
                                destructablestring& text, Clock::time_point deadline,
                                int timeoutSeconds) {
    CKWDCacheSaver* const saver = g_serving.load();
    if (saver == nullptr || saver->m_pHeld == nullptr)
        return false;
    uint64_t const needs = seen.Of(saver->m_pCache);
    {
        std::lock_guard<std::mutex> hold(saver->m_lock);
        if (needs <= saver->m_nSaved || saver->m_bFailing || saver->m_bStalled || saver->m_bStop)
            return false;
    }
    std::chrono::milliseconds const timeout = std::chrono::seconds(std::max(timeoutSeconds, 0));
    Clock::time_point const due = deadline - std::min(kAnswerMargin, timeout / 2);
    if (due <= Clock::now())
        return false;
    // Sent at the latest as the request's own send would have ended.
    saver->m_pHeld->Hold(needs, socket, text, due, deadline + timeout);
    return true;
}

bool CKWDCacheSaver::Finish(std::chrono::milliseconds bound) {
    Stop();
    {
        std::unique_lock<std::mutex> hold(m_lock);
        if (!m_saves.wait_for(hold, bound, [this] { return m_bEnded; })) {
            m_bAbandoned = true;
            m_wake.notify_all();
            m_foldWake.notify_all();
        }
    }
    CKWDCacheSaver* self = this;
    g_serving.compare_exchange_strong(self, nullptr);
    bool abandoned = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        abandoned = m_bAbandoned;
    }
    if (!abandoned) {
        if (m_thread.joinable())
            m_thread.join();
        m_pHeld.reset();
        Figures const figures = GetFigures();
        CKWDKeywardLogger::Write(
            kNews, kClass, kUnit, __LINE__,
            "345I The cache's saves since the start: %llu to its journal (%llu bytes), %llu of "
            "the whole file, the journal's folds among them (%llu bytes)",
            static_cast<unsigned long long>(figures.journalSaves),
            static_cast<unsigned long long>(figures.journalBytes),
            static_cast<unsigned long long>(figures.fileSaves),
            static_cast<unsigned long long>(figures.fileBytes));
        bool failing = false;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            failing = m_bFailing;
        }
        if (failing)
            CKWDKeywardLogger::Write(kTrouble, kClass, kUnit, __LINE__,
                                     "346E The cache could not be saved before the stop (saving "
                                     "fails): the changes made since its last save that worked "
                                     "are lost");
        return true;
    }
    std::string const lost = Unsaved();
    if (lost.empty())
        CKWDKeywardLogger::Write(L::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__,
                                 "The stop did not wait for the cache's journal to be written into "
                                 "its file: the next start does it");
    else
        CKWDKeywardLogger::Write(kTrouble, kClass, kUnit, __LINE__,
                                 "344E The cache's disk did not answer within the stop's %lld "
                                 "seconds: these changes are in memory only and are lost: %s",
                                 static_cast<long long>(bound.count() / 1000), lost.c_str());
    // The answers held go out as they are (the sender stays: the loop may
    // still tell it of a save); the saver's threads are left to the
    // process's end.
    if (m_pHeld) {
        m_pHeld->SetWaiting(false);
        for (int i = 0; i < 20 && m_pHeld->Count() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (m_thread.joinable())
        m_thread.detach();
    return false;
}

std::string CKWDCacheSaver::Unsaved() {
    std::vector<std::string> records;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        records = m_inFlight;
    }
    m_pCache->TakeChanges(records);
    std::string const named = CQZCache::DescribeJournalRecords(records, kNamedLost);
    Wipe(records);
    return named;
}

// --- the loop ---

bool CKWDCacheSaver::FoldDue(Clock::time_point now) const {
    if (!HasJournal() || m_bSplit || m_bFolding)
        return false;
    uint64_t const bytes = m_pJournal->AppendedBytes();
    // A journal of its first record (and a file's) alone holds no change.
    if (bytes == 0 || m_journalSince == Clock::time_point())
        return false;
    return bytes >= std::max(m_settings.foldFloorBytes, m_fileBytes / 2) ||
           now - m_journalSince >= m_settings.foldAge;
}

CKWDCacheSaver::Clock::time_point CKWDCacheSaver::NextLook(Clock::time_point now) const {
    Clock::time_point next = now + kSlice;
    if (m_bFailing)
        next = std::min(next, m_retryAt);
    return next;
}

void CKWDCacheSaver::Execute() {
    if (HasJournal())
        m_folder = std::thread([this] { FoldLoop(); });
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_bAbandoned) {
        Clock::time_point const now = Clock::now();
        bool const retry = m_bFailing && now >= m_retryAt && !m_bFolding;
        bool const foldDone = m_bFoldDone;
        bool const save = !m_bFailing && (m_bWoken || FoldDue(now));
        if (!foldDone && !retry && !save) {
            if (m_bStop)
                break;
            m_wake.wait_until(hold, NextLook(now));
            continue;
        }
        // One step at a time; a change that woke the loop meanwhile waits
        // for the next turn.
        if (!foldDone && !retry)
            m_bWoken = false;
        hold.unlock();
        if (foldDone)
            EndFold();
        else if (retry)
            SaveWhole();
        else
            SaveWaiting();
        StartFoldWhenDue(Clock::now());
        hold.lock();
    }
    // The end: the fold in progress first; then what waits, and the journal
    // folded into the file.
    m_wake.wait(hold, [this] { return !m_bFolding || m_bFoldDone || m_bAbandoned; });
    bool const foldDone = m_bFoldDone;
    bool const failing = m_bFailing;
    bool const abandoned = m_bAbandoned;
    hold.unlock();
    if (!abandoned) {
        if (foldDone)
            EndFold();
        if (!HasJournal()) {
            if (m_pCache->LastChange() > Saved())
                SaveWhole();
        } else {
            if (!failing)
                AppendWaiting();
            if (failing || m_bSplit || m_pJournal->AppendedBytes() > 0 ||
                m_pCache->LastChange() > Saved())
                SaveWhole();
        }
    }
    hold.lock();
    m_bFoldStop = true;
    m_foldWake.notify_all();
    hold.unlock();
    if (m_folder.joinable())
        m_folder.join();
    hold.lock();
    m_bEnded = true;
    m_saves.notify_all();
}

void CKWDCacheSaver::SaveWaiting() {
    if (HasJournal()) {
        AppendWaiting();
        return;
    }
    if (m_pCache->LastChange() > Saved())
        SaveWhole();
}

void CKWDCacheSaver::AppendWaiting() {
    std::vector<std::string> records;
    uint64_t const last = m_pCache->TakeChanges(records);
    if (records.empty()) {
        Saved(last, false);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_inFlight.swap(records);
    }
    CKWDPersistentStorageFile& journal = m_bSplit ? *m_pNext : *m_pJournal;
    bool ok = true;
    std::string reason;
    uint64_t before = 0;
    try {
        std::lock_guard<std::mutex> appending(m_journalLock);
        before = journal.IsAppending() ? journal.AppendedBytes() : 0;
        // Read without m_lock: only Unsaved reads it meanwhile.
        AppendTo(journal, m_inFlight, true);
    } catch (CQZGException const& e) {
        ok = false;
        reason = Reason(e);
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        Wipe(m_inFlight);
        if (ok) {
            ++m_figures.journalSaves;
            m_figures.journalBytes += journal.AppendedBytes() - before;
        }
    }
    if (!ok) {
        Failed(reason);
        return;
    }
    Clock::time_point& since = m_bSplit ? m_nextSince : m_journalSince;
    if (since == Clock::time_point())
        since = Clock::now();
    Saved(last, false);
}

uint64_t CKWDCacheSaver::FileBytes() const {
    struct stat status {};
    return !m_filePath.empty() && ::stat(m_filePath.c_str(), &status) == 0
               ? static_cast<uint64_t>(status.st_size)
               : 0;
}

void CKWDCacheSaver::SaveWhole() {
    // The changes logged so far are in the content taken after them.
    std::vector<std::string> covered;
    m_pCache->TakeChanges(covered);
    Wipe(covered);
    CQZCache::SaveContent const content = m_pCache->TakeSaveContent(false);
    std::string mark;
    try {
        if (!m_journalAgain.empty())
            WriteJournalAgain();
        CQZCache::BeforeCommit named;
        if (HasJournal())
            named = [&](std::string const& next) { NameWholeSave(next, content.Change()); };
        mark = m_pCache->WriteSaveContent(content, true, named);
        if (HasJournal()) {
            m_pJournal->Remove();
            m_pNext->Remove();
        }
    } catch (CQZGException const& e) {
        Failed(Reason(e));
        return;
    }
    m_bSplit = false;
    m_journalSince = Clock::time_point();
    m_nextSince = Clock::time_point();
    m_fileMark = mark;
    m_fileChange = content.Change();
    m_fileBytes = FileBytes();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_figures.fileSaves;
        m_figures.fileBytes += m_fileBytes;
    }
    Saved(content.Change(), true);
}

void CKWDCacheSaver::NameWholeSave(std::string const& mark, uint64_t change) {
    // The last journal there is gets the record; without one nothing is
    // left to tie to the file.
    std::lock_guard<std::mutex> appending(m_journalLock);
    try {
        if (mark.empty())
            QZ_CACHE_RAISE(CachePersistentStorageWriteException, QZSourceClass<CKWDCacheSaver>(),
                           QZ_CACHE_MSG_008E, m_filePath.c_str(), EIO, XErrnoNote(EIO).c_str());
        std::vector<std::string> const record{QZJournalRecordText(kQZJournalLink, change, mark)};
        if (!AppendTo(*m_pNext, record, false))
            AppendTo(*m_pJournal, record, false);
    } catch (CQZGException const& e) {
        // The file holds every change: a kill before the journal's removal
        // leaves a journal that the next start sets aside. Said once, not
        // at every try while saves fail (336E says why).
        bool failing = false;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            failing = m_bFailing;
        }
        if (!failing)
            CKWDKeywardLogger::Write(L::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__,
                                     "The whole save of the cache file could not be recorded in "
                                     "its journal (%s): the save goes on",
                                     Reason(e).c_str());
    }
}

void CKWDCacheSaver::NameFold(std::string const& mark, uint64_t change) {
    // The next journal's records must be found to continue the fold's file
    // also when a kill comes right after its rename: without this record
    // the fold must not go on.
    if (mark.empty())
        QZ_CACHE_RAISE(CachePersistentStorageWriteException, QZSourceClass<CKWDCacheSaver>(),
                       QZ_CACHE_MSG_008E, m_filePath.c_str(), EIO, XErrnoNote(EIO).c_str());
    std::lock_guard<std::mutex> appending(m_journalLock);
    AppendTo(*m_pNext, {QZJournalRecordText(kQZJournalLink, change, mark)}, true);
}

bool CKWDCacheSaver::AppendTo(CKWDPersistentStorageFile& journal,
                              std::vector<std::string> const& records, bool create) {
    if (!journal.IsAppending() && !journal.OpenForAppend(create))
        return false;
    if (journal.AppendedBytes() > 0) {
        journal.Append(records);
        return true;
    }
    if (&journal == m_pJournal.get()) {
        // A new journal: it continues the file beside it.
        if (m_fileMark.empty())
            m_fileMark = FileMark();
        m_chainFirst = QZJournalRecordText(kQZJournalFile, m_fileChange, m_fileMark);
    }
    journal.Append(records, m_chainFirst);
    return true;
}

std::string CKWDCacheSaver::FileMark() const {
    return CKWDPersistentStorageFile(
               m_filePath, true, CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS)
        .StoredMark();
}

void CKWDCacheSaver::StartFoldWhenDue(Clock::time_point now) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_bFailing || !FoldDue(now))
            return;
    }
    // From here the changes go to the next journal; the file gets what the
    // cache holds now, which the journal's changes are part of.
    m_bSplit = true;
    m_nextSince = Clock::time_point();
    auto fold = std::make_unique<FoldContent>(FoldContent{m_pCache->TakeSaveContent(false)});
    std::lock_guard<std::mutex> hold(m_lock);
    m_pFoldContent = std::move(fold);
    m_bFolding = true;
    m_foldWake.notify_all();
}

void CKWDCacheSaver::FoldLoop() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_foldWake.wait(hold, [this] { return m_pFoldContent || m_bFoldStop || m_bAbandoned; });
        if (!m_pFoldContent)
            return;
        std::unique_ptr<FoldContent> fold = std::move(m_pFoldContent);
        hold.unlock();
        bool ok = true;
        std::string error;
        std::string mark;
        uint64_t const change = fold->content.Change();
        try {
            mark = m_pCache->WriteSaveContent(
                fold->content, true, [&](std::string const& next) { NameFold(next, change); });
        } catch (CQZGException const& e) {
            ok = false;
            error = Reason(e);
        }
        fold.reset();
        hold.lock();
        m_bFoldDone = true;
        m_bFoldOk = ok;
        m_foldError = error;
        m_foldChange = change;
        m_foldMark = mark;
        m_wake.notify_all();
    }
}

void CKWDCacheSaver::EndFold() {
    bool ok = false;
    std::string error;
    uint64_t change = 0;
    std::string mark;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ok = m_bFoldOk;
        error = m_foldError;
        change = m_foldChange;
        mark = m_foldMark;
        m_bFoldDone = false;
        m_bFolding = false;
    }
    // The next journal holds the fold's record of its file, and the changes
    // that came meanwhile when there were any.
    bool const carried = m_nextSince != Clock::time_point();
    if (ok) {
        // The file holds what the journal held: the next journal takes its
        // place, or goes when it holds no change (a crash in between leaves
        // journals that the next start finds to continue the fold's file).
        try {
            std::lock_guard<std::mutex> appending(m_journalLock);
            m_pJournal->Remove();
            if (carried)
                m_pNext->RenameOver(m_journalPath);
            else
                m_pNext->Remove();
        } catch (CQZGException const& e) {
            ok = false;
            error = Reason(e);
        }
    }
    if (!ok) {
        // Both journals stay as they are; the whole save that follows the
        // failure takes their place.
        Failed(error);
        return;
    }
    if (carried) {
        std::swap(m_pJournal, m_pNext);
        m_pNext = std::make_unique<CKWDPersistentStorageFile>(
            m_journalPath + ".next", true,
            CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS);
    }
    m_bSplit = false;
    m_journalSince = m_nextSince;
    m_nextSince = Clock::time_point();
    m_fileMark = mark;
    m_fileChange = change;
    m_fileBytes = FileBytes();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_figures.fileSaves;
        m_figures.fileBytes += m_fileBytes;
    }
    Saved(change, false);
}

// --- saves' outcomes ---

void CKWDCacheSaver::Saved(uint64_t change, bool whole) {
    bool recovered = false;
    bool caughtUp = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (change > m_nSaved)
            m_nSaved = change;
        recovered = whole && m_bFailing;
        if (recovered)
            m_bFailing = false;
        caughtUp = m_bStalled;
        m_bStalled = false;
        m_retryAt = Clock::time_point();
        m_saves.notify_all();
        if (g_serving.load() == this)
            KWDDaemonFigures::Daemon().NoteSaved(KWDDaemonFigures::NowUs());
        if (m_bAbandoned)
            return;
    }
    if (recovered)
        CKWDKeywardLogger::Write(kNews, kClass, kUnit, __LINE__,
                                 "337I The cache is saved to its persistent file again");
    if (caughtUp)
        CKWDKeywardLogger::Write(kNews, kClass, kUnit, __LINE__,
                                 "343I Saving the cache to its persistent file has caught up: "
                                 "answers wait for their changes again");
    if (m_pHeld) {
        m_pHeld->SetSaved(change);
        if (recovered || caughtUp)
            m_pHeld->SetWaiting(true);
    }
}

void CKWDCacheSaver::Failed(std::string reason) {
    bool first = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        first = !m_bFailing;
        m_bFailing = true;
        m_retryAt = Clock::now() + m_retry;
        m_saves.notify_all();
        if (m_bAbandoned)
            return;
    }
    if (first)
        CKWDKeywardLogger::Write(
            kTrouble, kClass, kUnit, __LINE__,
            "336E Failed to save the cache to its persistent file (Error: %s). The changes are "
            "kept and saved when saving works again",
            reason.c_str());
    if (m_pHeld)
        m_pHeld->SetWaiting(false);
}

void CKWDCacheSaver::Overdue() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_bStalled || m_bFailing || m_bAbandoned)
            return;
        m_bStalled = true;
    }
    CKWDKeywardLogger::Write(kTrouble, kClass, kUnit, __LINE__,
                             "342E Saving the cache to its persistent file takes longer than a "
                             "request may wait: answers go out before their changes are saved "
                             "until it catches up");
    if (m_pHeld)
        m_pHeld->SetWaiting(false);
}

// --- the start ---

struct CKWDCacheSaver::JournalRead {
    enum class State { kAbsent, kSetAside, kRead };
    explicit JournalRead(std::string const& at)
        : path(at),
          reader(std::make_unique<CKWDPersistentStorageFile>(
              at, true, CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS)) {}
    ~JournalRead() { Wipe(records); }
    JournalRead(JournalRead&&) = default;
    JournalRead& operator=(JournalRead&&) = default;

    std::string path;
    std::unique_ptr<CKWDPersistentStorageFile> reader;
    State state = State::kAbsent;
    // The records read, up to a damage (`damage` then says what it was).
    std::vector<std::string> records;
    bool numbered = false;
    std::string damage;
    bool setAside = false;  // set aside already
};

namespace {

// The set-aside name, or what kept the file from being set aside.
std::string SetAside(CKWDPersistentStorageFile& file, char const* kind) {
    try {
        return file.SetAside(kind);
    } catch (CQZGException const& e) {
        CKWDKeywardLogger::WriteText(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS, kClass, kUnit,
                                     __LINE__, e.GetMessage(), true);
        return "(not set aside: " + Reason(e) + ")";
    }
}

}  // namespace

void CKWDCacheSaver::Recover() {
    if (!HasJournal())
        return;
    try {
        m_fileMark = FileMark();
    } catch (CQZGException const& e) {
        // No journal can be found to continue a file that does not read.
        m_fileMark.clear();
        CKWDKeywardLogger::WriteText(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS, kClass, kUnit,
                                     __LINE__, e.GetMessage(), true);
    }
    std::vector<JournalRead> journals;
    for (std::string const& path : {m_journalPath, m_journalPath + ".next"})
        journals.push_back(ReadJournal(path));
    bool found = false;
    bool ownJournal = false;
    bool numbered = false;
    for (JournalRead const& journal : journals) {
        found = found || journal.state != JournalRead::State::kAbsent;
        ownJournal = ownJournal || journal.state == JournalRead::State::kSetAside;
        numbered = numbered || journal.numbered;
    }
    if (numbered)
        ReplayNumbered(journals);
    else
        ReplayPreviousRelease(journals);
    // What did not read whole goes aside once its records were judged.
    for (JournalRead& journal : journals)
        SetAsideDamaged(journal);
    journals.clear();
    if (found)
        SaveWhole();
    else
        m_fileBytes = FileBytes();
    if (!ownJournal)
        return;
    // The name is the daemon's again: its journal is there before the first
    // answer needs it.
    try {
        std::lock_guard<std::mutex> appending(m_journalLock);
        if (!m_pJournal->IsAppending())
            AppendTo(*m_pJournal, {}, true);
    } catch (CQZGException const& e) {
        Failed(Reason(e));
    }
}

CKWDCacheSaver::JournalRead CKWDCacheSaver::ReadJournal(std::string const& path) {
    JournalRead journal(path);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT)
        return journal;
    if (S_ISLNK(status.st_mode)) {
        // Nothing the link names is read or written.
        journal.state = JournalRead::State::kSetAside;
        std::string const name = SetAside(*journal.reader, "link");
        CKWDKeywardLogger::Write(kNews, kClass, kUnit, __LINE__,
                                 "364E The cache's journal [%s] is a symbolic link: it is refused "
                                 "and not read, and is set aside as [%s]; the daemon keeps a "
                                 "journal of its own",
                                 path.c_str(), name.c_str());
        return journal;
    }
    journal.state = JournalRead::State::kRead;
    std::string record;
    try {
        journal.reader->OpenForRead();
        for (;;) {
            record = journal.reader->ReadLine();
            if (record.empty() && journal.reader->AtEnd())
                break;
            journal.records.push_back(std::move(record));
            record.clear();
        }
        journal.reader->Close();
    } catch (CachePersistentStorageOpenException const& e) {
        // Not a regular file of the daemon's, or one it cannot open: set
        // aside as damaged, and the daemon makes its own.
        journal.state = JournalRead::State::kSetAside;
        journal.damage = Reason(e);
    } catch (CQZGException const& e) {
        explicit_bzero(record.data(), record.size());
        if (journal.reader->LastLineCut()) {
            // The last record's append was cut short by the end of the
            // process that wrote it: that change never had a save.
            CKWDKeywardLogger::Write(L::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__,
                                     "The last record of the cache's journal [%s] is incomplete "
                                     "and is dropped",
                                     path.c_str());
        } else {
            journal.damage = Reason(e);
        }
    }
    journal.numbered = !journal.records.empty() && QZIsJournalFileRecord(journal.records.front());
    if (journal.state == JournalRead::State::kSetAside)
        SetAsideDamaged(journal);
    return journal;
}

void CKWDCacheSaver::SetAsideDamaged(JournalRead& journal) {
    if (journal.setAside || journal.damage.empty())
        return;
    journal.setAside = true;
    CKWDKeywardLogger::Write(kNews, kClass, kUnit, __LINE__,
                             "225E Failure in loading cache persistent file %s (Error: %s)",
                             journal.path.c_str(), journal.damage.c_str());
    try {
        journal.reader->SaveCorruptedFile();
    } catch (CQZGException const& failure) {
        CKWDKeywardLogger::WriteText(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS, kClass, kUnit,
                                     __LINE__, failure.GetMessage(), true);
    }
}

void CKWDCacheSaver::SetAsideOtherFile(JournalRead& journal) {
    journal.setAside = true;
    std::string const name = SetAside(*journal.reader, "otherfile");
    CKWDKeywardLogger::Write(kNews, kClass, kUnit, __LINE__,
                             "363E The cache's journal [%s] does not continue the cache file "
                             "beside it (it continues another file: an earlier save of this "
                             "cache, or another host's): it is set aside as [%s] and none of its "
                             "changes is replayed",
                             journal.path.c_str(), name.c_str());
}

uint64_t CKWDCacheSaver::Replay(JournalRead& journal, uint64_t after, uint64_t& previous) {
    uint64_t highest = 0;
    // The records from `i` on are not replayed: `reason` says why.
    auto const cut = [&journal](std::size_t i, std::string reason) {
        journal.damage = std::move(reason);
        Wipe(journal.records, i);
    };
    for (std::size_t i = journal.numbered ? 1 : 0; i < journal.records.size(); ++i) {
        QZJournalRecord record;
        // A record of no known form is damage from there on (the cache
        // refuses it, 040E).
        if (!QZReadJournalRecord(journal.records[i], journal.numbered, record))
            record = QZJournalRecord{};
        if (journal.numbered &&
            (record.kind == kQZJournalPut || record.kind == kQZJournalRemoval)) {
            // Changes were written in the order of their numbers: one that
            // does not follow the change before it (records moved, or one
            // written twice) continues nothing, and replaying it could put
            // an older value over a newer one.
            if (record.change <= previous) {
                cut(i, "the record of change " + std::to_string(record.change) +
                           " comes after that of change " + std::to_string(previous) +
                           ": the records are not in the order they were written");
                break;
            }
            previous = record.change;
        }
        highest = std::max(highest, record.change);
        if (record.kind == kQZJournalLink ||
            (journal.numbered && record.kind != 0 && record.change <= after))
            continue;
        try {
            m_pCache->ApplyJournalRecord(record);
        } catch (CQZGException const& e) {
            cut(i, Reason(e));
            break;
        }
    }
    return highest;
}

void CKWDCacheSaver::ReplayNumbered(std::vector<JournalRead>& journals) {
    // The journals of one first record are one journal; a journal of the
    // previous release beside a present one (a start killed while it wrote
    // the old one again) continues nothing.
    std::vector<std::string> firsts;
    for (JournalRead const& journal : journals)
        if (journal.numbered &&
            std::find(firsts.begin(), firsts.end(), journal.records.front()) == firsts.end())
            firsts.push_back(journal.records.front());
    for (std::string const& first : firsts) {
        QZJournalRecord origin;
        QZReadJournalRecord(first, true, origin);
        // The change the file beside holds, when the journal continues it.
        bool continues = !m_fileMark.empty() && origin.body == m_fileMark;
        uint64_t after = origin.change;
        for (JournalRead const& journal : journals) {
            if (continues || !journal.numbered || journal.records.front() != first)
                continue;
            for (std::string const& text : journal.records) {
                QZJournalRecord record;
                if (!continues && !m_fileMark.empty() && QZReadJournalRecord(text, true, record) &&
                    record.kind == kQZJournalLink && record.body == m_fileMark) {
                    continues = true;
                    after = record.change;
                }
            }
        }
        uint64_t highest = origin.change;
        uint64_t previous = 0;
        for (JournalRead& journal : journals) {
            if (!journal.numbered || journal.records.front() != first)
                continue;
            if (continues)
                highest = std::max(highest, Replay(journal, after, previous));
            else
                SetAsideOtherFile(journal);
        }
        if (continues)
            m_pCache->ContinueChangesFrom(highest);
    }
    for (JournalRead& journal : journals)
        if (journal.state == JournalRead::State::kRead && !journal.numbered &&
            !journal.records.empty())
            SetAsideOtherFile(journal);
}

void CKWDCacheSaver::ReplayPreviousRelease(std::vector<JournalRead>& journals) {
    // Its records replayed as they stand; then, numbered in their order
    // after the file's mark, the journal written again before the start's
    // whole save can leave it beside a later file.
    uint64_t change = 0;
    std::vector<std::string> again;
    for (JournalRead& journal : journals) {
        if (journal.state != JournalRead::State::kRead)
            continue;
        uint64_t unnumbered = 0;
        if (!journal.records.empty())
            Replay(journal, 0, unnumbered);
        // Aside before the journal is written again under its name.
        SetAsideDamaged(journal);
        for (std::string const& text : journal.records) {
            QZJournalRecord record;
            QZReadJournalRecord(text, false, record);
            again.push_back(QZJournalRecordText(record.kind, ++change, record.body));
        }
    }
    if (again.empty())
        return;
    CKWDKeywardLogger::Write(L::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__,
                             "The cache's journal of the previous release (%zu changes) is "
                             "replayed and written again in the present form",
                             again.size());
    m_pCache->ContinueChangesFrom(change);
    m_journalAgain.swap(again);
    Wipe(again);
    try {
        WriteJournalAgain();
    } catch (CQZGException const& e) {
        // The whole save waits for it (336E meanwhile).
        Failed(Reason(e));
    }
}

void CKWDCacheSaver::WriteJournalAgain() {
    if (m_fileMark.empty())
        m_fileMark = FileMark();
    CKWDPersistentStorageFile again(
        m_journalPath, true, CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS);
    again.OpenForWrite();
    again.WriteLine(QZJournalRecordText(kQZJournalFile, 0, m_fileMark));
    for (std::string const& record : m_journalAgain)
        again.WriteLine(record);
    again.Close();
    // Its records are in the journal now.
    m_pNext->Remove();
    Wipe(m_journalAgain);
}
