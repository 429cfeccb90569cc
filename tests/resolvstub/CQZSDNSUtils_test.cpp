// The DNS SRV look-up of distributed Vaults against the stand-in resolver
// library of this folder (first on LD_LIBRARY_PATH): the table's order, the
// records that do not count, answers that lie about their lengths, the
// missing library, and the distributed connection manager over it.
#include "Nimbet/NimbetServer/CQZSDNSUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/SQZGLogRetentionParms.h"
#include "Nimbet/NimbetServer/CQZSVault.h"
#include "Nimbet/NimbetServer/CQZSVaultDistributedVaultsConnectionMgr.h"
#include "SrvAnswerBytes.h"

namespace {

using namespace srv_answer;

class DnsSrv : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/qzsdns_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_Folder = folder;
        SQZGLogRetentionParms retention;
        retention.m_bChangeLogsInInit = false;
        m_pLog = std::make_unique<CQZGLogger>(
            retention, nullptr, CQZGUnixFSFileName(m_Folder.c_str()), CQZGUnixFSFileName("dns.log"),
            CQZGUnixFSFileName((m_Folder + "/old").c_str()), 0, MuscleString(), 0);
        CQZGLogsMgr::GetInstance()->RegisterLog(m_pLog.get(), ~0ul, eNimbetLogServer1);
        ::setenv("KEYWARD_RESOLV_ANSWER", (m_Folder + "/answer").c_str(), 1);
        ::unsetenv("KEYWARD_RESOLV_LENGTH");
        CQZSDNSUtils::SetResolverLibrary("libresolv.so.2");
    }
    void TearDown() override {
        CQZGLogsMgr::GetInstance()->UnRegisterLog(m_pLog.get());
        m_pLog.reset();
        ::unsetenv("KEYWARD_RESOLV_ANSWER");
        ::unsetenv("KEYWARD_RESOLV_LENGTH");
        CQZSDNSUtils::SetResolverLibrary("libresolv.so.2");
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
    void Serve(std::string const& bytes) {
        std::ofstream(m_Folder + "/answer", std::ios::binary) << bytes;
    }
    // The lines of the log that hold `text` (closes the log: once, at the end).
    std::vector<std::string> Lines(std::string const& text) {
        m_pLog->CloseLog();
        std::vector<std::string> found;
        std::ifstream in(m_Folder + "/dns.log");
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos)
                found.push_back(line.substr(line.find(text)));
        return found;
    }
    static std::vector<std::string> Texts(std::vector<CQZGIP> const& table) {
        std::vector<std::string> texts;
        for (CQZGIP const& address : table)
            texts.push_back(address.GetValue().Cstr());
        return texts;
    }
    static long Resolve(std::vector<CQZGIP>& table) {
        CQZSDNSUtils dns;
        dns.SetSRVAddress(CQZGIP(Stringic(kName), true));
        return dns.ResolveBySrvType(table);
    }

    std::string m_Folder;
    std::unique_ptr<CQZGLogger> m_pLog;
};

TEST_F(DnsSrv, TargetsGoByPriorityThenWeightAndUnusableOnesAreLeftOut) {
    Serve(Answer({{10, 5, 1858, "a"},
                  {10, 60, 1858, "b"},
                  {20, 0, 1858, "c"},
                  {5, 0, 0, "no-port"},
                  {1, 0, 1858, ""},
                  {1, 0, 1858, "other", "_other._tcp.example.test"},
                  {1, 0, 1858, "addr", kName, 1}}));
    std::vector<CQZGIP> table;
    ASSERT_EQ(Resolve(table), 0);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(Lines("Adding address #"),
              (std::vector<std::string>{"Adding address #0 = b", "Adding address #1 = a",
                                        "Adding address #2 = c"}));
}

TEST_F(DnsSrv, EqualRecordsKeepTheirAnswerOrderAndAnEmptyAnswerIsNoFailure) {
    Serve(Answer({{10, 50, 1, "d"}, {10, 50, 1, "e"}}));
    std::vector<CQZGIP> table;
    ASSERT_EQ(Resolve(table), 0);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"d", "e"}));
    Serve(Answer({}));
    ASSERT_EQ(Resolve(table), 0);
    EXPECT_TRUE(table.empty());
}

TEST_F(DnsSrv, AtMostThirtyTwoRecordsAreKept) {
    std::vector<Srv> many;
    for (int i = 0; i < 40; ++i)
        many.push_back({static_cast<std::uint16_t>(i), 0, 1, "h" + std::to_string(i)});
    Serve(Answer(many));
    std::vector<CQZGIP> table;
    ASSERT_EQ(Resolve(table), 0);
    ASSERT_EQ(table.size(), 32u);
    EXPECT_EQ(Texts(table).back(), "h31");
}

