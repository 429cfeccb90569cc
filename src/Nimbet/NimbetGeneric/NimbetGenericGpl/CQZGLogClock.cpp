/*
 * Keeps one process-wide function pointer in an atomic; Now() loads it once, so a SetSource in
 * between cannot make it null before the call.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogClock.h"

#include <atomic>

namespace {
std::atomic<CQZGLogClock::Source> g_source{nullptr};
}  // namespace

CQZGTimeStamp CQZGLogClock::Now() {
    CQZGTimeStamp stamp;
    Source source = g_source.load(std::memory_order_acquire);
    if (source == nullptr)
        stamp.Now();
    else
        stamp.uSeconds2TimeStamp(source());
    return stamp;
}

void CQZGLogClock::SetSource(Source source) {
    g_source.store(source, std::memory_order_release);
}
