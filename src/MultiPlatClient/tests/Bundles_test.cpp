/*
 * Checks how requests are collected into a bundle, refused or packed into one buffer, and how one
 * request's text is adapted to a pair of client and Vault versions. The bundle tests feed texts
 * through Chain and then read the outcome from the bundle and from the error text of the block it
 * was created for. They need no connection, because the requests stay in memory. The version tests
 * go through Adjust, which wraps a text in an AdjustCase, asks for the size needed and then has
 * the adapted data written into a buffer of that size.
 */
#include "MultiPlatClient/Bundles.h"

#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VersionAdjust.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/TaggedAlloc.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Serves as a non-null CommFunction; the bundle that receives it is deleted without being
// executed.
long Comm(Comm_server_block*, void*) {
    return 0;
}

// Hands the text over as a C string, so a NUL inside it would end the request early. The defaults
// describe a plain request, which is accepted at the front of a bundle and behind other requests
// alike.
int Chain(BUNDLEINFO* bundle, std::string const& text, long service = 10, short type = 0,
          CommFunction comm = nullptr) {
    return BundledTransactionsChain(bundle, nullptr, service, type, nullptr, nullptr, text.c_str(),
                                    comm, nullptr, nullptr);
}

TEST(Bundles, ChainingLimits) {
    Comm_server_block block;
    struct Case {
        std::size_t length;
        int result;
        char const* error;
    } const cases[] = {
        {21715, 0, ""},
        {21716, -1, "OWBCM063S Communication error (Diagnostic information: 563,21981).\n"},
        {21985, -1, "OWBCM063S Communication error (Diagnostic information: 563,21985).\n"},
    };
    // A lone request is charged 265 on top of its text: 21715 + 265 = 21980 still fits, while
    // 21716 + 265 = 21981 is refused and that sum is reported. The longest text is reported by its
    // bare length, 21985, without the 265.
    for (Case const& c : cases) {
        BUNDLEINFO* bundle = NewBundleInfo(&block, BUNDLE_KIND_PRIVATE);
        // The cases share one block, so a message left by an earlier case must be cleared before
        // the comparison.
        block.szErrorText[0] = '\0';
        EXPECT_EQ(Chain(bundle, std::string(c.length, 'a')), c.result) << c.length;
        EXPECT_STREQ(block.szErrorText, c.error) << c.length;
        // Deletion takes the address of the pointer and leaves it null.
        DeleteBundleInfo(&bundle);
        EXPECT_EQ(bundle, nullptr);
    }
    // The allowance of the requests chained before counts too.
    BUNDLEINFO* bundle = NewBundleInfo(&block, 2);
    EXPECT_EQ(bundle->lState, BUNDLE_STATE_COLLECT);
    ASSERT_EQ(Chain(bundle, std::string(10000, 'a')), 0);
    // The two texts add up to 21700, which would fit as a single request. The reported 22046 is
    // 346 more, that is the 265 of a lone request plus 81 for having another one in front.
    EXPECT_EQ(Chain(bundle, std::string(11700, 'b')), -1);
    EXPECT_STREQ(block.szErrorText,
                 "OWBCM063S Communication error (Diagnostic information: 563,22046).\n");
    // A refused request leaves the bundle with what it held before.
    EXPECT_EQ(bundle->lTotalCount, 1);
    DeleteBundleInfo(&bundle);
}

TEST(Bundles, OnlyTheFirstRequestMayCarryACommFunctionOrBeALogon) {
    Comm_server_block block;
    BUNDLEINFO* bundle = NewBundleInfo(&block, 2);
    ASSERT_EQ(Chain(bundle, "0=A\x1F", 10, 0, &Comm), 0);
    EXPECT_EQ(Chain(bundle, "0=B\x1F", 10, 0, &Comm), -1);
    // With a request already in the bundle these services are refused even without a CommFunction.
    for (long service : {1L, 2L, 95L})
        EXPECT_EQ(Chain(bundle, "0=C\x1F", service), -1) << service;
    EXPECT_EQ(Chain(bundle, "0=D\x1F", 10, 1), -1);
    // The refusals do not spoil the bundle: a plain request still gets in, and the count of 2
    // stands for A and E.
    EXPECT_EQ(Chain(bundle, "0=E\x1F"), 0);
    EXPECT_EQ(bundle->lTotalCount, 2);
    DeleteBundleInfo(&bundle);
}