// Answers that end early or claim more than they hold: refused whole, the
// table as it was (the sanitizers see any read past the answer).
TEST_F(DnsSrv, TruncatedOrLyingAnswersAreRefused) {
    std::string const good = Answer({{10, 5, 1858, "a"}, {20, 5, 1858, "bb"}});
    std::string lying = good;
    lying[lying.size() - 12] = static_cast<char>(0x7F);  // the last record's data length
    std::string loop = Answer({{10, 5, 1858, "a"}});
    loop[12 + Name(kName).size() + 4] = static_cast<char>(0xC0);  // the owner points at itself
    loop[12 + Name(kName).size() + 5] = static_cast<char>(12 + Name(kName).size() + 4);
    struct Case {
        char const* what;
        std::string bytes;
        char const* claimed;  // the length the resolver reports, or null
    };
    Case const cases[] = {
        {"cut inside the last record's data", good.substr(0, good.size() - 3), nullptr},
        {"cut inside a record's fixed fields", good.substr(0, good.size() - 15), nullptr},
        {"a data length past the answer", lying, nullptr},
        {"a name that points into a loop", loop, nullptr},
        {"shorter than a header", good.substr(0, 7), nullptr},
        {"a reported length past the bytes", good.substr(0, good.size() - 3), "9000"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Serve(c.bytes);
        if (c.claimed != nullptr)
            ::setenv("KEYWARD_RESOLV_LENGTH", c.claimed, 1);
        std::vector<CQZGIP> table{CQZGIP(Stringic("kept"), true)};
        EXPECT_EQ(Resolve(table), -1);
        EXPECT_EQ(Texts(table), (std::vector<std::string>{"kept"}));
        ::unsetenv("KEYWARD_RESOLV_LENGTH");
    }
}

// The answer is read up to the end of the 4,096-byte buffer, however long
// the resolver says it is: records that end there count, one that runs
// past it refuses the answer (a read beyond the buffer is what the
// sanitizers would report).
TEST_F(DnsSrv, AnAnswerLongerThanTheBufferEndsThere) {
    std::vector<Srv> const kept = {{10, 0, 1, "a"}, {20, 0, 1, "b"}};
    std::size_t const start = Answer(kept).size();
    // A record of another type (2 owner, 10 fixed, 6 + name bytes of data)
    // that ends `shortBy` bytes before the buffer's end, then one more SRV.
    auto const longAnswer = [&](std::size_t shortBy) {
        std::size_t const padding = CQZSDNSUtils::kAnswerSize - start - 2 - 10 - 6 - 2 - shortBy;
        std::vector<Srv> records = kept;
        records.push_back({0, 0, 1, Dotted(padding), kName, 16});
        records.push_back({1, 0, 1, "late"});
        return Answer(records);
    };
    std::string const atTheEnd = longAnswer(0);
    ASSERT_GT(atTheEnd.size(), CQZSDNSUtils::kAnswerSize);
    Serve(atTheEnd);
    std::vector<CQZGIP> table;
    ASSERT_EQ(Resolve(table), 0);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"a", "b"}));

    Serve(longAnswer(5));  // "late" starts inside the buffer and ends beyond it
    table = {CQZGIP(Stringic("kept"), true)};
    EXPECT_EQ(Resolve(table), -1);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"kept"}));
}

