#include "QZProviderEngine/KWDDaemonFigures.h"

#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>

namespace {

bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string KWDCodeCounts::CodeOf(std::string_view text) {
    // Letters, at least two digits, one letter, then the text's end or a
    // space: "KWDAP331E", "OWBCM012S", "QZSAS031E".
    std::size_t at = 0;
    while (at < text.size() && IsUpper(text[at]))
        ++at;
    std::size_t const letters = at;
    while (at < text.size() && IsDigit(text[at]))
        ++at;
    std::size_t const digits = at - letters;
    if (letters == 0 || digits < 2 || at >= text.size() || !IsUpper(text[at]))
        return std::string();
    ++at;
    if (at > kMaxCodeLength || (at < text.size() && text[at] != ' ' && text[at] != ':'))
        return std::string();
    return std::string(text.substr(0, at));
}

std::size_t KWDCodeCounts::Add(std::string_view text) {
    std::string const code = CodeOf(text);
    if (code.empty()) {
        m_other.fetch_add(1, std::memory_order_relaxed);
        return kSlots;
    }
    for (std::size_t place = 0; place < kSlots; ++place) {
        Slot& slot = m_slots[place];
        int state = slot.state.load(std::memory_order_acquire);
        if (state == 0 && slot.state.compare_exchange_strong(state, 1)) {
            std::memcpy(slot.code, code.data(), code.size());
            slot.code[code.size()] = '\0';
            slot.count.fetch_add(1, std::memory_order_relaxed);
            slot.state.store(2, std::memory_order_release);
            return place;
        }
        // Another writer may be claiming this slot for the same code: it
        // then takes a slot of its own, and Counts adds the two together.
        if (state == 2 && code == slot.code) {
            slot.count.fetch_add(1, std::memory_order_relaxed);
            return place;
        }
    }
    m_other.fetch_add(1, std::memory_order_relaxed);
    return kSlots;
}

std::string KWDCodeCounts::CodeAt(std::size_t place) const {
    if (place == kSlots)
        return kOther;
    if (place > kSlots || m_slots[place].state.load(std::memory_order_acquire) != 2)
        return std::string();
    return m_slots[place].code;
}

std::vector<std::pair<std::string, uint64_t>> KWDCodeCounts::Counts() const {
    std::map<std::string, uint64_t> merged;
    for (Slot const& slot : m_slots)
        if (slot.state.load(std::memory_order_acquire) == 2)
            merged[slot.code] += slot.count.load(std::memory_order_relaxed);
    if (uint64_t const other = m_other.load(std::memory_order_relaxed); other != 0)
        merged[kOther] += other;
    return {merged.begin(), merged.end()};
}

uint64_t KWDCodeCounts::Total() const {
    uint64_t total = m_other.load(std::memory_order_relaxed);
    for (Slot const& slot : m_slots)
        total += slot.count.load(std::memory_order_relaxed);
    return total;
}

KWDDaemonFigures& KWDDaemonFigures::Daemon() {
    static KWDDaemonFigures figures;
    return figures;
}

KWDDaemonFigures::Micros KWDDaemonFigures::NowUs() {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    return static_cast<Micros>(now.tv_sec) * 1000000 + now.tv_usec;
}

void KWDDaemonFigures::NoteRefused(std::string_view errorText) {
    m_refusals.Add(errorText);
}

void KWDDaemonFigures::NoteVaultError(std::string_view errorText) {
    m_lastVaultError.store(static_cast<long>(m_vaultErrors.Add(errorText)));
}

void KWDDaemonFigures::NoteVaultLost(Micros us) {
    Micros connected = 0;
    if (m_vaultLostUs.compare_exchange_strong(connected, us))
        NoteChange();
}

void KWDDaemonFigures::NoteVaultBack() {
    if (m_vaultLostUs.exchange(0) != 0)
        NoteChange();
}

std::string KWDDaemonFigures::LastVaultError() const {
    long const place = m_lastVaultError.load();
    return place < 0 ? std::string() : m_vaultErrors.CodeAt(static_cast<std::size_t>(place));
}

void KWDDaemonFigures::NoteRefresh(Micros startUs, bool succeeded) {
    Micros const end = NowUs();
    if (succeeded) {
        m_lastGoodRefreshMs.store(std::max<int64_t>(end - startUs, 0) / 1000);
        m_lastGoodRefreshEndUs.store(end);
    }
    m_lastRefreshSucceeded.store(succeeded);
    m_lastRefreshEndUs.store(end);
    NoteChange();
}

KWDDaemonFigures::Refresh KWDDaemonFigures::GetRefresh() const {
    Refresh refresh;
    refresh.lastEndUs = m_lastRefreshEndUs.load();
    refresh.lastSucceeded = m_lastRefreshSucceeded.load();
    refresh.lastGoodEndUs = m_lastGoodRefreshEndUs.load();
    refresh.lastGoodMs = m_lastGoodRefreshMs.load();
    refresh.nextUs = m_nextRefreshUs.load();
    return refresh;
}

void KWDDaemonFigures::NotePersistentFile(std::string const& path) {
    std::lock_guard<std::mutex> hold(m_fileLock);
    m_persistentFile = path;
}

std::string KWDDaemonFigures::PersistentFile() const {
    std::lock_guard<std::mutex> hold(m_fileLock);
    return m_persistentFile;
}

std::string KWDDaemonFigures::TimeText(Micros us) {
    if (us <= 0)
        return "none";
    std::time_t const seconds = static_cast<std::time_t>(us / 1000000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}
