// The requests the service calls build, read back from a collecting bundle
// (nothing is sent): keyword order and values, the version rules of old
// Vaults, and the calls refused before anything is sent.
//
// Here: the Safes, the file search, fetch and store, pictures, control and
// user requests, the transport members and impersonation.

#include "ChainedRequestKit.h"

#include <gtest/gtest.h>

namespace {

using namespace chained_request_kit;

TEST_F(ChainedRequest, SafeOpenLeavesItsNewerKeywordsOutForOldVaults) {
    VQSVCSafeOpenInfoNG open{};
    open.lSize = sizeof open;
    open.pszSafeName = "S1";
    open.lRequestId = -1;
    CQZGI18NString const reason = U("audit");
    open.pOperationReason = &reason;
    UITSOutput output;
    UITSOutputInit(&output);
    open.pOutput = &output;
    auto call = [&](VQSVCInfoSTC* info) { return VQSVCSafeOpen(info, &open); };

    Version(1, 41);
    EXPECT_EQ(Chained(call),
              (Pairs{"ServiceName=OpenSafe", "SafeName=S1", "RequestID=", "AllowDelayed=N",
                     "ConfirmationHandling=0", "CheckSafeClearHistory=N", "OperationReason=audit",
                     "RequestAccessType=0", "RequestPeriodFrom=0", "RequestPeriodTo=0"}));
    Version(1, 40);
    EXPECT_EQ(Chained(call), (Pairs{"ServiceName=OpenSafe", "SafeName=S1"}));
    open.lRequestId = 17;
    EXPECT_EQ(Chained(call), (Pairs{"ServiceName=OpenSafe", "SafeName=S1", "RequestID=17"}));
}

TEST_F(ChainedRequest, SafePropertiesTravelInTheirBitGroups) {
    VqsvcSafeDetailsInfo safe{};
    safe.WSSecurityLevel = 0;
    safe.Options = (1 << 5) | (1 << 16) | 0x1002 | 0x3C0 | 0x809;
    safe.DefaultDisplayAccessFlagsMask = 0xFFFF;
    safe.Flags = -2;
    VqsvcSafeAddUpdateInfoNG add{sizeof add, 3000, "S9", 0x20000, &safe, nullptr};
    Pairs const pairs = Chained([&](VQSVCInfoSTC* info) { return VQSVCSafeAddUpdate(info, &add); });
    EXPECT_EQ(Value(pairs, "ServiceName"), "AddSafe");
    EXPECT_EQ(Value(pairs, "SecLevel"), "9");
    EXPECT_EQ(Value(pairs, "ReadOnlyDefault"), "Y");
    EXPECT_EQ(Value(pairs, "CompressFiles"), "N");
    EXPECT_EQ(Value(pairs, "ExtendedOptions"), "1");
    EXPECT_EQ(Value(pairs, "ExtendedOptionsMask"), "2");
    EXPECT_EQ(Value(pairs, "VirusFree"), "4098");
    EXPECT_EQ(Value(pairs, "SafeShareOptions"), "960");
    EXPECT_EQ(Value(pairs, "SafeOptions"), "2057");
    EXPECT_EQ(Value(pairs, "FlagsMask"), "65535");
    EXPECT_EQ(Value(pairs, "Flags"), "-2");
    EXPECT_EQ(Value(pairs, "EMailKeys"), "N");
    EXPECT_EQ(pairs.size(), 36u);
    safe.WSSecurityLevel = -1;  // a signed 16-bit level: -1 stays -1, never 65535
    EXPECT_EQ(Value(Chained([&](VQSVCInfoSTC* info) { return VQSVCSafeAddUpdate(info, &add); }),
                    "SecLevel"),
              "-1");
    add.sMode = 1;
    EXPECT_EQ(Value(Chained([&](VQSVCInfoSTC* info) { return VQSVCSafeAddUpdate(info, &add); }),
                    "ServiceName"),
              "UpdSafe");
}

TEST_F(ChainedRequest, DatesMoveByTheirOwnOffsetForVaultsBefore450) {
    char const* saved = std::getenv("TZ");
    std::string const old = saved != nullptr ? saved : "";
    // One hour west of UTC, no daylight saving.
    ::setenv("TZ", "XST1", 1);
    ::tzset();
    CQZGI18NString const safe = U("S1"), user = U("bob");
    VqsvcSafeAddUpdateOwnerInfoNG owner{sizeof owner, &safe, 3001, &user, 5, 86400, 0, 0, nullptr};
    auto call = [&](VQSVCInfoSTC* info) { return VQSVCSafeAddUpdateOwner(info, &owner); };
    Version(4, 0);
    EXPECT_EQ(Value(Chained(call), "Expdt"), "82800");
    owner.lExpiryDate = 0;
    EXPECT_EQ(Value(Chained(call), "Expdt"), "0");
    owner.lExpiryDate = 86400;
    Version(4, 50);
    EXPECT_EQ(Value(Chained(call), "Expdt"), "86400");

    VqsvcFindFilesCriteria criteria{};
    criteria.iLimitType = 1;
    criteria.lFromTime = 86400;
    criteria.lToTime = 2 * 86400;
    UITSOutput output;
    UITSOutputInit(&output);
    VqsvcFileFindListInfoNG find{sizeof find, &criteria, &output};
    auto search = [&](VQSVCInfoSTC* info) { return VQSVCFileFindList(info, &find); };
    Version(4, 0);
    Pairs pairs = Chained(search);
    EXPECT_EQ(Value(pairs, "FromLimit"), "82800");
    EXPECT_EQ(Value(pairs, "ToLimit"), "169200");
    Version(4, 50);
    EXPECT_EQ(Value(Chained(search), "FromLimit"), "86400");
    if (saved != nullptr)
        ::setenv("TZ", old.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(ChainedRequest, FileSearchDefaultsAndSeparators) {
    VqsvcFindFilesCriteria criteria{};
    criteria.bFindOnlyInOpenSafes = 1;
    criteria.sObjectType = -1;
    UITSOutput output;
    UITSOutputInit(&output);
    VqsvcFileFindListInfoNG find{sizeof find, &criteria, &output};
    auto search = [&](VQSVCInfoSTC* info) { return VQSVCFileFindList(info, &find); };
    Pairs pairs = Chained(search);
    ASSERT_GE(pairs.size(), 3u);
    EXPECT_EQ(pairs[0], "ServiceName=FindFilesServ");
    EXPECT_EQ(pairs[1], "SafeName=*");
    EXPECT_EQ(pairs[2], "FileName=Root\\*");
    EXPECT_EQ(Value(pairs, "FindOnlyInOpenSafes"), "Y");
    EXPECT_EQ(Value(pairs, "ObjectType"), "65535");
    EXPECT_EQ(Value(pairs, "LimitType"), "A");
    EXPECT_EQ(Value(pairs, "LimitAction"), "N");
    EXPECT_EQ(pairs.size(), 43u);

    CQZGI18NString const safe = U("S1"), folder = U("Root\\Web"), pattern = U("o.*");
    criteria.pSafeName = &safe;
    criteria.pFolder = &folder;
    criteria.pPattern = &pattern;
    criteria.iPatternLanguageOptions = 4;
    criteria.sObjectType = 1;
    criteria.iLimitType = 2;
    criteria.lLimitValue = 30;
    criteria.iLimitAction = 11;
    pairs = Chained(search);
    EXPECT_EQ(Value(pairs, "SafeName"), "S1");
    EXPECT_EQ(Value(pairs, "FileName"), "Root\\Web\x1Eo.*");
    EXPECT_EQ(Value(pairs, "FindOnlyInOpenSafes"), "N");
    EXPECT_EQ(Value(pairs, "ObjectType"), "2");
    EXPECT_EQ(Value(pairs, "LimitType"), "M");
    EXPECT_EQ(Value(pairs, "FromLimit"), "30");
    EXPECT_EQ(Value(pairs, "ToLimit"), "");
    EXPECT_EQ(Value(pairs, "LimitAction"), "CF");
}

TEST_F(ChainedRequest, FolderAndFileNames) {
    VqsvcFilesListInfoNG list{sizeof list, "S1", "Root\\A", 0, 0, 1, 0, nullptr, nullptr};
    auto files = [&](VQSVCInfoSTC* info) {
        UITSOutput output;
        UITSOutputInit(&output);
        list.pOutput = &output;
        return VQSVCFilesList(info, &list);
    };
    EXPECT_EQ(Chained(files), (Pairs{"ServiceName=FilesList", "SafeName=S1", "FileName=Root\\A\\",
                                     "History=N", "Prefered=N", "SubFolders=0",
                                     "FileTable=", "ShowDeletedFolders=N", "ShowDeletedFiles=Y"}));
    list.pszFolder = "Root\\A\\";
    EXPECT_EQ(Value(Chained(files), "FileName"), "Root\\A\\");
    list.pszFolder = "";
    EXPECT_EQ(Value(Chained(files), "FileName"), "\\");

    VqsvcFoldersListInfoNG folders{sizeof folders, "S1", 1, 0, 0, nullptr, "T"};
    EXPECT_EQ(Chained([&](VQSVCInfoSTC* info) {
                  UITSOutput output;
                  UITSOutputInit(&output);
                  folders.pOutput = &output;
                  return VQSVCFoldersList(info, &folders);
              }),
              (Pairs{"ServiceName=FilesList", "SafeName=S1", "FileName=", "History=N", "Prefered=Y",
                     "SubFolders=1", "FileTable=T", "ShowDeletedFolders=Y", "ShowDeletedFiles=Y"}));

    CQZGI18NString const safe = U("S1"), source = U("Root\\A\\B"), parent = U("Root\\C");
    VqsvcFolderMoveInfoNG move{sizeof move, &safe, &source, &parent, 1};
    EXPECT_EQ(Chained([&](VQSVCInfoSTC* info) { return VQSVCFolderMove(info, &move); }),
              (Pairs{"ServiceName=MoveFolderInSafeServ", "SafeName=S1", "Source=Root\\A\\B\\",
                     "Destination=Root\\C\\B\\", "ForceIfRequestorLock=Y"}));

    struct {
        int first, second;
        long lockType;
    } const locks[] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 3}, {1, 1, 2}};
    for (auto const& l : locks)
        EXPECT_EQ(VQSVCLockType(l.first, l.second), l.lockType) << l.first << l.second;
}

TEST_F(ChainedRequest, FileFetchRequestByVaultVersion) {
    FileReceiveParms parms;
    parms.iTargetKind = RECEIVE_TO_MEMORY;
    char details[64];
    VqsvcFileFetchInfoNG fetch = FetchInput("S1", "Root", "o1", &parms, details, sizeof details);
    fetch.iForceFetch = 4;
    fetch.iLockOnFetch = 2;
    auto call = [&](VQSVCInfoSTC* info) { return VQSVCFileFetch(info, &fetch); };
    m_block.lTransferCounts[0] = 15;
    m_block.lTransferCounts[1] = 4;

    Pairs pairs = Chained(call);
    EXPECT_EQ(Pairs(pairs.begin(), pairs.begin() + 19),
              (Pairs{"ServiceName=GetFile", "SafeName=S1", "FileName=Root\\o1", "FileTable=",
                     "ForceFetch=N", "LocalFolder=", "LocalFile=o1", "Size=0", "LockOnFetch=D",
                     "CheckVirus=0", "StagingArea=N", "SafeKeyHash=" + std::string(40, '0'),
                     "ModifyObject=N", "ObjectType=0", "RequestID=", "GetFileNoFetch=N",
                     "ResumeFromRecord=0", "RecordsPerSend=262159", "GetOffstTable=N"}));
    EXPECT_EQ(pairs.size(), 27u);

    fetch.iLockOnFetch = 4;
    fetch.iForceFetch = 2;
    parms.bKeepResumeState = true;
    parms.bResume = false;
    Version(2, 0, 0, 727);  // 2.00 SR5
    pairs = Chained(call);
    EXPECT_EQ(Value(pairs, "LockOnFetch"), "E");
    EXPECT_EQ(Value(pairs, "ForceFetch"), "E");
    EXPECT_EQ(Value(pairs, "ResumeFromRecord"), "0");
    EXPECT_EQ(Value(pairs, "GetOffstTable"), "<absent>");
    Version(1, 50);
    pairs = Chained(call);
    EXPECT_EQ(Value(pairs, "ResumeFromRecord"), "<absent>");
    EXPECT_EQ(Value(pairs, "RecordsPerSend"), "<absent>");
    EXPECT_EQ(pairs.size(), 16u);
}

// The store's keywords by Vault version: from 1.60 the resume, the window,
// the empty and the open forms, from 2.50 the CIFS attributes (496 when
// none are given, left in the caller's input); the lock options unsigned.
TEST_F(ChainedRequest, FileStoreRequestByVaultVersion) {
    std::string const memory = "abc";
    FileSendParms parms;
    char details[512] = {};
    VqsvcFileStoreInfoNG store{};
    store.lSize = sizeof store;
    store.pszSafeName = "S1";
    store.pszFolder = "Root";
    store.pszFileName = "a.txt";
    store.pTransfer = &parms;
    store.pDetails = details;
    store.lDetailsSize = sizeof details;
    store.bSkipScan = 1;
    store.iSmbLockOptions = -1;
    auto call = [&](VQSVCInfoSTC* info) { return VQSVCFileStore(info, &store); };
    m_block.lTransferCounts[0] = 15;
    m_block.lTransferCounts[3] = 4;
    Pairs const tail = {"SmbLock=N",
                        "SmbLockOptions=4294967295",
                        "SmbLockBehalfOnGw=N",
                        "DirectAccessStore=N",
                        "IsSSHKey=N",
                        "FileOptions=0",
                        "FileStoreFileCategoryIds=",
                        "FileStoreFileCategoryNames=",
                        "FileStoreHash=0",
                        "MasterAddress=",
                        "MasterUserName=",
                        "AccountCaseSensitive=N",
                        "FingerprintToOverride=",
                        "MasterUserFingerprint="};
    auto with = [&](Pairs head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct Case {
        int major, minor;
        int source;
        Pairs pairs;
        std::int64_t cifs;
    } const cases[] = {
        {1, 50, SEND_FROM_MEMORY,
         with({"ServiceName=PutFile", "SafeName=S1", "FileName=Root\\a.txt", "CheckVirus=0",
               "ObjectType=0", "CreationDate=", "OldVersionOverride=N", "KeepLocked=N",
               "StoreCheckLock=N"}),
         0},
        {2, 0, SEND_EMPTY,
         with({"ServiceName=PutFile", "SafeName=S1", "FileName=Root\\a.txt", "CheckVirus=0",
               "ResumeType=N", "ObjectType=0", "CreationDate=", "OldVersionOverride=N",
               "KeepLocked=N", "StoreCheckLock=N", "ResumeFromRecord=0", "RecordsPerSend=262159",
               "CreateEmptyFile=Y", "OpenFile=N"}),
         0},
        {2, 50, SEND_FROM_MEMORY,
         with({"ServiceName=PutFile", "SafeName=S1", "FileName=Root\\a.txt", "CheckVirus=0",
               "ResumeType=N", "ObjectType=0", "CreationDate=", "OldVersionOverride=N",
               "KeepLocked=N", "StoreCheckLock=N", "ResumeFromRecord=0", "RecordsPerSend=262159",
               "CreateEmptyFile=N", "OpenFile=N", "CIFSFileAttributes=496"}),
         496},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.minor);
        Version(c.major, c.minor);
        parms.iSourceKind = c.source;
        parms.pData = memory.data();
        parms.lLength = static_cast<std::int64_t>(memory.size());
        store.lCifsAttributes = 0;
        EXPECT_EQ(Chained(call), c.pairs);
        EXPECT_EQ(store.lCifsAttributes, c.cifs);
    }
    // An empty resume type when resume is allowed and asked for.
    parms.iSourceKind = SEND_FROM_MEMORY;
    parms.bKeepResumeState = true;
    store.bEmptyResumeType = 1;
    EXPECT_EQ(Value(Chained(call), "ResumeType"), "");
}

// The picture services' legacy requests: the user name in UTF-8 at every
// version, the resume and window pairs from 1.60, the staging area of an
// older Vault through its own request first.
TEST_F(ChainedRequest, PictureRequestsByVaultVersion) {
    std::string const dir = "/tmp/keyward_pictures_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/face.png", std::ios::binary) << "png";
    CQZGI18NString const user = U("Zo\xC3\xAB");
    FileReceiveParms received;
    received.TargetPath = U((dir + "/fetched.png").c_str());
    VqsvcFileFetchPictureInfoNG fetch{sizeof fetch, &user, 1, &received};
    FileSendParms sent;
    sent.SourcePath = U((dir + "/face.png").c_str());
    VqsvcFileStorePictureInfoNG store{sizeof store, &user, 1, &sent};
    m_block.lTransferCounts[0] = 15;
    m_block.lTransferCounts[1] = 4;
    m_block.lTransferCounts[3] = 6;
    struct Case {
        int major, minor;
        Pairs fetch, store;
    } const cases[] = {
        {9,
         80,
         {"ServiceName=RetrievePictureServ", "UserName=Zo\xC3\xAB", "StagingArea=Y",
          "ResumeFromRecord=0", "RecordsPerSend=262159"},
         {"ServiceName=StorePictureServ", "UserName=Zo\xC3\xAB", "StagingArea=Y",
          "RecordsPerSend=6"}},
        {1,
         50,
         {"ServiceName=RetrievePictureServ", "UserName=Zo\xC3\xAB", "StagingArea=Y"},
         {"ServiceName=PutStagingAreaDataServ", "ResumeFromRecord=0", "OverrideStagingArea=Y"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.major);
        Version(c.major, c.minor);
        EXPECT_EQ(Chained([&](VQSVCInfoSTC* i) { return VQSVCFileFetchPicture(i, &fetch); }),
                  c.fetch);
        EXPECT_EQ(received.pFile, nullptr);
        EXPECT_EQ(Chained([&](VQSVCInfoSTC* i) { return VQSVCFileStorePicture(i, &store); }),
                  c.store);
        EXPECT_EQ(sent.pFile, nullptr);
    }
    UITSOutput list;
    UITSOutputInit(&list);
    VqsvcFilePicturesListInfoNG pictures{sizeof pictures, &list};
    EXPECT_EQ(Chained([&](VQSVCInfoSTC* i) { return VQSVCFilePicturesList(i, &pictures); }),
              (Pairs{"ServiceName=KnownUsersPictureList"}));
    // A local file that cannot be opened.
    received.TargetPath = U((dir + "/missing/fetched.png").c_str());
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCFileFetchPicture(i, &fetch); }), 2);
    sent.SourcePath = U((dir + "/absent.png").c_str());
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCFileStorePicture(i, &store); }), 2);
    std::filesystem::remove_all(dir);
}

