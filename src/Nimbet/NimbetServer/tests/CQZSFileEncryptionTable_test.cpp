// The table of kept Vault-to-Vault content as a store uses it: an entry
// checked out is not there for a second store (not even one racing for the
// same key), comes back under its key after a failure and is gone for good
// after a success; an unknown key is a null look-up with QZSGN234E; an
// entry that goes takes its local files with it.
#include "Nimbet/NimbetServer/CQZSFileEncryptionTable.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "ServerTestSupport.h"

namespace {

class KeptEntries : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/nimbetserver_kept_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_Folder = folder;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
    // An entry whose local and offset-table files exist.
    std::unique_ptr<CQZSFileEncryptionInfo> Entry(std::string const& name) {
        auto entry = std::make_unique<CQZSFileEncryptionInfo>();
        std::string const local = m_Folder + "/" + name;
        std::ofstream(local, std::ios::binary) << "cipher bytes";
        std::ofstream(local + ".ot", std::ios::binary) << "table";
        entry->LocalName = local.c_str();
        entry->StoredName = (local + ".ot").c_str();
        return entry;
    }
    bool OnDisk(std::string const& name) const {
        return std::filesystem::exists(m_Folder + "/" + name) ||
               std::filesystem::exists(m_Folder + "/" + name + ".ot");
    }

    CQZSFileEncryptionTable m_Table;
    int const m_Owner = 0;
    std::string m_Folder;
};

TEST_F(KeptEntries, ACheckedOutEntryComesBackOrGoesForGood) {
    std::int64_t const key = m_Table.AddEntry(&m_Owner, Entry("a"));
    std::unique_ptr<CQZSFileEncryptionInfo> out = m_Table.CheckOut(&m_Owner, key);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(m_Table.Size(), 0u);
    // Out of the table: neither a second check-out nor a take finds it.
    g_ThreadError.GetRef().ClearError();
    EXPECT_EQ(m_Table.CheckOut(&m_Owner, key), nullptr);
    EXPECT_EQ(TopErrorCode(), "QZSGN234E");
    EXPECT_EQ(m_Table.TakeEntry(&m_Owner, key), nullptr);

    // A failed store gives it back under the same key.
    EXPECT_TRUE(m_Table.PutBack(&m_Owner, key, std::move(out)));
    EXPECT_EQ(m_Table.Size(), 1u);
    out = m_Table.CheckOut(&m_Owner, key);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(OnDisk("a"));

    // A successful one ends the key; the entry's files go with the entry.
    m_Table.Release(&m_Owner, key);
    out.reset();
    EXPECT_FALSE(OnDisk("a"));
    EXPECT_EQ(m_Table.CheckOut(&m_Owner, key), nullptr);
    EXPECT_FALSE(m_Table.PutBack(&m_Owner, key, Entry("late")));
    EXPECT_FALSE(OnDisk("late")) << "an entry that cannot come back keeps its files";
}

// Keys that are unknown, of another owner, 0, or deleted while their entry
// is checked out.
TEST_F(KeptEntries, UnknownKeysAreNullLookUps) {
    int const other = 0;
    std::int64_t const key = m_Table.AddEntry(&m_Owner, Entry("b"));
    struct Case {
        char const* what;
        void const* owner;
        std::int64_t key;
    } const cases[] = {
        {"another owner", &other, key},
        {"never handed out", &m_Owner, key ^ 0x77},
        {"no key", &m_Owner, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        g_ThreadError.GetRef().ClearError();
        EXPECT_EQ(m_Table.CheckOut(c.owner, c.key), nullptr);
        EXPECT_EQ(TopErrorCode(), "QZSGN234E");
    }
    EXPECT_EQ(m_Table.Size(), 1u);

    // The client closes the key while a store holds its entry: the entry
    // does not come back, and its files go.
    std::unique_ptr<CQZSFileEncryptionInfo> out = m_Table.CheckOut(&m_Owner, key);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(m_Table.DeleteEntry(&m_Owner, key));
    EXPECT_FALSE(m_Table.PutBack(&m_Owner, key, std::move(out)));
    EXPECT_FALSE(OnDisk("b"));
    EXPECT_EQ(m_Table.CheckOut(&m_Owner, key), nullptr);
}

// Many threads race for one key: exactly one gets the entry.
TEST_F(KeptEntries, OneOfRacingStoresGetsTheEntry) {
    for (int round = 0; round < 20; ++round) {
        std::int64_t const key = m_Table.AddEntry(&m_Owner, Entry("race"));
        std::atomic<int> got{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> stores;
        for (int i = 0; i < 8; ++i)
            stores.emplace_back([&] {
                while (!go.load()) {
                }
                if (m_Table.CheckOut(&m_Owner, key) != nullptr)
                    got.fetch_add(1);
            });
        go.store(true);
        for (std::thread& store : stores)
            store.join();
        EXPECT_EQ(got.load(), 1) << "round " << round;
        m_Table.Release(&m_Owner, key);
    }
    EXPECT_EQ(m_Table.Size(), 0u);
}

}  // namespace
