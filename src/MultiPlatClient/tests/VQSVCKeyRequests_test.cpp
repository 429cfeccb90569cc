// The requests of the lock, validation, key, ticket, block and location
// calls, read back from a collecting bundle (nothing is sent), and the
// key services' refusals before anything is sent.

#include "ChainedRequestKit.h"

#include <gtest/gtest.h>

namespace {

using namespace chained_request_kit;

// The lock and content validation calls: each call's keywords in order,
// the lock type bits, and the name a file-details buffer holds.
TEST_F(ChainedRequest, LockAndValidationKeywordsInOrder) {
    // The inputs below hold the addresses of these strings, and the calls run only in the loop at
    // the end, so they must live as long as the test.
    CQZGI18NString const safe = U("S1");
    CQZGI18NString const text = U("t");
    UITSOutput output;
    UITSOutputInit(&output);
    // Passed as the details buffer of one unlock below, whose request must then name this file.
    char details[64] = "held.txt";

    // Each input structure begins with its own size. Using sizeof on the variable inside its own
    // initializer is valid, as the operand is not evaluated.
    VqsvcFindLockedFilesThroughGWInfoNG find{sizeof find, "S1", &output};
    VqsvcFileUnlockThroughGWInfoNG unlock{
        sizeof unlock, "S1", "F", "a.txt", nullptr, 0, 0, 1, 3, 1};
    VqsvcFileUnlockThroughGWInfoNG unlockNone = unlock;
    // The first flag set and the second clear give GwLockType=0, so a set first flag adds no bit
    // to the lock type; the values in unlock above give 3.
    unlockNone.bFirstLockFlag = 1;
    unlockNone.bSecondLockFlag = 0;
    unlockNone.bSmbLockBehalfOnGw = 0;
    // Here the folder and file name arrive already joined, unlike in the unlock calls. The end of
    // -1 must reach the request as a signed number.
    VqsvcByteLevelLockInfoNG lock{sizeof lock, "S1", "F\\a.txt", "ann", 0, -1, nullptr, 0};
    VqsvcByteLevelUnLockInfoNG unlockRange{
        sizeof unlockRange, "S1", "F", "a.txt", 10, 20, nullptr, 0};
    // The same range with a details buffer: its name replaces the file name while the folder
    // stays, so F\a.txt becomes F\held.txt.
    VqsvcByteLevelUnLockInfoNG unlockHeld = unlockRange;
    unlockHeld.pDetails = details;
    unlockHeld.lDetailsSize = sizeof details;
    VqsvcReleaseGwLocksInfoNG release{sizeof release, "S1", 2};
    // The one text "t" serves as file name, reason and file table, so it appears under three
    // keywords in the expected request.
    VqsvcValidateObjectContentInfoNG validate{sizeof validate, nullptr, &safe, &text, 1,
                                              &text,           &text,   "ff"};

    // One request: the call that builds it and the full list of keywords it must produce. The
    // vectors are compared whole, so a missing, extra or misplaced keyword fails.
    struct Case {
        // The lambdas capture by reference, so each input is read when the loop runs the call, not
        // when the table is built.
        std::function<int(VQSVCInfoSTC*)> call;
        Pairs pairs;
    };
    Case const cases[] = {
        {[&](VQSVCInfoSTC* i) { return VQSVCFindLockedFilesThroughGW(i, &find); },
         {"ServiceName=FindLockedFilesThroughGWServ", "SafeName=S1"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCFileUnlockThroughGW(i, &unlock); },
         {"ServiceName=UnLockFileThroughGWServ", "SafeName=S1", "FileName=F\\a.txt", "Explicit=Y",
          "GwLockType=3", "SmbLockOptions=3", "SmbLockBehalfOnGw=Y"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCFileUnlockThroughGW(i, &unlockNone); },
         {"ServiceName=UnLockFileThroughGWServ", "SafeName=S1", "FileName=F\\a.txt", "Explicit=Y",
          "GwLockType=0", "SmbLockOptions=3", "SmbLockBehalfOnGw=N"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCByteLevelLock(i, &lock); },
         {"ServiceName=ByteLevelLockServ", "SafeName=S1", "FileName=F\\a.txt", "UserName=ann",
          "LockBeginOffest=0", "LockEndOffest=-1"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCByteLevelUnLock(i, &unlockRange); },
         {"ServiceName=ByteLevelUnLockServ", "SafeName=S1", "FileName=F\\a.txt",
          "LockBeginOffest=10", "LockEndOffest=20"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCByteLevelUnLock(i, &unlockHeld); },
         {"ServiceName=ByteLevelUnLockServ", "SafeName=S1", "FileName=F\\held.txt",
          "LockBeginOffest=10", "LockEndOffest=20"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCReleaseGwLocks(i, &release); },
         {"ServiceName=ReleaseGwLocksServ", "SafeName=S1", "GwLockType=2"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCValidateObjectContent(i, &validate); },
         {"ServiceName=ValidateObjectContentServ", "SafeName=S1", "FileName=t", "ValidateAction=1",
          "OperationReason=t", "FileTable=t", "FingerprintToOverride=ff"}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Chained(c.call), c.pairs) << c.pairs.front();
    UITSOutputFree(&output);
}

// The key services and the ticket decryption: every keyword in order
// whatever the Vault's version, the empty request id, the zero key digest
// of key mode 1, the requested fields as one list.
TEST_F(ChainedRequest, KeyAndTicketKeywordsInOrder) {
    // All-zero key material is enough for the key mode 1 requests; the next test shows that mode 2
    // refuses it.
    char key[80] = {};
    // The file name sent comes from this buffer (Keys\k.key), while the name given in the input,
    // local.key, goes out only as LocalFile.
    char details[64] = "k.key";
    // The key length of 32 appears in no keyword of the expected store request; only the name, the
    // object type and the store settings do.
    VqsvcKeyGenerateInfoNG generate{sizeof generate, "S1", "Keys", "k.key", 1, key, 32, nullptr, 0};
    unsigned char keyBuffer[64];
    std::int64_t received = -5;
    // The period's start is 2^32 + 7 and is expected on the wire as 7, so only its low 32 bits are
    // sent.
    VqsvcGetKeyInfoNG get{sizeof get,
                          "S1",
                          "Keys",
                          "local.key",
                          1,
                          key,
                          -1,
                          keyBuffer,
                          sizeof keyBuffer,
                          &received,
                          details,
                          sizeof details,
                          2,
                          "why",
                          3,
                          (1LL << 32) + 7,
                          9};
    VqsvcGetKeyInfoNG getWithRequest = get;
    // With no request id set the keyword is still sent, with an empty value; 12 must appear as its
    // decimal text.
    getWithRequest.lRequestId = 12;
    UITSOutput output;
    UITSOutputInit(&output);
    // The requests hold pointers to these numbers, so the array must outlive the calls. The order
    // of the pointers is the order of the list sent: 3,7,12.
    std::int32_t const fields[3] = {3, 7, 12};
    VqsvcDecryptTicketsRequest twoTickets;
    // The tickets stay default-constructed because the keywords carry only their number.
    twoTickets.tickets.resize(2);
    twoTickets.requestedFields = {&fields[0], &fields[1], &fields[2]};
    VqsvcDecryptTicketsRequest oneField;
    oneField.tickets.resize(1);
    oneField.requestedFields = {&fields[0]};
    // The input pairs a sending function with the request it works on; both must belong to the
    // same service.
    VqsvcDecryptTicketsInfoNG decrypt{sizeof decrypt, &output, &VQSVCSendDecryptTickets,
                                      &twoTickets};
    VqsvcDecryptTicketsInfoNG decryptOne{sizeof decryptOne, &output, &VQSVCSendDecryptTickets,
                                         &oneField};
    // The two counts go out as one number, the second in the upper 16 bits: 4 * 65536 + 15 =
    // 262159, the RecordsPerSend expected below.
    m_block.lTransferCounts[0] = 15;
    m_block.lTransferCounts[1] = 4;

    Pairs const getPairs = {"ServiceName=GetFile",  "SafeName=S1",
                            "FileName=Keys\\k.key", "FileTable=",
                            "ForceFetch=N",         "LocalFolder=",
                            "LocalFile=local.key",  "Size=0",
                            "LockOnFetch=N",        "CheckVirus=0",
                            "StagingArea=Y",        "SafeKeyHash=" + std::string(40, '0'),
                            "ModifyObject=N",       "ObjectType=1",
                            "RequestID=",           "GetFileNoFetch=N",
                            "ResumeFromRecord=0",   "RecordsPerSend=262159",
                            "GetOffstTable=N",      "ConfirmationHandling=2",
                            "OperationReason=why",  "RequestAccessType=3",
                            "RequestPeriodFrom=7",  "RequestPeriodTo=9"};
    Pairs withRequest = getPairs;
    // Position 14, counted from 0, is RequestID. A keyword added before it in getPairs moves this
    // index, here and in the other lists that are patched by position.
    withRequest[14] = "RequestID=12";
    // Adds the Vault version the request is built for and the service id recorded for it, since
    // both vary in this table.
    struct Case {
        int major, minor;
        std::function<int(VQSVCInfoSTC*)> call;
        Pairs pairs;
        long serviceId;
    };
    // The key fetch runs once for version 1.50 and once for 9.80, and only the request id may
    // differ between the two.
    Case const cases[] = {
        {9,
         80,
         [&](VQSVCInfoSTC* i) { return VQSVCKeyGenerate(i, &generate); },
         {"ServiceName=PutFile", "SafeName=S1", "FileName=Keys\\k.key", "CheckVirus=0",
          "ResumeType=N", "ObjectType=1", "CreationDate=0", "OldVersionOverride=Y", "KeepLocked=N",
          "StoreCheckLock=N", "ResumeFromRecord=0", "RecordsPerSend=262159", "CreateEmptyFile=N",
          "OpenFile=N", "CIFSFileAttributes=0", "SmbLock=N", "SmbLockOptions=0",
          "SmbLockBehalfOnGw=N", "DirectAccessStore=N"},
         21},
        {1, 50, [&](VQSVCInfoSTC* i) { return VQSVCGetKey(i, &get); }, getPairs, 20},
        {9, 80, [&](VQSVCInfoSTC* i) { return VQSVCGetKey(i, &getWithRequest); }, withRequest, 20},
        {9,
         80,
         [&](VQSVCInfoSTC* i) { return VQSVCDecryptTickets(i, &decrypt); },
         {"ServiceName=DecryptTicketsServ", "TicketsCount=2", "RequestedFieldsList=3,7,12"},
         274},
        {9,
         80,
         [&](VQSVCInfoSTC* i) { return VQSVCDecryptTickets(i, &decryptOne); },
         {"ServiceName=DecryptTicketsServ", "TicketsCount=1", "RequestedFieldsList=3"},
         274},
    };
    for (Case const& c : cases) {
        // The version belongs to the shared block and stays until changed, so each case sets its
        // own before its request is built.
        Version(c.major, c.minor);
        EXPECT_EQ(Chained(c.call), c.pairs) << c.pairs.front();
        // Checked straight after its own call, since the next request records another id in the
        // same member.
        EXPECT_EQ(m_lServiceId, c.serviceId) << c.pairs.front();
    }
    UITSOutputFree(&output);
}

TEST_F(ChainedRequest, KeyServicesRefuseBadLengthsAndKeys) {
    char key[80] = {};
    // Zero, a negative length and one past the maximum: the first values outside the range at
    // either end. The explicit type is needed because a braced list must have elements of one
    // type.
    for (std::int64_t length : {std::int64_t{0}, std::int64_t{-1}, VQSVC_KEY_MAX_LENGTH + 1}) {
        VqsvcKeyGenerateInfoNG generate{sizeof generate, "S1",    "Keys", "k", 1, key,
                                        length,          nullptr, 0};
        EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCKeyGenerate(i, &generate); }), -1);
        // Checking the text as well as the code shows that the length caused the refusal and not
        // some other -1.
        EXPECT_NE(std::strstr(m_block.szErrorText, "out of range"), nullptr) << length;
    }
    // Key mode 2 needs a key it can decode: all-zero material is none, and
    // nothing is sent; the caller's key buffer is wiped.
    unsigned char keyBuffer[16];
    // Filled with a nonzero value so that the wipe can be seen; a buffer that began as zeros would
    // pass without one.
    std::memset(keyBuffer, 0xAB, sizeof keyBuffer);
    char details[16] = "k";
    VqsvcGetKeyInfoNG get{
        sizeof get, "S1",    "Keys",         "k", 2,       key, -1, keyBuffer, sizeof keyBuffer,
        nullptr,    details, sizeof details, 0,   nullptr, 0,   0,  0};
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCGetKey(i, &get); }), -1);
    EXPECT_NE(std::strstr(m_block.szErrorText, "527, "), nullptr) << m_block.szErrorText;
    for (unsigned char b : keyBuffer)
        ASSERT_EQ(b, 0);
}