TEST_F(ChainedRequest, ControlAndUserRequests) {
    VqsvcSumUsersInfoNG sum{sizeof sum, 3004, 1, nullptr};
    auto users = [&](VQSVCInfoSTC* info) {
        UITSOutput output;
        UITSOutputInit(&output);
        sum.pOutput = &output;
        return VQSVCSumUsers(info, &sum);
    };
    EXPECT_EQ(Chained(users), (Pairs{"ServiceName=ActiveUsers", "LogDays=7", "LogAlert=Y"}));
    sum.iPeriodCode = 42;
    EXPECT_EQ(Value(Chained(users), "LogDays"), "-1");

    VqsvcGetServerCertificateInfoNG certificate{sizeof certificate, nullptr};
    EXPECT_EQ(
        Chained([&](VQSVCInfoSTC* info) { return VQSVCGetServerCertificate(info, &certificate); }),
        (Pairs{"ServiceName=GetServerCertificateServ", "Version=9.80.0.0"}));

    CQZGI18NString const name = U("bob");
    VqsvcUserSafesListInfoNG safes{};
    safes.lSize = sizeof safes;
    safes.pUserName = &name;
    safes.bIncludeB = 1;
    safes.lListFlags = 8;
    Pairs const pairs = Chained([&](VQSVCInfoSTC* info) {
        UITSOutput output;
        UITSOutputInit(&output);
        safes.pOutput = &output;
        return VQSVCUserSafesList(info, &safes);
    });
    EXPECT_EQ(Value(pairs, "UserSafesList"), "10");
    EXPECT_EQ(pairs.size(), 11u);
}