// Names are expanded into 1,025 bytes: 1,024 characters fit (a target that
// long is no host name and is skipped), one more refuses the answer, as an
// owner or as a target.
TEST_F(DnsSrv, NamesLongerThanTheirBufferAreRefused) {
    std::string const longest = Dotted(CQZSDNSUtils::kNameSize - 1);
    std::string const tooLong = Dotted(CQZSDNSUtils::kNameSize);
    ASSERT_EQ(tooLong.size(), 1025u);
    struct Case {
        char const* what;
        Srv record;
        long result;
    };
    Case const cases[] = {
        {"a target of 1,024 characters", {10, 0, 1, longest}, 0},
        {"a target of 1,025 characters", {10, 0, 1, tooLong}, -1},
        {"an owner of 1,024 characters", {10, 0, 1, "x", longest}, 0},
        {"an owner of 1,025 characters", {10, 0, 1, "x", tooLong}, -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Serve(Answer({{20, 0, 1, "a"}, c.record}));
        std::vector<CQZGIP> table{CQZGIP(Stringic("kept"), true)};
        EXPECT_EQ(Resolve(table), c.result);
        EXPECT_EQ(Texts(table), (std::vector<std::string>{c.result == 0 ? "a" : "kept"}));
    }
}

TEST_F(DnsSrv, WithoutTheLibraryTheLookUpFailsWithItsLoadError) {
    CQZSDNSUtils::SetResolverLibrary("libresolv-missing.so.2");
    std::vector<CQZGIP> table{CQZGIP(Stringic("kept"), true)};
    EXPECT_EQ(Resolve(table), -1);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(Lines("Error has occured when trying to load").size(), 1u);
}

// ---- The distributed connection manager over the look-up ---------------------------------

class DistributedVault : public DnsSrv {
protected:
    long Load(std::string const& text) {
        std::string const path = m_Folder + "/Vault.ini";
        std::ofstream(path) << text;
        ::chmod(path.c_str(), 0600);
        m_pVault = std::make_unique<CQZSVault>(Stringic("Dist"), CQZGUnixFSFileName(path.c_str()));
        g_ThreadError.GetRef().ClearError();
        return m_pVault->LoadConfFile(destructablestring());
    }
    static long Code(char const* code) { return CQZGMessages::GetCode(MuscleString(code)); }
    std::string Current() {
        CQZGIP address;
        EXPECT_EQ(m_pVault->GetActiveAddress(address), 0);
        return address.GetValue().Cstr();
    }

    std::unique_ptr<CQZSVault> m_pVault;
};

TEST_F(DistributedVault, TheSrvNameGivesTheTableAndFailBackStopsAtTheCurrentAddress) {
    Serve(Answer({{10, 0, 1, "x"}, {20, 0, 1, "y"}, {30, 0, 1, "z"}}));
    ASSERT_EQ(Load(std::string("Vault = Dist\nAddress = ") + kName + "\nDistributedVaults = YES\n"),
              0)
        << g_ThreadError.GetRef().GetAllErrors().Cstr();
    ICQZSVaultConnectionMgr* manager = m_pVault->GetConnectionMgr();
    ASSERT_NE(dynamic_cast<CQZSVaultDistributedVaultsConnectionMgr*>(manager), nullptr);
    ASSERT_EQ(manager->Init(), 0);
    EXPECT_EQ(Current(), "x");

    // A logon on y makes it current; a fail-back cycle then offers x and
    // stops at y.
    CQZGIP address;
    EXPECT_EQ(manager->SwitchAddress(address, 0), 0);
    EXPECT_EQ(manager->SwitchAddress(address, 0), 0);
    EXPECT_STREQ(address.GetValue().Cstr(), "y");
    manager->SetLastVaultAddress();
    EXPECT_EQ(Current(), "y");
    manager->Init();
    EXPECT_EQ(manager->SwitchAddress(address, 1), 0);
    EXPECT_STREQ(address.GetValue().Cstr(), "x");
    EXPECT_EQ(manager->SwitchAddress(address, 1),
              CQZSVaultDistributedVaultsConnectionMgr::VAULT_SWITCH_ADDRESS_BACK_TO_LAST_ACTIVE);
    EXPECT_STREQ(address.GetValue().Cstr(), "y");

    // A refresh that shrinks the table keeps the index inside it; one that
    // fails keeps the table.
    Serve(Answer({{10, 0, 1, "x"}, {20, 0, 1, "y"}}));
    EXPECT_EQ(manager->SwitchAddress(address, 0), 1);  // z, the last of three
    manager->Init();
    EXPECT_EQ(m_pVault->GetAddressesCount(), 2u);
    ::unsetenv("KEYWARD_RESOLV_ANSWER");
    manager->Init();
    EXPECT_EQ(m_pVault->GetAddressesCount(), 2u);
    EXPECT_EQ(manager->ReplaceSingleAddress(CQZGIP(Stringic("w"), true)), -1);
}

TEST_F(DistributedVault, ALookUpThatAddsNothingOrAFullTableIsRefused) {
    Serve(Answer({{10, 0, 0, "no-port"}}));
    long const empty =
        Load(std::string("Vault = Dist\nAddress = ") + kName + "\nDistributedVaults = YES\n");
    EXPECT_EQ(empty, Code("QZSVM033E"));

    std::vector<Srv> many;
    for (int i = 0; i < 32; ++i)
        many.push_back({10, 0, 1, "h" + std::to_string(i)});
    Serve(Answer(many));
    ASSERT_EQ(Load(std::string("Vault = Dist\nAddress = ") + kName + "\nDistributedVaults = YES\n"),
              0);
    EXPECT_EQ(m_pVault->GetAddressesCount(), 32u);
    EXPECT_EQ(m_pVault->GetConnectionMgr()->AddAddress(CQZGIP(Stringic(kName), true)),
              Code("QZSVM034E"));
    EXPECT_EQ(m_pVault->GetAddressesCount(), 32u);
}

}  // namespace