// Block-level access: the open's keywords and its scan refusals, the read's
// token in hexadecimal and its direct-read choice, the close's size and
// summary with and without a write context.
TEST_F(ChainedRequest, BlockAccessKeywordsInOrder) {
    char details[64] = "a.txt";
    OpenFileRecord open{};
    // Each byte holds its own index, so a token that is cut, shifted or reversed gives different
    // hexadecimal text.
    for (std::size_t i = 0; i < VQSVC_OPEN_FILE_TOKEN_SIZE; ++i)
        open.Token[i] = static_cast<unsigned char>(i);
    open.iScanType = 0;
    // Value initialization zeroes what is not set below, which is why the expected request has an
    // empty OperationReason and CheckVirus=0.
    VqsvcFileOpenInfoNG openInput{};
    openInput.lSize = sizeof openInput;
    openInput.pszSafeName = "S1";
    openInput.pszFolder = "Root";
    // This name must not appear in the request: the details buffer's a.txt takes precedence.
    openInput.pszFileName = "ignored.txt";
    openInput.lOpenObjectOptions = 3;
    openInput.pDetails = details;
    openInput.lDetailsSize = sizeof details;
    openInput.pOpenFile = &open;
    openInput.uiSmbLockOptions = 4;
    openInput.bSmbLockBehalfOnGw = 1;
    openInput.iConfirmationHandling = 1;
    openInput.iRequestAccessType = 2;
    openInput.lRequestPeriodFrom = 5;
    openInput.lRequestPeriodTo = 6;
    openInput.iFileOptions = 7;
    VqsvcFileOpenInfoNG skipScan = openInput;
    skipScan.iScanType = 1;
    // With the skip flag set, a scan type of 1 is let through and sent as CheckVirus=1. Without it
    // the same type is refused, as shown near the end of this test.
    skipScan.bSkipScan = 1;

    BlockReceiveParms transfer;
    transfer.iTargetKind = RECEIVE_TO_MEMORY;
    VqsvcFileBlockReadInfoNG read{};
    read.lSize = sizeof read;
    read.pszSafeName = "S1";
    read.pszFolder = "Root";
    read.pszFileName = "a.txt";
    read.bMemoryTarget = 1;
    read.lDirectReadMode = 2;
    read.lBlockOffset = 960;
    // The largest size still read directly: 196608 bytes give UseDirectRead=Y and one byte more
    // gives N, while the read itself is still sent.
    read.lBlockSize = VQSVC_DIRECT_READ_MAX;
    read.pTransfer = &transfer;
    read.pDetails = details;
    read.lDetailsSize = sizeof details;
    read.pOpenFile = &open;
    read.lGetOptions = 2;
    VqsvcFileBlockReadInfoNG readLarge = read;
    readLarge.lBlockSize = VQSVC_DIRECT_READ_MAX + 1;

    BlockWriteContext write{};
    // With this context the close sends 5000 as its size; without a context it sends 0.
    write.lWritePosition = 5000;
    write.uiFlags = VQSVC_BLOCK_WRITE_AT_END;
    // One nonzero byte at the front shows that the summary is really copied into the request and
    // where it starts.
    write.Summary[0] = 0xAB;
    // The final nullptr-free variant is made below; here no write context is given, so the size
    // and the summary have to be filled with zeros.
    VqsvcFileCloseInfoNG close{sizeof close, "S1",    "Root", "b.txt", 1, open.Token,
                               nullptr,      nullptr, 0,      2,       0};
    VqsvcFileCloseInfoNG closeWritten = close;
    closeWritten.pWrite = &write;
    m_block.lTransferCounts[0] = 15;
    m_block.lTransferCounts[1] = 4;

    // The expected token text: upper-case hexadecimal with the high digit first, so byte 0x1A
    // becomes 1A.
    std::string token;
    char const* hex = "0123456789ABCDEF";
    for (std::size_t i = 0; i < VQSVC_OPEN_FILE_TOKEN_SIZE; ++i) {
        token += hex[i >> 4];
        token += hex[i & 15];
    }
    Pairs const openPairs = {
        "ServiceName=OpenFile", "SafeName=S1",         "FileName=Root\\a.txt",
        "OpenObjectOptions=3",  "FileTable=",          "SmbLockOptions=4",
        "SmbLockBehalfOnGw=Y",  "CheckVirus=0",        "ConfirmationHandling=1",
        "OperationReason=",     "RequestAccessType=2", "RequestPeriodFrom=5",
        "RequestPeriodTo=6",    "FileOptions=7"};
    Pairs skipPairs = openPairs;
    // Only CheckVirus, at position 7, may differ from the plain open.
    skipPairs[7] = "CheckVirus=1";
    Pairs const readPairs = {"ServiceName=GetFileBlockServ",
                             "SafeName=S1",
                             "FileName=Root\\a.txt",
                             "OpenFileToken=" + token,
                             "DataBlockOffset=960",
                             "DataBlockSize=196608",
                             "RecordsPerSend=262159",
                             "UseDirectRead=Y",
                             "FileTable=",
                             "CheckVirus=0",
                             "GetOptions=2"};
    Pairs readLargePairs = readPairs;
    // Positions 5 and 7 change together, because the block size alone decides the direct read
    // here.
    readLargePairs[5] = "DataBlockSize=196609";
    readLargePairs[7] = "UseDirectRead=N";
    Pairs const closePairs = {"ServiceName=CloseFile",
                              "SafeName=S1",
                              "FileName=Root\\b.txt",
                              "CloseObjectOptions=1",
                              "OpenFileToken=" + token,
                              "Size=0",
                              "SendFileSummary=" + std::string(424, '0'),
                              "SmbLockOptions=2",
                              "SmbLockBehalfOnGw=N"};
    Pairs closeWrittenPairs = closePairs;
    // With the write context the options go from 1 to 9, so 8 is added to what the caller asked
    // for.
    closeWrittenPairs[3] = "CloseObjectOptions=9";
    closeWrittenPairs[5] = "Size=5000";
    // The two digits of the first byte replace two zeros: 2 + 422 is again 424.
    closeWrittenPairs[6] = "SendFileSummary=AB" + std::string(422, '0');

    // The version is the same for every case here, so only the call, its keywords and its service
    // id vary.
    struct Case {
        std::function<int(VQSVCInfoSTC*)> call;
        Pairs pairs;
        long serviceId;
    };
    Case const cases[] = {
        {[&](VQSVCInfoSTC* i) { return VQSVCFileOpen(i, &openInput); }, openPairs, 148},
        {[&](VQSVCInfoSTC* i) { return VQSVCFileOpen(i, &skipScan); }, skipPairs, 148},
        {[&](VQSVCInfoSTC* i) { return VQSVCFileBlockRead(i, &read); }, readPairs, 149},
        {[&](VQSVCInfoSTC* i) { return VQSVCFileBlockRead(i, &readLarge); }, readLargePairs, 149},
        {[&](VQSVCInfoSTC* i) { return VQSVCFileClose(i, &close); }, closePairs, 150},
        {[&](VQSVCInfoSTC* i) { return VQSVCFileClose(i, &closeWritten); }, closeWrittenPairs, 150},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(Chained(c.call), c.pairs) << c.pairs.front();
        EXPECT_EQ(m_lServiceId, c.serviceId) << c.pairs.front();
    }

    // Refused before anything is sent.
    VqsvcFileOpenInfoNG scanInBlockMode = openInput;
    // The skip flag is still clear in this copy, and that is what makes scan type 1 a refusal
    // rather than a keyword.
    scanInBlockMode.iScanType = 1;
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCFileOpen(i, &scanInBlockMode); }), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "Scanning Type requested is not supported when working in block mode, Use Text "
                 "Only scan.");
    BlockReceiveParms toFile;
    VqsvcFileBlockReadInfoNG noTarget = read;
    noTarget.pTransfer = &toFile;
    // The target flag is cleared along with the swapped transfer, so the read has neither memory
    // nor an open file to write to. That returns 2, unlike the -1 of the other refusals.
    noTarget.bMemoryTarget = 0;
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCFileBlockRead(i, &noTarget); }), 2);
    EXPECT_STREQ(m_block.szErrorText, "Morvane cannot open file to write to the Workspace");
    // This maximum is not the direct-read limit: passing that one only turns direct reading off,
    // while passing this one refuses the read.
    for (std::int64_t size : {std::int64_t{0}, std::int64_t{-5}, VQSVC_BLOCK_READ_MAX + 1}) {
        VqsvcFileBlockReadInfoNG bad = read;
        bad.lBlockSize = size;
        EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCFileBlockRead(i, &bad); }), -1) << size;
    }
}

