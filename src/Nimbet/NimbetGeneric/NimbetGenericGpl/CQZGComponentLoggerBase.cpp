/*
 * Filters records by category, prefixes their text and hands them to a write callback. The map,
 * callback and prefixes are guarded by the lock, and each change to them ends in PublishMap, which
 * copies what WouldLog needs into atomics. LogV and LogText ask WouldLog first without locking,
 * then build a record and pass it to LogMessage, which works the mask out again under the read
 * lock and has the final say.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentLoggerBase.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWHold.h"

CQZGComponentLoggerBase::CQZGComponentLoggerBase() : m_pLock(new CQZGRWLock()) {}

CQZGComponentLoggerBase::~CQZGComponentLoggerBase() {
    delete m_pLock;
}

void CQZGComponentLoggerBase::InitLogger(WriteCallback callback,
                                         std::map<unsigned int, unsigned int>& map,
                                         std::string productPrefix, std::string componentPrefix) {
    CQZGRWHold hold(*m_pLock, CQZGRWHold::kWrite);
    m_pfnWrite = callback;
    // Copied, so later changes to the caller's map have no effect until it is passed in again.
    m_mapCategories = map;
    m_strProductPrefix = std::move(productPrefix);
    m_strComponentPrefix = std::move(componentPrefix);
    PublishMap();
}

void CQZGComponentLoggerBase::SetActiveLogCategoriesMap(std::map<unsigned int, unsigned int>& map) {
    CQZGRWHold hold(*m_pLock, CQZGRWHold::kWrite);
    m_mapCategories = map;
    PublishMap();
}

void CQZGComponentLoggerBase::ResetLogger() {
    CQZGRWHold hold(*m_pLock, CQZGRWHold::kWrite);
    m_pfnWrite = nullptr;
    m_mapCategories.clear();
    m_strProductPrefix.clear();
    m_strComponentPrefix.clear();
    PublishMap();
}

// Turns the map into one mask per requested bit. With entries 3 to 16 and 2 to 64, bit 0 gets 16
// and bit 1 gets 16 | 64 = 80.
void CQZGComponentLoggerBase::PublishMap() {
    for (unsigned bit = 0; bit < 32; ++bit) {
        unsigned int real = 0;
        for (auto const& [key, value] : m_mapCategories)
            if ((key & (1u << bit)) != 0)
                real |= value;
        m_realByBit[bit].store(real, std::memory_order_relaxed);
    }
    // Stored last with release order: a thread whose acquire load in WouldLog sees this callback
    // also sees the masks written before it.
    m_pfnPublished.store(m_pfnWrite, std::memory_order_release);
}

bool CQZGComponentLoggerBase::WouldLog(unsigned int requested) const {
    WriteCallback const callback = m_pfnPublished.load(std::memory_order_acquire);
    if (callback == nullptr)
        return false;
    // Only the requested bits are looked at (mostly one).
    unsigned int real = 0;
    // Each step clears the lowest set bit, so a request of 10 visits bits 1 and 3. A request of 0
    // skips the loop, which also keeps __builtin_ctz from a zero argument, for which its result is
    // undefined.
    for (unsigned int rest = requested; rest != 0; rest &= rest - 1)
        real |= m_realByBit[__builtin_ctz(rest)].load(std::memory_order_relaxed);
    if (real == 0)
        return false;
    if (callback == &CQZGLogsMgr::NimbetDefaultLogWrite)
        return CQZGLogsMgr::GetInstance()->WouldWrite(real);
    return true;
}

void CQZGComponentLoggerBase::LogV(unsigned int mask, bool prefixes, std::string const& sourceClass,
                                   char const* file, int line, char const* format, va_list args,
                                   void* owner) {
    if (!WouldLog(mask))
        return;
    CQZGLogMessageInfo record(mask, owner, format, args);
    record.SetSourceInfo(sourceClass, file, line);
    record.SetUseProductPrefix(prefixes);
    record.SetUseComponentPrefix(prefixes);
    LogMessage(record);
}

void CQZGComponentLoggerBase::Log(unsigned int mask, bool prefixes, std::string const& sourceClass,
                                  char const* file, int line, char const* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(mask, prefixes, sourceClass, file, line, format, args);
    va_end(args);
}

void CQZGComponentLoggerBase::LogText(unsigned int mask, bool prefixes,
                                      std::string const& sourceClass, char const* file, int line,
                                      std::string const& text, bool systemLogCopy) {
    if (!WouldLog(mask))
        return;
    CQZGLogMessageInfo record(nullptr, mask);
    record.SetStr(text.c_str());
    record.SetSourceInfo(sourceClass, file, line);
    record.SetUseProductPrefix(prefixes);
    record.SetUseComponentPrefix(prefixes);
    record.SetSystemLogCopy(systemLogCopy);
    LogMessage(record);
}

void CQZGComponentLoggerBase::LogMessage(CQZGLogMessageInfo& record) {
    CQZGRWHold hold(*m_pLock, CQZGRWHold::kRead);
    unsigned int requested = record.GetRequestedLogCategoryMask();
    unsigned int real = 0;
    for (auto const& [key, value] : m_mapCategories)
        if ((key & requested) != 0)
            real |= value;
    // Stored even when it is 0, so the caller can read from the record that it was dropped.
    record.SetRealLogCategoryMask(real);
    if (real == 0)
        return;
    std::string text;
    if (record.GetUseProductPrefix())
        text += m_strProductPrefix;
    if (record.GetUseComponentPrefix())
        text += m_strComponentPrefix;
    text += record.GetLogMessage();
    record.SetLogMessage(std::move(text));
    // With no callback the record still leaves with its real mask and prefixed text set.
    if (m_pfnWrite != nullptr)
        m_pfnWrite(record);
}
