#include "Nimbet/NimbetServer/CQZSFileEncryptionTable.h"

#include <sys/random.h>

#include <utility>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"

namespace {

constexpr unsigned long kTraceCategory = 8;

std::int64_t RandomKey() {
    std::uint64_t value = 0;
    std::size_t got = 0;
    while (got < sizeof value) {
        ssize_t const n =
            ::getrandom(reinterpret_cast<unsigned char*>(&value) + got, sizeof value - got, 0);
        if (n <= 0)
            throw CQZGExceptionAssertion(MuscleString("No random key for a V2V handle"), -1, -1,
                                         MuscleString("CQZSFileEncryptionTable"),
                                         MuscleString("Nimb"),
                                         CQZGUnixFSFileName("Nimbet/NimbetServer/"
                                                            "CQZSFileEncryptionTable"),
                                         __LINE__);
        got += static_cast<std::size_t>(n);
    }
    // Positive and never 0: 0 means "no handle" to every caller.
    return static_cast<std::int64_t>(value >> 1);
}

}  // namespace

std::int64_t CQZSFileEncryptionTable::AddEntry(void const* owner,
                                               std::unique_ptr<CQZSFileEncryptionInfo> entry) {
    std::int64_t key = 0;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        do {
            key = RandomKey();
        } while (key == 0 || m_Entries.count(key) != 0);
        m_Entries.emplace(key, Entry{owner, std::move(entry)});
    }
    CQZGLogsMgr::GetInstance()->Write(kTraceCategory, "added handle key %lld",
                                      static_cast<long long>(key));
    return key;
}

std::map<std::int64_t, CQZSFileEncryptionTable::Entry>::iterator CQZSFileEncryptionTable::OwnedSlot(
    void const* owner, std::int64_t key) {
    auto const found = m_Entries.find(key);
    return found != m_Entries.end() && found->second.owner == owner ? found : m_Entries.end();
}

void CQZSFileEncryptionTable::ReportUnknown(std::int64_t key) {
    g_ThreadError.GetRef().SetError(1, "QZSGN234E", static_cast<int>(key));
}

std::unique_ptr<CQZSFileEncryptionInfo> CQZSFileEncryptionTable::TakeEntry(void const* owner,
                                                                           std::int64_t key) {
    std::unique_ptr<CQZSFileEncryptionInfo> taken;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        auto const found = OwnedSlot(owner, key);
        if (found != m_Entries.end() && found->second.info != nullptr) {
            taken = std::move(found->second.info);
            m_Entries.erase(found);
        }
    }
    if (taken == nullptr)
        ReportUnknown(key);
    return taken;
}

std::unique_ptr<CQZSFileEncryptionInfo> CQZSFileEncryptionTable::CheckOut(void const* owner,
                                                                          std::int64_t key) {
    std::unique_ptr<CQZSFileEncryptionInfo> taken;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        auto const found = OwnedSlot(owner, key);
        if (found != m_Entries.end())
            taken = std::move(found->second.info);  // the slot stays, empty
    }
    if (taken == nullptr)
        ReportUnknown(key);
    return taken;
}

bool CQZSFileEncryptionTable::PutBack(void const* owner, std::int64_t key,
                                      std::unique_ptr<CQZSFileEncryptionInfo> entry) {
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        auto const found = OwnedSlot(owner, key);
        if (found != m_Entries.end() && found->second.info == nullptr) {
            found->second.info = std::move(entry);
            return true;
        }
    }
    return false;  // `entry` goes here, outside the lock
}

void CQZSFileEncryptionTable::Release(void const* owner, std::int64_t key) {
    std::lock_guard<std::mutex> hold(m_Lock);
    auto const found = OwnedSlot(owner, key);
    if (found != m_Entries.end() && found->second.info == nullptr)
        m_Entries.erase(found);
}

bool CQZSFileEncryptionTable::DeleteEntry(void const* owner, std::int64_t key) {
    Entry gone{nullptr, nullptr};
    bool found = false;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        auto const at = OwnedSlot(owner, key);
        if (at != m_Entries.end()) {
            gone = std::move(at->second);
            m_Entries.erase(at);
            found = true;
        }
    }
    if (!found)
        ReportUnknown(key);
    return found;
}

std::size_t CQZSFileEncryptionTable::DeleteEntriesOf(void const* owner) {
    std::map<std::int64_t, Entry> gone;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        for (auto it = m_Entries.begin(); it != m_Entries.end();) {
            if (it->second.owner == owner) {
                gone.insert(m_Entries.extract(it++));
            } else {
                ++it;
            }
        }
    }
    return gone.size();
}

std::size_t CQZSFileEncryptionTable::Size() const {
    std::lock_guard<std::mutex> hold(m_Lock);
    std::size_t present = 0;
    for (auto const& slot : m_Entries)
        present += slot.second.info != nullptr ? 1 : 0;
    return present;
}