// Block-level writing: the seek's and the write's keywords, the pending
// bytes a write keeps short of a whole chunk and sends first the next time,
// and the writes refused before anything is sent.
TEST_F(ChainedRequest, BlockWritingKeywordsAndPendingBytes) {
    char details[64] = "w.bin";
    OpenFileRecord open{};
    open.iScanType = 0;
    std::memset(open.Token, 0x11, sizeof open.Token);
    BlockWriteContext write{};
    // The position and the record number agree: 10 records of 480 bytes are 4800.
    write.lWritePosition = 4800;
    write.lCurrentRecord = 10;
    write.ullKeyMode = 1;
    vqcrypto_hash_handle* digest = nullptr;
    // A write continues a digest from its encoded state, so a fresh digest is encoded into the
    // context as the starting point. Its algorithm has to be the one that belongs to the block's
    // Vault version.
    ASSERT_EQ(
        vqcrypto_hash_init(VQ_TransferDigestAlgorithm(&m_block.SessionInfo.VaultVersion), &digest),
        0);
    ASSERT_EQ(vqcrypto_hash_encode(digest, sizeof write.HashState,
                                   reinterpret_cast<char*>(write.HashState)),
              0);
    // The handle is no longer needed once its state has been encoded; the write works from the
    // encoded copy.
    vqcrypto_hash_shutdown(&digest);
    BlockReceiveParms transfer;
    // The offset of -1 must pass through to DataBlockOffset with its sign.
    VqsvcFileSeekWriteInfoNG seek{sizeof seek, "S1",    "Root",         1,          -1,
                                  &transfer,   details, sizeof details, open.Token, &write};
    // 1000 bytes are two chunks of 480 and 40 more, so one write has both whole chunks to send and
    // a rest to keep.
    std::vector<unsigned char> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i);
    FileWriteSource memory{VQSVC_WRITE_FROM_MEMORY, 1000, nullptr, data.data()};
    // The last-write flag stays zero for now, which permits the call to hold bytes back.
    VqsvcFileWriteInfoNG writeInput{};
    writeInput.lSize = sizeof writeInput;
    writeInput.pszSafeName = "S1";
    writeInput.pszFolder = "Root";
    writeInput.pszFileName = "w.bin";
    writeInput.pSource = &memory;
    writeInput.pOpenFile = &open;
    writeInput.pWrite = &write;
    m_block.lTransferCounts[0] = 15;
    m_block.lTransferCounts[1] = 4;

    // Each token byte 0x11 prints as two ones, so 268 digits stand for 134 bytes.
    std::string const token(268, '1');
    EXPECT_EQ(Chained([&](VQSVCInfoSTC* i) { return VQSVCFileSeekWrite(i, &seek); }),
              (Pairs{"ServiceName=SeekWriteFileBlockServ", "SafeName=S1", "FileName=Root\\w.bin",
                     "OpenFileToken=" + token, "DataBlockOffset=-1"}));
    EXPECT_EQ(m_lServiceId, 186);
    // Block offset and size are sent as 0 although the context has a position; this write is not a
    // direct one.
    Pairs const writePairs{"ServiceName=WriteFileBlockServ",
                           "SafeName=S1",
                           "FileName=Root\\w.bin",
                           "OpenFileToken=" + token,
                           "RecordsPerSend=262159",
                           "LastWrite=N",
                           "DirectWrite=N",
                           "DataBlockOffset=0",
                           "DataBlockSize=0",
                           "DirectWriteBlock=",
                           "CheckVirus=0"};
    // This call also changes the write context, and the checks and calls that follow build on that
    // change. Their order cannot be altered.
    EXPECT_EQ(Chained([&](VQSVCInfoSTC* i) { return VQSVCFileWrite(i, &writeInput); }), writePairs);
    EXPECT_EQ(m_lServiceId, 187);
    // 1,000 bytes: 960 go, 40 stay pending behind the new write position.
    EXPECT_EQ(write.lPendingLength, 40);
    // The pending bytes must be the tail of the source, from offset 960 on, and not its beginning.
    EXPECT_EQ(Bytes(write.Pending, write.Pending + 40), Bytes(data.begin() + 960, data.end()));
    // The position counts only what was sent and stays on a chunk boundary: 5760 is 12 * 480.
    EXPECT_EQ(write.lWritePosition, 4800 + 960);
    // The last write sends what is pending, whole.
    FileWriteSource nothing{VQSVC_WRITE_FROM_MEMORY, 0, nullptr, nullptr};
    writeInput.pSource = &nothing;
    // The flag stays set for every later write in this test, including the refused ones.
    writeInput.bLastWrite = 1;
    Pairs lastPairs = writePairs;
    lastPairs[5] = "LastWrite=Y";
    EXPECT_EQ(Chained([&](VQSVCInfoSTC* i) { return VQSVCFileWrite(i, &writeInput); }), lastPairs);
    EXPECT_EQ(write.lPendingLength, 0);
    // 4800 + 960 + 40 = 5800. This is no longer a chunk boundary, which is possible only because
    // the write was the last.
    EXPECT_EQ(write.lWritePosition, 4800 + 1000);

    // Nothing to write and nothing pending: nothing is sent, 0.
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCFileWrite(i, &writeInput); }), 0);
    // A digest state that does not decode: 3 before anything is sent.
    writeInput.pSource = &memory;
    // The state left by the previous write is still usable, so it is overwritten to make decoding
    // fail.
    std::memset(write.HashState, 0xEE, sizeof write.HashState);
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCFileWrite(i, &writeInput); }), 3);
    EXPECT_STREQ(m_block.szErrorText, "OWBPE279E Resume failed - Invalid partial data.\n");
    // A compressed write is prepared, then stopped by the same digest state;
    // its compressed form and offset table do not stay.
    char folder[] = "/tmp/blockwriteXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // Prepared files go to an empty folder of the test's own, so anything left behind can be
    // found.
    SetTransferTempFolder(folder);
    write.lOptions = 4;
    // The source is still the memory buffer, so there is something to compress before the digest
    // state is looked at.
    writeInput.bCompress = 1;
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCFileWrite(i, &writeInput); }), 3);
    EXPECT_STREQ(m_block.szErrorText, "OWBPE279E Resume failed - Invalid partial data.\n");
    // Both the compressed form and the offset table would appear here if the failing write did not
    // delete them.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(folder);
    // The setting is shared beyond this test and its folder has just been deleted, so it is
    // cleared.
    SetTransferTempFolder(nullptr);
    // A local file is never compressed here.
    CQZGI18NString const path = U("/nonexistent/w.bin");
    FileWriteSource local{VQSVC_WRITE_FROM_FILE, 10, &path, nullptr};
    writeInput.pSource = &local;
    // The digest state is still the undecodable one, so getting 2 and not 3 shows that the file is
    // opened before the state is decoded.
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCFileWrite(i, &writeInput); }), 2);
    EXPECT_STREQ(m_block.szErrorText,
                 "Morvane cannot open file /nonexistent/w.bin to write to the Workspace");
}