TEST_F(ChainedRequest, CallsRefusedBeforeAnythingIsSent) {
    std::string const half(500, 'a');
    std::string const shorter = half.substr(2);
    VqsvcSafeAddNoteInfoNG note{sizeof note, "S1", half.c_str(), shorter.c_str()};
    Pairs const sent = Chained([&](VQSVCInfoSTC* info) { return VQSVCSafeAddNote(info, &note); });
    EXPECT_EQ(Value(sent, "NoteText").size(), 999u);
    std::string const longer = half.substr(1);
    note.pszNoteSecond = longer.c_str();
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* info) { return VQSVCSafeAddNote(info, &note); }), -1);
    EXPECT_STREQ(m_block.szErrorText, "Message too long.");

    Version(1, 41);
    m_block.szErrorText[0] = '\0';
    VqsvcRulesListInfoNG rules{sizeof rules, nullptr, 'A'};
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* info) { return VQSVCRulesList(info, &rules); }), -1);
    EXPECT_STREQ(m_block.szErrorText, "");

    // A separator inside a value: the keyword writer refuses it.
    Version(9, 80);
    VqsvcSafeDetailsInfoNG details{sizeof details, nullptr,
                                   "S1\x1F"
                                   "2=x"};
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* info) { return VQSVCSafeDetails(info, &details); }), -1);
    EXPECT_STREQ(m_block.szErrorText, "OWBCM068S Illegal use of separator in transaction.\n");
    // The legacy form counts separators instead.
    VqsvcSafeUnuseInfoNG unuse{sizeof unuse,
                               "S1\x1F"
                               "2=x"};
    m_block.szErrorText[0] = '\0';
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* info) { return VQSVCSafeUnuse(info, &unuse); }), -1);
    EXPECT_STREQ(m_block.szErrorText, "OWBCM068S Illegal use of separator in transaction.\n");
    // A list the row needs.
    VqsvcSafeListInfoNG list{sizeof list, nullptr, 0, nullptr};
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* info) { return VQSVCSafeList(info, &list); }), -1);
    EXPECT_STREQ(m_block.szErrorText, "The service call SafesList needs an output list.");
}