TEST(Bundles, ThreeRequestsPackAtMultiplesOfEight) {
    Comm_server_block block;
    block.lUserIndex = 7;
    // The ticket is exactly 16 bytes and is copied without a terminator.
    std::memcpy(block.szTicket, "0123456789ABCDEF", 16);
    BUNDLEINFO* bundle = NewBundleInfo(&block, 2);
    std::string const texts[] = {"0=First\x1F", "0=Second one\x1F", "0=3\x1F"};
    for (std::string const& text : texts)
        ASSERT_EQ(Chain(bundle, text), 0);
    ASSERT_EQ(bundle->BuildBundleVector(), 0);
    char user[129] = "op1";
    char* packed = nullptr;
    ASSERT_EQ(PackBundleRequest(bundle, 403, user, &packed, nullptr), 0);
    // Keeps the first buffer reachable, since the failing call further down sets packed to null.
    auto const* header = reinterpret_cast<PROCESS_HEADER const*>(packed);
    EXPECT_EQ(header->Operation, 317);
    EXPECT_EQ(header->BlockCount, 3);
    std::int64_t total = 184;
    std::size_t cursor = 184;
    for (std::string const& text : texts) {
        // The blocks start at 184, 280 and 376. The first text has 8 bytes, so its DataLength is
        // 25 and it ends at 184 + 25 + 65 = 274, which rounds up to 280; the second ends at 280 +
        // 30 + 65 = 375, which rounds up to 376.
        cursor = (cursor + 7) & ~std::size_t{7};
        auto const* block0 = reinterpret_cast<Db_remcell_process_block const*>(packed + cursor);
        EXPECT_EQ(block0->SessionWord, 7);
        // The 17 extra bytes are the 16 of the ticket and the NUL that ends the text.
        EXPECT_EQ(block0->DataLength, static_cast<std::int64_t>(text.size() + 17));
        EXPECT_EQ(block0->Data, packed + cursor + 64);
        EXPECT_EQ(std::string(block0->Data, 16), "0123456789ABCDEF");
        EXPECT_EQ(std::string(block0->Data + 16), text);
        total += block0->DataLength + 65;
        cursor += static_cast<std::size_t>(block0->DataLength) + 65;
    }
    // The total leaves the alignment gaps out.
    EXPECT_EQ(header->TotalLength, total);
    // An operation that is not accepted must not leave the caller with the old buffer, so the
    // output pointer is cleared as well.
    EXPECT_EQ(PackBundleRequest(bundle, 404, user, &packed, nullptr), -1);
    EXPECT_EQ(packed, nullptr);
    void* raw = const_cast<PROCESS_HEADER*>(header);
    TaggedFree(&raw);
    DeleteBundleInfo(&bundle);
}

TEST(Bundles, ExecutingForAnOldVaultIsAnErrorNotASilentSuccess) {
    Comm_server_block block;
    // Version 2.0 lies below the 2.50 that bundles need. Chaining still works for it, and the
    // refusal comes at execution.
    BinVersionInfoSet(&block.SessionInfo.VaultVersion, 2, 0, 0, 0);
    BUNDLEINFO* bundle = NewBundleInfo(&block, 2);
    ASSERT_EQ(Chain(bundle, "0=SafesList\x1F"), 0);
    EXPECT_EQ(BundledTransactionsExecute(bundle, nullptr), -1);
    EXPECT_STREQ(block.szErrorText,
                 "Bundled requests need a Vault of version 2.50 or newer; nothing was sent.");
    DeleteBundleInfo(&bundle);
}

TEST(Bundles, CallsIntoACollectingBundleAreChainedOnly) {
    Comm_server_block block;
    block.iSymmetricAlgorithm = 2;
    unsigned char key[80];
    std::memset(key, 7, sizeof key);
    ASSERT_EQ(block.InstallSealFromKey(80, key, GetTransportCryptoProvider()), 0);
    BUNDLEINFO* bundle = NewBundleInfo(&block, BUNDLE_KIND_COPY_INPUT);
    VQSVCInfoSTC info{};
    info.lSize = sizeof info;
    info.pCommBlock = &block;
    info.pBundle = bundle;
    std::int64_t input[3] = {sizeof input, 1, 2};  // its own length in front
    info.pCallRecord = input;
    UITSOutput output;
    UITSOutputInit(&output);
    // The caller gets -1 although the request was taken; the warning text is what tells this from
    // a failure.
    EXPECT_EQ(
        UITSServ(&info, nullptr, "0=SafesList\x1F", 0, &output, nullptr, nullptr, 0, 30, nullptr),
        -1);
    EXPECT_STREQ(block.szErrorText, "OWBCM061W Bundled transaction chained.\n");
    ASSERT_EQ(bundle->lTotalCount, 1);
    EXPECT_NE(bundle->pHead->pInput, input);  // a copy, freed with the bundle
    EXPECT_EQ(std::memcmp(bundle->pHead->pInput, input, sizeof input), 0);
    DeleteBundleInfo(&bundle);
}