// The location, area, station and agent calls: each call's keywords in
// order, the service and its id by action code, signed hours as "-1".
TEST_F(ChainedRequest, LocationAreaAndStationKeywordsInOrder) {
    // Used as the truster's name and also as the new location name in the rename, hence
    // NewDepartment=ann below.
    CQZGI18NString const user = U("ann");
    CQZGI18NString const location = U("L1");
    UITSOutput output;
    UITSOutputInit(&output);

    VqsvcAreasListInfoNG areas{sizeof areas, &output};
    // Action 3009 selects AddArea with id 56, and 0 in the copy below selects UpdArea with id 57.
    // The keywords are the same, including the level of -2 with its sign.
    VqsvcAreaAddUpdateInfoNG addArea{sizeof addArea, 3009, "A\\B", -2, 5};
    VqsvcAreaAddUpdateInfoNG updArea = addArea;
    updArea.lAction = 0;
    VqsvcAreaDeleteInfoNG delArea{sizeof delArea, "A"};
    // Action 3010 renames and 0 moves. Source and destination are passed alike, so only the
    // service name and id tell the two apart.
    VqsvcAreaRenameMoveInfoNG rename{sizeof rename, 3010, "A", "B"};
    VqsvcAreaRenameMoveInfoNG move{sizeof move, 0, "A", "B"};
    VqsvcAreaAddressesListInfoNG addresses{sizeof addresses, "A", &output};
    // The input gives both addresses before the mask size, but the request sends MaskSize between
    // FromAddress and ToAddress.
    VqsvcAreaAddressAddInfoNG addAddress{sizeof addAddress, "A", "10.0.0.1", "10.0.0.9", 24};
    VqsvcAreaAddressDeleteInfoNG delAddress{sizeof delAddress, "A", "10.0.0.1"};
    VqsvcStationsListInfoNG stations{sizeof stations, &user, &output};
    // The station's name goes out as AreaDescription when it is added, while activating,
    // deactivating and deleting send it as StationDescription.
    VqsvcStationDetails station = SampleStation();
    VqsvcStationAddUpdateInfoNG addStation{sizeof addStation, 3006, &user, &station};
    // Action 3007 activates the station and 0 deactivates it, with ids 39 and 40.
    VqsvcStationActDeActInfoNG activate{sizeof activate, 3007, &user, "WS1"};
    VqsvcStationActDeActInfoNG deactivate{sizeof deactivate, 0, &user, "WS1"};
    VqsvcStationDeleteInfoNG delStation{sizeof delStation, &user, "WS1"};
    VqsvcDepartmentsListInfoNG departments{sizeof departments, &output, &location};
    // Action 3023 adds and 0 updates. Both use id 47, so for these calls only the service name
    // shows which one was chosen.
    VqsvcLocationAddUpdateInfoNG addLocation{sizeof addLocation, 3023, &location, 50, nullptr};
    VqsvcLocationAddUpdateInfoNG updLocation = addLocation;
    updLocation.lAction = 0;
    VqsvcLocationDeleteInfoNG delLocation{sizeof delLocation, &location};
    VqsvcLocationRenameInfoNG renameLocation{sizeof renameLocation, &location, &user, nullptr};
    VqsvcKnownAgentsListInfoNG agents{sizeof agents, &output};
    // The call takes the address of a single number as its whole input. The 8 is that number's own
    // size, and no keyword is made from it.
    std::int64_t none = 8;

    struct Case {
        std::function<int(VQSVCInfoSTC*)> call;
        Pairs pairs;
        long serviceId;
    };
    // Ids are not unique in this table: listing, adding, updating and deleting locations share 47,
    // while renaming one has 193. Comparing the id alone would miss a wrong service among the
    // four.
    Case const cases[] = {
        {[&](VQSVCInfoSTC* i) { return VQSVCAreasList(i, &areas); }, {"ServiceName=AreasList"}, 59},
        {[&](VQSVCInfoSTC* i) { return VQSVCAreaAddUpdate(i, &addArea); },
         {"ServiceName=AddArea", "AreaDescription=A\\B", "SecLevel=-2", "AreaOptions=5"},
         56},
        {[&](VQSVCInfoSTC* i) { return VQSVCAreaAddUpdate(i, &updArea); },
         {"ServiceName=UpdArea", "AreaDescription=A\\B", "SecLevel=-2", "AreaOptions=5"},
         57},
        {[&](VQSVCInfoSTC* i) { return VQSVCAreaDelete(i, &delArea); },
         {"ServiceName=DelArea", "AreaDescription=A"},
         58},
        {[&](VQSVCInfoSTC* i) { return VQSVCAreaRenameMove(i, &rename); },
         {"ServiceName=RenameAreaServ", "Source=A", "Destination=B"},
         105},
        {[&](VQSVCInfoSTC* i) { return VQSVCAreaRenameMove(i, &move); },
         {"ServiceName=MoveAreaServ", "Source=A", "Destination=B"},
         106},
        {[&](VQSVCInfoSTC* i) { return VQSVCAreaAddressesList(i, &addresses); },
         {"ServiceName=AddressesList", "AreaDescription=A"},
         55},
        {[&](VQSVCInfoSTC* i) { return VQSVCAreaAddressAdd(i, &addAddress); },
         {"ServiceName=AddAddress", "AreaDescription=A", "FromAddress=10.0.0.1", "MaskSize=24",
          "ToAddress=10.0.0.9"},
         52},
        {[&](VQSVCInfoSTC* i) { return VQSVCAreaAddressDelete(i, &delAddress); },
         {"ServiceName=DelAddress", "AreaDescription=A", "Address=10.0.0.1"},
         54},
        {[&](VQSVCInfoSTC* i) { return VQSVCStationsList(i, &stations); },
         {"ServiceName=StationsList", "TrusterName=ann"},
         41},
        {[&](VQSVCInfoSTC* i) { return VQSVCStationAddUpdate(i, &addStation); },
         {"ServiceName=AddStation", "TrusterName=ann", "AreaDescription=WS1", "MaxViol=3",
          "FromHour=-1", "ToHour=22", "AuthType=-3", "Expdt=100"},
         36},
        {[&](VQSVCInfoSTC* i) { return VQSVCStationActDeAct(i, &activate); },
         {"ServiceName=ActStation", "TrusterName=ann", "StationDescription=WS1"},
         39},
        {[&](VQSVCInfoSTC* i) { return VQSVCStationActDeAct(i, &deactivate); },
         {"ServiceName=DeActStation", "TrusterName=ann", "StationDescription=WS1"},
         40},
        {[&](VQSVCInfoSTC* i) { return VQSVCStationDelete(i, &delStation); },
         {"ServiceName=DelStation", "TrusterName=ann", "StationDescription=WS1"},
         38},
        {[&](VQSVCInfoSTC* i) { return VQSVCDepartmentsList(i, &departments); },
         {"ServiceName=DepList", "LocationPattern=L1"},
         47},
        {[&](VQSVCInfoSTC* i) { return VQSVCLocationAddUpdate(i, &addLocation); },
         {"ServiceName=AddLocationServ", "Department=L1", "MaxQuota=50"},
         47},
        {[&](VQSVCInfoSTC* i) { return VQSVCLocationAddUpdate(i, &updLocation); },
         {"ServiceName=UpdLocationServ", "Department=L1", "MaxQuota=50"},
         47},
        {[&](VQSVCInfoSTC* i) { return VQSVCLocationDelete(i, &delLocation); },
         {"ServiceName=DelLocationServ", "Department=L1"},
         47},
        {[&](VQSVCInfoSTC* i) { return VQSVCLocationRename(i, &renameLocation); },
         {"ServiceName=RenameLocationServ", "Department=L1", "NewDepartment=ann"},
         193},
        {[&](VQSVCInfoSTC* i) { return VQSVCKnownAgentsList(i, &agents); },
         {"ServiceName=KnownAgentsListServ"},
         182},
        {[&](VQSVCInfoSTC* i) { return VQSVCFWNetworkAreaUpdate(i, &none); },
         {"ServiceName=FWNetworkAreaUpdateServ"},
         204},
    };
    // Chained must run before the id is compared, because building the request is what records the
    // id.
    for (Case const& c : cases) {
        EXPECT_EQ(Chained(c.call), c.pairs) << c.pairs.front();
        EXPECT_EQ(m_lServiceId, c.serviceId) << c.pairs.front();
    }
    // Two of the list inputs and more above point at this one output, so it is released only after
    // the last call has run.
    UITSOutputFree(&output);
}

}  // namespace