TEST_F(ChainedRequest, TransportMembersWriteTheirKeywordsInOrder) {
    CQZGI18NString const bob = U("bob");
    CQZGI18NString const safe = U("S1");
    CQZGI18NString const folder = U("Root");
    CQZGI18NString const file = U("a.txt");
    CQZGI18NString const entity = U("e");
    CQZGI18NString const data = U("n");
    UITSOutput output;
    UITSOutputInit(&output);
    VQSVCOlacObjectRuleAddInfoNG add{sizeof add, &bob, "S1", "f", 1,   2, "<x/>",
                                     0,          1,    0,    9,   "d", 7, &output};
    VQSVCOlacObjectRuleDeleteInfoNG del{sizeof del, &bob, "S1", "f", 1, 7, 0, 1, 9, "d"};
    VQSVCOlacGetObjectRulesInfoNG rules{sizeof rules, "S1", "f", 0, 1, 1, 9, "d", nullptr};
    VQSVCWaitForNotificationInfoNG wait{sizeof wait, nullptr, 12};
    VQSVCPublishNotificationInfoNG publish{sizeof publish, nullptr, 1,     2, 3, &safe, &folder,
                                           &file,          &entity, &data, 4, 5, 6};
    VQSVCRegisterMeForNotificationInfoNG reg{sizeof reg, nullptr, 1,       3, &safe,
                                             &folder,    &file,   &entity, 30};
    VQSVCUnregisterMeForNotificationInfoNG unreg{sizeof unreg, nullptr, 1,     3,
                                                 &safe,        &folder, &file, &entity};
    Comm_server_block child;
    VQSVCPartImpersonateInfoNG part{sizeof part, &bob, {0x00, 0xAB}, "1.2.3.4", &child, nullptr};
    for (int i = 2; i < 16; ++i)
        part.Ticket[i] = 0x01;
    VQSVCGenerateFullBackupInfoNG full{sizeof full, "P", 2, &output};
    VQSVCFlushBinaryLogsInfoNG flush{sizeof flush, "P", 2, 1700000000, &output};
    VQSVCLoadMetadataToBackupDatabaseInfoNG load{sizeof load, "P"};
    std::string const path = std::string("Root") + "\\" + "a.txt";
    struct Case {
        std::function<int(VQSVCInfoSTC*)> call;
        Pairs expected;
    } const cases[] = {
        {[&](VQSVCInfoSTC* i) { return VQSVCOlacObjectRuleAdd(i, &add); },
         {"ServiceName=OlacObjectRuleAddServ", "UserName=bob", "SafeName=S1", "FileName=f",
          "RuleEffect=2", "RuleAttributesXmlStream=<x/>", "RuleOptions=5", "ExternalObjectId=9",
          "ExternalObjectData=d", "RuleId=7"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCOlacObjectRuleDelete(i, &del); },
         {"ServiceName=OlacObjectRuleDeleteServ", "UserName=bob", "SafeName=S1", "FileName=f",
          "RuleId=7", "RuleOptions=3", "ExternalObjectId=9", "ExternalObjectData=d"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCOlacGetObjectRules(i, &rules); },
         {"ServiceName=OlacGetObjectRulesServ", "SafeName=S1", "FileName=f", "RuleOptions=6",
          "ExternalObjectId=9", "ExternalObjectData=d"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCWaitForNotification(i, &wait); },
         {"ServiceName=WaitForNotification", "NotificationStamp=12"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCPublishNotification(i, &publish); },
         {"ServiceName=PublishNotification", "ProcessType=1", "ProcessPhase=2", "VaultEntityType=3",
          "SafeName=S1", "FileName=" + path, "VaultEntityName=e", "NotificationData=n",
          "NotificationOptions=4", "WaitForSendsTimeout=5", "WaitForApprovalsTimeout=6"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCRegisterMeForNotification(i, &reg); },
         {"ServiceName=RegisterMeForNotification", "ProcessType=1", "VaultEntityType=3",
          "SafeName=S1", "FileName=" + path, "VaultEntityName=e", "RegistrationValidDays=30"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUnregisterMeForNotification(i, &unreg); },
         {"ServiceName=UnregisterMeForNotification", "ProcessType=1", "VaultEntityType=3",
          "SafeName=S1", "FileName=" + path, "VaultEntityName=e"}},
        // The ticket as upper-case hexadecimal: 00AB, then 01 fourteen times.
        {[&](VQSVCInfoSTC* i) { return VQSVCPartImpersonate(i, &part); },
         {"ServiceName=PartImpersonateServ", "UserName=bob",
          "ImpersonationTicket=00AB0101010101010101010101010101", "Address=1.2.3.4"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGenerateFullBackup(i, &full); },
         {"ServiceName=GenerateFullBackupServ", "BackupPoolName=P", "GenerateBackupOptions=2"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCFlushBinaryLogs(i, &flush); },
         {"ServiceName=FlushBinaryLogsServ", "BackupPoolName=P", "GenerateBackupOptions=2",
          "LastReplicationTime=1700000000"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCLoadMetadataToBackupDatabase(i, &load); },
         {"ServiceName=LoadMetadataToBackupDBServ", "BackupPoolName=P"}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Chained(c.call), c.expected) << c.expected[0];
    UITSOutputFree(&output);

    // A partial impersonation without its target session sends nothing.
    part.pTargetBlock = nullptr;
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCPartImpersonate(i, &part); }), -1);
    // The backup members need a list.
    full.pOutput = nullptr;
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCGenerateFullBackup(i, &full); }), -1);
}

