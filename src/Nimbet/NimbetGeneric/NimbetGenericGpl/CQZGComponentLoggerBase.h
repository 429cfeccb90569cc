#pragma once
// Base of every component logger. A derived logger declares its own category
// bits; the program maps them to application categories (the log manager's
// bits) with InitLogger and gives the write callback, normally
// CQZGLogsMgr::NimbetDefaultLogWrite.
//
// Owns its reader/writer lock. Thread-safe: LogMessage runs under the read
// lock (many writers at once, the callback runs inside it);
// InitLogger/SetActiveLogCategoriesMap/ResetLogger take the write lock and
// wait for writes in progress. A callback must not call those three on the
// logger that called it, nor log again through the same logger (the lock is
// not re-entrant and prefers waiting writers).
// Until InitLogger gives a map that covers a record's categories, records
// are dropped. Failure: LogMessage passes on what the callback throws, after
// releasing the lock.

#include <atomic>
#include <cstdarg>
#include <map>
#include <string>

class CQZGLogMessageInfo;
class CQZGRWLock;

class CQZGComponentLoggerBase {
public:
    using WriteCallback = void (*)(CQZGLogMessageInfo&);

    CQZGComponentLoggerBase();
    virtual ~CQZGComponentLoggerBase();
    CQZGComponentLoggerBase(CQZGComponentLoggerBase const&) = delete;
    CQZGComponentLoggerBase& operator=(CQZGComponentLoggerBase const&) = delete;

    void InitLogger(WriteCallback callback, std::map<unsigned int, unsigned int>& map,
                    std::string productPrefix, std::string componentPrefix);
    void SetActiveLogCategoriesMap(std::map<unsigned int, unsigned int>& map);
    void ResetLogger();

    // Sets the record's real mask to the OR of the values whose keys share a
    // bit with its requested mask; 0 drops it. Otherwise prefixes the text as
    // the record's switches ask and hands it to the callback (when set).
    void LogMessage(CQZGLogMessageInfo& record);

    // Whether a record of the requested categories could be written: the
    // map gives it a real mask, a callback is set and, when that callback is
    // the log manager's (NimbetDefaultLogWrite), the log manager would take
    // the real mask. Takes no lock; callers ask it before they format a
    // record that is often switched off (trace records).
    bool WouldLog(unsigned int requested) const;

    // One record of the requested categories `mask`, its text formatted from
    // `format` and `args` (printf's), its source `sourceClass`, `file` and
    // `line`, and both prefixes on or both off (`prefixes`), logged as
    // LogMessage logs it; nothing is formatted where WouldLog says it would
    // not be written. `owner` is the record's (may be null).
    void LogV(unsigned int mask, bool prefixes, std::string const& sourceClass, char const* file,
              int line, char const* format, va_list args, void* owner = nullptr)
        __attribute__((format(printf, 7, 0)));
    // LogV from its own arguments.
    void Log(unsigned int mask, bool prefixes, std::string const& sourceClass, char const* file,
             int line, char const* format, ...) __attribute__((format(printf, 7, 8)));
    // One record of a finished text, never read as a format and never cut
    // (a formatted one ends at CQZGLogMessageInfo::kFormatBufferSize), else
    // as LogV; `systemLogCopy` as CQZGLogMessageInfo::SetSystemLogCopy.
    void LogText(unsigned int mask, bool prefixes, std::string const& sourceClass, char const* file,
                 int line, std::string const& text, bool systemLogCopy = true);

private:
    // Publishes, for every bit of a requested mask, the real mask its map
    // gives; called under the write lock whenever the map changes.
    void PublishMap();

    std::map<unsigned int, unsigned int> m_mapCategories;
    WriteCallback m_pfnWrite = nullptr;
    std::string m_strProductPrefix;
    std::string m_strComponentPrefix;
    CQZGRWLock* m_pLock;  // owned
    // Read without the lock by WouldLog.
    std::atomic<unsigned int> m_realByBit[32] = {};
    std::atomic<WriteCallback> m_pfnPublished{nullptr};
};