// A process block of `text` for the adjuster.
struct AdjustCase {
    Db_remcell_process_block block{};
    std::string data;
    explicit AdjustCase(std::string const& text) : data(16, 'T') {
        data += text;
        data.push_back('\0');
        data.push_back('\0');
        // The block points into this object's own string, so a copied AdjustCase would still refer
        // to the data of the original.
        block.Data = data.data();
        // Counts the ticket, the text and one NUL; the second NUL appended above is not part of
        // the length.
        block.DataLength = static_cast<std::int64_t>(16 + text.size() + 1);
    }
};

int Adjust(std::string const& text, long service, BINVERSIONINFO const& client,
           BINVERSIONINFO const& vault, std::string* out) {
    AdjustCase c(text);
    VersionAdjustInfo info{service, client, vault, &VersionAdjust_GetRequestSize,
                           &VersionAdjust_AdjustRequest};
    // The size has to be asked for first, because the adapted text can be longer than the
    // original.
    long size = 0;
    EXPECT_EQ(VersionAdjust_GetRequestSize(&info, &c.block, &size), 0);
    std::string buffer(static_cast<std::size_t>(size), '\0');
    int const result = VersionAdjust_AdjustRequest(&info, &c.block, buffer.data());
    if (result == 0) {
        // The size promised before the adjustment must agree with the DataLength found after it,
        // plus the same 65 bytes per block as in packing.
        EXPECT_EQ(size, c.block.DataLength + 65);
        *out = std::string(buffer.data() + 16);
    }
    return result;
}

TEST(VersionAdjust, RulesByVersion) {
    BINVERSIONINFO const client980{{9, 80, 0, 0}};
    BINVERSIONINFO v141{{1, 41, 3, 0}}, v150{{1, 50, 0, 0}}, v960{{9, 60, 0, 0}},
        client300{{3, 0, 0, 0}};
    std::string out;
    // The leading 0= becomes S= for Vault 1.41.3 and stays for 1.50, so the change of form lies
    // between these two versions.
    struct Case {
        char const* text;
        long service;
        BINVERSIONINFO const* client;
        BINVERSIONINFO const* vault;
        int result;
        char const* adapted;
    } const cases[] = {
        {"0=FindFilesServ\x1F"
         "1=S1\x1F",
         71, &client980, &v960, 0,
         "0=FindFilesServ\x1F"
         "1=S1\x1F"},
        {"0=SafesList\xFD", 30, &client980, &v141, 0, "S=SafesList\xFD"},
        {"0=SafesList\xFD", 30, &client980, &v150, 0, "0=SafesList\xFD"},
        // An older client adds the keywords it did not know, with the
        // text's own separator.
        {"0=UserSetPass\xFD", 51, &client300, &v960, 0,
         "0=UserSetPass\xFD"
         "69=1\xFD"},
    };
    for (Case const& c : cases) {
        int const result = Adjust(c.text, c.service, *c.client, *c.vault, &out);
        EXPECT_EQ(result, c.result) << c.text;
        if (result == 0) {
            EXPECT_EQ(out, c.adapted) << c.text;
        }
    }
}

TEST(VersionAdjust, RequestsAnOlderVaultCannotCarryAreRefused) {
    BINVERSIONINFO const client980{{9, 80, 0, 0}}, v360{{3, 60, 0, 0}}, v351{{3, 51, 0, 0}};
    std::string out;
    std::string const external = std::to_string(VQSVCFindKeyWordId("ExternalGroupName"));
    std::string const templ = std::to_string(VQSVCFindKeyWordId("TemplateUser"));
    // The value decides, not the presence of the keyword: a group name is refused but an empty one
    // passes, and likewise Y is refused but N passes.
    EXPECT_EQ(Adjust("0=AddGroup\x1F" + external + "=abc\x1F", 96, client980, v360, &out), -1);
    EXPECT_EQ(Adjust("0=AddGroup\x1F" + external + "=\x1F", 96, client980, v360, &out), 0);
    EXPECT_EQ(Adjust("0=AddUser\x1F" + templ + "=Y\x1F", 3, client980, v351, &out), -1);
    EXPECT_EQ(Adjust("0=AddUser\x1F" + templ + "=N\x1F", 3, client980, v351, &out), 0);
}

}  // namespace