TEST_F(ChainedRequest, FullImpersonationByMethod) {
    CQZGI18NString const bob = U("bob");
    CQZGI18NString const domain = U("corp");
    LogonRequestInfo logon;
    logon.lMethod = 7;
    logon.iUserSessionId = 4;
    VQSVCFullImpersonateExInfoNG full{};
    full.lSize = sizeof full;
    full.pUserName = &bob;
    full.pLogonParms = &logon;
    full.pszClientId = "CLI";
    full.pszClientAddress = "10.0.0.1";
    full.pDomainName = &domain;
    auto call = [&](VQSVCInfoSTC* info) { return VQSVCFullImpersonateEx(info, &full); };
    Pairs const radius = Chained(call);
    ASSERT_EQ(radius.size(), 12u);
    EXPECT_EQ(radius[0], "ServiceName=FullImpersonateVQAuthServ");
    EXPECT_EQ(Pairs(radius.begin() + 2, radius.end()),
              (Pairs{"AuthType=R", "ChangePassword=0", "DistinguishedName=", "DisconnectUser=Y",
                     "ClientID=CLI", "ClientIP=10.0.0.1", "Options=0", "UserSessionId=4",
                     "DomainName=corp", "UserName=bob"}));
    EXPECT_EQ(full.pTargetBlock, nullptr);  // the block made for it is released again
    logon.lMethod = 6;
    full.bKeepUserConnected = 1;
    Pairs const agent = Chained(call);
    EXPECT_EQ(agent[0], "ServiceName=FullImpersonateServ");
    EXPECT_EQ(Value(agent, "DisconnectUser"), "N");
    logon.lMethod = 2;
    EXPECT_EQ(Direct(call), -1);
    EXPECT_STREQ(m_block.szErrorText, "Invlid authentication type.");
    // A failed logon: the block made for it is released, the input's stays null.
    logon.lMethod = 1;
    m_block.szErrorText[0] = '\0';
    EXPECT_EQ(Direct(call), -1);
    EXPECT_EQ(full.pTargetBlock, nullptr);
    EXPECT_NE(m_block.szErrorText[0], '\0');
}

TEST(TransferErrorText, PE278Code1) {
    struct {
        char const* text;
        int expected;
    } const cases[] = {
        {"OWBPE278E Store failed (code = 1).", 1},
        {"OWBPE278E Store failed (code = 12).", 1},
        {"owbpe278E Store failed (code = 1).", 0},
        {"OWBPE278E Store failed (code = 2).", 0},
        {"OWBPE279E code = 1", 0},
        {"", 0},
    };
    for (auto const& c : cases)
        EXPECT_EQ(IsTransferErrorPE278Code1(c.text), c.expected) << c.text;
}

}  // namespace
