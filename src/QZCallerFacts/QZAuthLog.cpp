/*
 * Keeps one logger pointer and one engine name for the whole process and passes formatted lines on
 * to that logger. The pointer is atomic and the name has its own lock, so setting one does not
 * wait for the other.
 */
#include "QZCallerFacts/QZAuthLog.h"

#include <atomic>
#include <mutex>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentLoggerBase.h"

namespace {

std::atomic<CQZGComponentLoggerBase*> g_logger{nullptr};
std::mutex g_nameLock;
std::string g_engineName;

}  // namespace

void QZAuthLog::SetLogger(CQZGComponentLoggerBase* logger) {
    g_logger.store(logger);
}

CQZGComponentLoggerBase* QZAuthLog::GetLogger() {
    return g_logger.load();
}

void QZAuthLog::SetEngineName(std::string name) {
    std::lock_guard<std::mutex> hold(g_nameLock);
    g_engineName = std::move(name);
}

std::string QZAuthLog::GetEngineName() {
    std::lock_guard<std::mutex> hold(g_nameLock);
    return g_engineName;
}

bool QZAuthLog::WouldWrite(unsigned int mask) {
    CQZGComponentLoggerBase const* logger = g_logger.load();
    return logger != nullptr && logger->WouldLog(mask);
}

void QZAuthLog::Write(unsigned int mask, bool prefixes, std::string const& className,
                      char const* unit, int line, char const* format, ...) {
    // Loaded once into a local, so the null test and the call use the same logger even when
    // SetLogger runs in between.
    CQZGComponentLoggerBase* logger = g_logger.load();
    if (logger == nullptr)
        return;
    va_list args;
    va_start(args, format);
    logger->LogV(mask, prefixes, className, unit, line, format, args);
    va_end(args);
}
