// The per-thread state of the service objects: the callbacks forwarded to
// the client's handler, the RADIUS challenge buffer, the current call of a
// thread, and the process-wide table of Vault-to-Vault retrievals (random
// keys bound to their instance, unknown keys refused, the log naming the key
// only).
#include "Nimbet/NimbetServer/CQZSServerCallbacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MultiPlatClient/Comm_server_block.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetServer/CQZSFileEncryptionTable.h"
#include "Nimbet/NimbetServer/CQZSVQSVC.h"
#include "Nimbet/NimbetServer/ICallbacksHandler.h"
#include "Owbglbl/VQTransportRecords.h"
#include "ServerTestSupport.h"

namespace {

class RecordingCallback : public IQZSCallback {
public:
    explicit RecordingCallback(long answer) : m_lAnswer(answer) {}
    long Perform(void* data) override {
        ++calls;
        if (data != nullptr) {
            auto const* record = static_cast<QZSProgressRecord const*>(data);
            size = record->iSize;
            progress = record->lProgress;
        }
        return m_lAnswer;
    }
    int calls = 0;
    std::int32_t size = 0;
    std::int64_t progress = 0;

private:
    long m_lAnswer;
};

class MapHandler : public ICallbacksHandler {
public:
    IQZSCallback* GetCallback(char const* name) override {
        auto const found = callbacks.find(name);
        return found == callbacks.end() ? nullptr : found->second;
    }
    std::map<std::string, IQZSCallback*> callbacks;
};

TEST(GlobalCallbacksHandler, ForwardsToTheThreadsHandlerByName) {
    RecordingCallback stopped(1);
    RecordingCallback progress(5);
    MapHandler handler;
    handler.callbacks["NIMBETIsProcessStopped"] = &stopped;
    handler.callbacks["NIMBETProgressUpdate"] = &progress;
    GlobalCallbacksHandler::SetThreadHandler(&handler);
    EXPECT_EQ(GlobalCallbacksHandler::UIIsProcessStopped(), 1);
    EXPECT_EQ(GlobalCallbacksHandler::UIProgressUpdate(1234), 5);
    EXPECT_EQ(progress.size, 16);
    EXPECT_EQ(progress.progress, 1234);

    // Another thread has no handler: nothing is forwarded there.
    int otherStopped = -1;
    std::thread([&] { otherStopped = GlobalCallbacksHandler::UIIsProcessStopped(); }).join();
    EXPECT_EQ(otherStopped, 0);
    EXPECT_EQ(stopped.calls, 1);

    // A handler without the callback: not stopped, progress ignored.
    handler.callbacks.clear();
    EXPECT_EQ(GlobalCallbacksHandler::UIIsProcessStopped(), 0);
    EXPECT_EQ(GlobalCallbacksHandler::UIProgressUpdate(1), 0);
    GlobalCallbacksHandler::SetThreadHandler(nullptr);
    EXPECT_EQ(GlobalCallbacksHandler::UIProgressUpdate(1), 0);
}

TEST(RadiusChallenge, IsKeptForTheLogonAndTheExchangeEnds) {
    RADIUS_CHALLENGE challenge{};
    std::strcpy(challenge.Message, "Enter the code");
    RADIUS_RESPONSE response{};
    EXPECT_EQ(NIMBET_UIRadiusGetChallangeResponse(nullptr, &challenge, &response), -106);
    RADIUS_CHALLENGE kept{};
    CQZSVQSVC::SetRadiusChallengeBuffer(&kept);
    EXPECT_EQ(NIMBET_UIRadiusGetChallangeResponse(nullptr, &challenge, &response), -106);
    EXPECT_STREQ(kept.Message, "Enter the code");
    EXPECT_EQ(response.Answer[0], '\0');
    CQZSVQSVC::SetRadiusChallengeBuffer(nullptr);
}

TEST(CurrentCall, IsPerThread) {
    auto* marker = reinterpret_cast<CQZSVQSVC*>(0x10);
    CQZSVQSVC::SetCurrentCall(marker);
    CQZSVQSVC* seen = marker;
    std::thread([&] { seen = CQZSVQSVC::GetCurrentCall(); }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(CQZSVQSVC::GetCurrentCall(), marker);
    CQZSVQSVC::SetCurrentCall(nullptr);
}

TEST(FileEncryptionTable, EntriesBelongToTheirOwnerUnderRandomKeys) {
    CQZSFileEncryptionTable table;
    int const mine = 0, theirs = 0;
    std::set<std::int64_t> keys;
    LogCapture log;
    for (int i = 0; i < 3; ++i)
        keys.insert(table.AddEntry(&mine, std::make_unique<CQZSFileEncryptionInfo>()));
    std::int64_t const other = table.AddEntry(&theirs, std::make_unique<CQZSFileEncryptionInfo>());
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys.count(0), 0u);
    EXPECT_EQ(keys.count(1), 0u) << "keys are not handed out in order";

    // The log names the key, never an address.
    for (std::string const& line : log.Find("added handle key ")) {
        EXPECT_EQ(line.find("0x"), std::string::npos) << line;
    }
    EXPECT_EQ(log.Find("added handle key " + std::to_string(other)).size(), 1u);

    // Another owner's key, or an unknown one, is refused with QZSGN234E.
    g_ThreadError.GetRef().ClearError();
    EXPECT_EQ(table.TakeEntry(&mine, other), nullptr);
    EXPECT_EQ(TopErrorCode(), "QZSGN234E");
    EXPECT_FALSE(table.DeleteEntry(&theirs, *keys.begin()));
    EXPECT_FALSE(table.DeleteEntry(&mine, 0));

    // The owner's session ends: its entries go, the other's stay.
    EXPECT_EQ(table.DeleteEntriesOf(&mine), 3u);
    EXPECT_EQ(table.Size(), 1u);
    EXPECT_NE(table.TakeEntry(&theirs, other), nullptr);
    EXPECT_EQ(table.Size(), 0u);
}

// The suffix list the content scan asks for: from the provider the Vault
// manager registers; none (-1) when it fails or there is none.
int g_ProviderResult = 0;
int TwoSuffixes(UIContext*, Comm_server_block*, std::vector<FileTypeSuffixItem>& suffixes) {
    suffixes = {FileTypeSuffixItem{"txt", "", 1}, FileTypeSuffixItem{"log", "", 1}};
    return g_ProviderResult;
}

TEST(AlternateSuffixes, ComeFromTheRegisteredProvider) {
    int count = 0;
    SetAlternateSuffixesProvider(nullptr);
    EXPECT_EQ(NIMBET_UIGetAlternateSuffixes(nullptr, nullptr, &count), nullptr);
    EXPECT_EQ(count, -1);
    SetAlternateSuffixesProvider(&TwoSuffixes);
    g_ProviderResult = 0;
    FileTypeSuffixItem const* list = NIMBET_UIGetAlternateSuffixes(nullptr, nullptr, &count);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(list[1].name, "log");
    g_ProviderResult = -1;
    EXPECT_EQ(NIMBET_UIGetAlternateSuffixes(nullptr, nullptr, &count), nullptr);
    EXPECT_EQ(count, -1);
    SetAlternateSuffixesProvider(nullptr);
}

class SuffixFetch : public ServerVaultTest {};

// A Vault that does not serve the list: the wire function's code, the trace
// line, no entries.
TEST_F(SuffixFetch, AFailedFetchGivesNoList) {
    StartVault("[User.alice]\nPassword = \"Secret pass 1\"\n");
    LogCapture log;
    std::vector<FileTypeSuffixItem> suffixes(1);
    UIContext context{};
    EXPECT_NE(FetchVirusSafeFilesSuffixes(&context, &m_ctx.m_Block, suffixes), 0);
    EXPECT_TRUE(suffixes.empty());
    EXPECT_EQ(log.Find("Call to VQSVCGetVirusSafeFilesSuffixes failed (Rc = ").size(), 1u);
}

}  // namespace
