// The requests the service calls build, read back from a collecting bundle
// (nothing is sent): keyword order and values, the version rules of old
// Vaults, and the calls refused before anything is sent.
#include "Cryptolib/vqcrypto_hash.h"
#include "MultiPlatClient/Bundles.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/SendFile.h"
#include "MultiPlatClient/TransportServices.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCControl.h"
#include "MultiPlatClient/VQSVCDirectory.h"
#include "MultiPlatClient/VQSVCFileBlocks.h"
#include "MultiPlatClient/VQSVCFileFetch.h"
#include "MultiPlatClient/VQSVCFileSearch.h"
#include "MultiPlatClient/VQSVCFileStore.h"
#include "MultiPlatClient/VQSVCFiles.h"
#include "MultiPlatClient/VQSVCLocations.h"
#include "MultiPlatClient/VQSVCLocks.h"
#include "MultiPlatClient/VQSVCSafeAdmin.h"
#include "MultiPlatClient/VQSVCSafes.h"
#include "MultiPlatClient/VQSVCUsers.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/FileTransferRecords.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Pairs = std::vector<std::string>;

CQZGI18NString U(char const* text) {
    CQZGI18NString s;
    s.SetUTF8(text, -2);
    return s;
}

class ChainedRequest : public ::testing::Test {
protected:
    void SetUp() override {
        m_block.iSymmetricAlgorithm = 2;
        m_block.iHashAlgorithm = 1;
        unsigned char key[80];
        std::memset(key, 7, sizeof key);
        ASSERT_EQ(m_block.InstallSealFromKey(80, key, GetTransportCryptoProvider()), 0);
        std::strcpy(m_block.szSeparator, "\x1F");
        Version(9, 80);
    }
    void Version(int major, int minor, int patch = 0, int build = 0) {
        BinVersionInfoSet(&m_block.SessionInfo.VaultVersion, major, minor, patch, build);
    }
    // Runs `call` with a collecting bundle: the call must be chained (-1
    // with the chaining warning). The chained request as "Name=value" pairs.
    Pairs Chained(std::function<int(VQSVCInfoSTC*)> const& call) {
        BUNDLEINFO* bundle = NewBundleInfo(&m_block, 0);
        VQSVCInfoSTC info{};
        info.lSize = sizeof info;
        info.pCommBlock = &m_block;
        info.pClientAppInfo = GetNimbetClientAppInfo();
        info.pBundle = bundle;
        EXPECT_EQ(call(&info), -1);
        EXPECT_STREQ(m_block.szErrorText, "OWBCM061W Bundled transaction chained.\n");
        Pairs out;
        m_lServiceId = bundle->pHead != nullptr ? bundle->pHead->lServiceId : -1;
        if (bundle->pHead != nullptr) {
            std::string const text(bundle->pHead->RequestData + 16, bundle->pHead->nTextLength);
            std::size_t start = 0;
            for (std::size_t end = text.find('\x1F'); end != std::string::npos;
                 start = end + 1, end = text.find('\x1F', start)) {
                std::string const pair = text.substr(start, end - start);
                std::size_t const equals = pair.find('=');
                char name[VQSVC_KEYWORD_NAME_SIZE] = {};
                VQSVCGetKeyWordName(pair.substr(0, equals).c_str(), name);
                out.push_back(std::string(name) + pair.substr(equals));
            }
        }
        DeleteBundleInfo(&bundle);
        m_block.szErrorText[0] = '\0';
        return out;
    }
    // The value of the first pair of `name`; "<absent>" when there is none.
    static std::string Value(Pairs const& pairs, std::string const& name) {
        for (std::string const& pair : pairs)
            if (pair.rfind(name + "=", 0) == 0)
                return pair.substr(name.size() + 1);
        return "<absent>";
    }
    // Runs `call` without a bundle; what it returned (nothing may be sent:
    // the block has no connection, so a sent call would fail with 062S).
    int Direct(std::function<int(VQSVCInfoSTC*)> const& call) {
        VQSVCInfoSTC info{};
        info.lSize = sizeof info;
        info.pCommBlock = &m_block;
        return call(&info);
    }

    Comm_server_block m_block;
    long m_lServiceId = -1;  // of the last chained request
};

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

// The Safe administration calls: each call's keywords in order, with the
// empty values of absent identifiers, codes and times and the Y/N flags.
TEST_F(ChainedRequest, SafeAdministrationKeywordsInOrder) {
    CQZGI18NString const safe = U("S1");
    CQZGI18NString const user = U("ann");
    CQZGI18NString const text = U("t");
    UITSOutput output;
    UITSOutputInit(&output);

    VqsvcSafeFileCategoriesListInfoNG list{sizeof list, &output, &safe, &text};
    VqsvcAddSafeFileCategoryInfoNG add{sizeof add, &safe, &text, 3, 1, &text, &text, nullptr, 0};
    VqsvcUpdateSafeFileCategoryInfoNG update{sizeof update, &safe, 0,       &text, 0,
                                             &text,         &text, nullptr, 1};
    VqsvcUpdateSafeFileCategoryInfoNG updateId = update;
    updateId.lCategoryId = 44;
    VqsvcDeleteSafeFileCategoryInfoNG del{sizeof del, &safe, 44};
    VqsvcEnableVaultFileCategoriesInfoNG enable{sizeof enable, 1};
    VqsvcSafeFileCategoriesStatusInfoNG status{sizeof status, &output, "S1"};
    VqsvcSafeTakeQuotaOwnershipInfoNG quota{sizeof quota, "S1", &user};
    VqsvcSafeAddShareInfoNG share{sizeof share, nullptr, &safe, &user};
    VqsvcSafePostRestoreInfoNG restore{sizeof restore, &output, "S1", "S2"};
    VqsvcSafeBackupFilesListInfoNG backups{sizeof backups, &safe, 86400, &output};
    VqsvcSafeRenameInfoNG rename{sizeof rename, "S1", "S2", nullptr};
    VqsvcConfirmationStatusListInfoNG confirmations{sizeof confirmations, nullptr, &safe, 7, 2};
    VqsvcReqDeleteInfoNG request{sizeof request, nullptr, &safe, 7};
    VQSVCSafeReqConfirmRejectInfoNG confirm{sizeof confirm, nullptr, 1, &safe, 7, &text};
    VQSVCSafeReqConfirmRejectInfoNG reject = confirm;
    reject.bConfirm = 0;
    VqsvcSafeEventAddInfoNG event{sizeof event, 5, 6, "S1", &text, 2, 8, &output};
    VqsvcSafesEventsListInfoNG events{sizeof events, "S*", "5",  100,    "sub", 10, "6", 1,
                                      200,           3,    "c1", "re.*", 9000,  4,  12,  &output};
    VqsvcWriteAuditLogInfoNG audit{sizeof audit, &safe, &user, -1, &text,   0,
                                   &text,        &text, -1,    32, nullptr, &text};
    VqsvcRunBLServiceInfoNG bl{sizeof bl, nullptr, &user, &text, &text};

    struct Case {
        std::function<int(VQSVCInfoSTC*)> call;
        Pairs pairs;
    };
    Case const cases[] = {
        {[&](VQSVCInfoSTC* i) { return VQSVCSafeFileCategoriesList(i, &list); },
         {"ServiceName=SafeFileCategoriesListServ", "SafeName=S1", "FileCategoryPattern=t"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCAddSafeFileCategory(i, &add); },
         {"ServiceName=AddSafeFileCategoryServ", "SafeName=S1", "FileCategoryName=t",
          "FileCategoryType=3", "FileCategoryRequired=Y", "FileCategoryValidValues=t",
          "FileCategoryDefaultValue=t", "SafeIsOpen=N"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUpdateSafeFileCategory(i, &update); },
         {"ServiceName=UpdateSafeFileCategoryServ", "SafeName=S1",
          "FileCategoryId=", "FileCategoryName=t", "FileCategoryRequired=N",
          "FileCategoryValidValues=t", "FileCategoryDefaultValue=t", "SafeIsOpen=Y"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUpdateSafeFileCategory(i, &updateId); },
         {"ServiceName=UpdateSafeFileCategoryServ", "SafeName=S1", "FileCategoryId=44",
          "FileCategoryName=t", "FileCategoryRequired=N", "FileCategoryValidValues=t",
          "FileCategoryDefaultValue=t", "SafeIsOpen=Y"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCDeleteSafeFileCategory(i, &del); },
         {"ServiceName=DeleteSafeFileCategoryServ", "SafeName=S1", "FileCategoryId=44"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCEnableVaultFileCategories(i, &enable); },
         {"ServiceName=EnableVaultFileCategoriesServ", "EnableVaultFileCategories=Y"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafeFileCategoriesStatus(i, &status); },
         {"ServiceName=SafeFileCategoriesStatusServ", "SafeName=S1"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafeTakeQuotaOwnership(i, &quota); },
         {"ServiceName=TakeQuotaOwnershipServ", "SafeName=S1", "UserName=ann"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafeAddShare(i, &share); },
         {"ServiceName=AddSafeShareServ", "SafeName=S1", "UserName=ann"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafeDelShare(i, &share); },
         {"ServiceName=DelSafeShareServ", "SafeName=S1", "UserName=ann"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafePostRestore(i, &restore); },
         {"ServiceName=SyncSafeServ", "SafeName=S1", "TargetSafeName=S2"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafeBackupFilesList(i, &backups); },
         {"ServiceName=BackupFilesListServ", "SafeName=S1", "FromDate=86400"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafeRename(i, &rename); },
         {"ServiceName=RenameSafeServ", "SafeName=S1", "NewSafeName=S2"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCConfirmationStatusList(i, &confirmations); },
         {"ServiceName=ConfirmationStatusListServ", "SafeName=S1", "RequestID=7",
          "ConfirmationsListFilter=2"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCReqDelete(i, &request); },
         {"ServiceName=DelReq", "SafeName=S1", "RequestID=7"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCReqHide(i, &request); },
         {"ServiceName=HideReqServ", "SafeName=S1", "RequestID=7"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCReqConfirmReject(i, &confirm); },
         {"ServiceName=ConfirmReq", "SafeName=S1", "RequestID=7", "RequestConfirm=Y",
          "OperationReason=t"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCReqConfirmReject(i, &reject); },
         {"ServiceName=ConfirmReq", "SafeName=S1", "RequestID=7", "RequestConfirm=N",
          "OperationReason=t"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafeEventAdd(i, &event); },
         {"ServiceName=SafeEventAddServ", "SafeName=S1", "SourceID=5", "EventTypeID=6",
          "EventData=t", "EventVersion=2", "EventOptions=8"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafesEventsList(i, &events); },
         {"ServiceName=SafesEventsListServ", "SafesPattern=S*", "SourceID=5", "FromTime=100",
          "EventDataSubstring=sub", "LastRequiredEvents=10", "EventTypeId=6", "CaseSensitive=Y",
          "ToTime=200", "FilterByClientID=c1", "EventMinVersion=3", "EventDataRegExp=re.*",
          "NewerThanEventId=9000", "EventOptions=4", "EventsQueryOptions=12"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCWriteAuditLog(i, &audit); },
         {"ServiceName=WriteAuditLogServ", "SafeName=S1", "UserName=ann",
          "SafeLogMsgCode=", "SafeLogMsgData=t", "UserLogMsgCode=0", "UserLogMsgData=t",
          "FileName=t", "LogExternalCreationDate=", "Options=32", "ExternalIdentifier=t"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCRunBLService(i, &bl); },
         {"ServiceName=RunBLServiceServ", "ServiceSender=ann", "ServiceMethod=t",
          "ServiceArguments=t"}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Chained(c.call), c.pairs) << c.pairs.front();

    // A value holding the separator is refused before anything is sent.
    CQZGI18NString const split =
        U("a\x1F"
          "b");
    VqsvcRunBLServiceInfoNG bad{sizeof bad, nullptr, &user, &split, &text};
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCRunBLService(i, &bad); }), -1);
    EXPECT_STREQ(m_block.szErrorText, "OWBCM068S Illegal use of separator in transaction.\n");
    // The audit record's own result for a session without a separator.
    m_block.szSeparator[0] = '\0';
    m_block.szErrorText[0] = '\0';
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCWriteAuditLog(i, &audit); }), -2);
    EXPECT_STREQ(m_block.szErrorText, "");
    UITSOutputFree(&output);
}

// The backup get and restore put: their keywords, the local file checked
// before anything is sent, and no target or compressed copy left behind.
TEST_F(ChainedRequest, BackupGetAndRestorePut) {
    char folder[] = "/tmp/vqsvcbackup_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    std::string const dir = folder;
    std::string const source = dir + "/source";
    std::FILE* file = std::fopen(source.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("restored content", file);
    std::fclose(file);
    m_block.lTransferCounts[0] = 15;
    m_block.lTransferCounts[1] = 20;
    m_block.lTransferCounts[3] = 30;

    FileReceiveParms get;
    get.TargetPath = U((dir + "/target").c_str());
    get.bResume = true;
    VqsvcSafeBackupGetInfoNG backup{sizeof backup, 1, "S1", "F", "a.txt", "pool", 1, &get};
    EXPECT_EQ(Chained([&](VQSVCInfoSTC* i) { return VQSVCSafeBackupGet(i, &backup); }),
              (Pairs{"ServiceName=BackupGetFileServ", "ObjectType=1", "SafeName=S1",
                     "FolderName=F\\", "FileName=a.txt", "BackupPoolName=pool", "KeepDumpFile=Y",
                     "RecordsPerSend=1310735"}));
    EXPECT_FALSE(get.bResume);
    EXPECT_EQ(get.pFile, nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir + "/target"));
    backup.pszFolder = "";
    EXPECT_EQ(Value(Chained([&](VQSVCInfoSTC* i) { return VQSVCSafeBackupGet(i, &backup); }),
                    "FolderName"),
              "");
    // A target path of 261 characters, or one that cannot be opened: 1.
    for (std::string const& target :
         {dir + "/" + std::string(260 - dir.size(), 'x'), dir + "/missing/target"}) {
        get.TargetPath = U(target.c_str());
        EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCSafeBackupGet(i, &backup); }), 1);
        EXPECT_EQ(std::string(m_block.szErrorText).rfind("Morvane cannot open file ", 0), 0u);
    }

    SetTransferTempFolder(dir.c_str());
    FileSendParms put;
    put.SourcePath = U(source.c_str());
    put.ucFlags = SEND_FLAG_COMPRESSED;
    VqsvcSafeRestorePutInfoNG restore{sizeof restore, "S1", "", "a.txt", 2, &put};
    EXPECT_EQ(Chained([&](VQSVCInfoSTC* i) { return VQSVCSafeRestorePut(i, &restore); }),
              (Pairs{"ServiceName=RestorePutFileServ", "SafeName=S1",
                     "FolderName=", "FileName=a.txt", "ObjectType=2", "RecordsPerSend=1966095"}));
    EXPECT_EQ(put.pFile, nullptr);
    // Only the source stays: the compressed copy and its table are gone.
    std::size_t files = 0;
    for (auto const& entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
    put.SourcePath = U((dir + "/absent").c_str());
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCSafeRestorePut(i, &restore); }), 1);
    SetTransferTempFolder(nullptr);
    std::filesystem::remove_all(dir);
}

// The user and group calls: each call's keywords in order (the member calls
// name the user first), the service chosen by the input, the identifier in
// Base64 and the template add's personal details in their order.
TEST_F(ChainedRequest, UserAndGroupKeywordsInOrder) {
    CQZGI18NString const user = U("ann");
    CQZGI18NString const group = U("ops");
    CQZGI18NString const text = U("t");
    CQZGI18NDestructibleString const password(I18N_ENCODING_UTF8, "pw1");
    CQZGI18NDestructibleString const secret(I18N_ENCODING_UTF8, "sec");
    UITSOutput output;
    UITSOutputInit(&output);

    VqsvcUsersListInfoNG users{sizeof users, 0, &user, &text, 1, 1, &output};
    VqsvcUsersListInfoNG known = users;
    known.bKnownUsers = 1;
    known.bExclude = 0;
    VqsvcUserDeleteInfoNG del{sizeof del, &user};
    VqsvcUserLogInfoNG log{sizeof log, &user, "30", 1, &output};
    VqsvcGroupAddUpdateInfoNG addGroup{sizeof addGroup, 3011,  &group, &text,
                                       &text,           &text, 6,      nullptr};
    VqsvcGroupAddUpdateInfoNG updGroup = addGroup;
    updGroup.lAction = 3000;
    VqsvcGroupMemberInfoNG member{sizeof member, &group, &user};
    VqsvcGroupDeleteInfoNG delGroup{sizeof delGroup, &group};
    VqsvcGroupDetailsInfoNG groupDetails{sizeof groupDetails, &group, &output};
    VqsvcGroupRenameInfoNG renameGroup{sizeof renameGroup, &group, &text};
    VqsvcUserGetImpersonationTicketInfoNG ticket{sizeof ticket, &output};
    VqsvcUserRenameInfoNG renameUser{sizeof renameUser, &user, &text, nullptr};
    VqsvcAddUserByTemplateInfoNG byTemplate{};
    byTemplate.lSize = sizeof byTemplate;
    byTemplate.pUserName = &user;
    byTemplate.pTemplateName = &text;
    byTemplate.pPassword = &password;
    byTemplate.lExpiryDate = 86400;
    byTemplate.PersonalDetails.FirstName = &text;
    byTemplate.PersonalDetails.Notes = &group;
    byTemplate.pTemplateSecret = &secret;
    VqsvcGetUserDetailsByIdentifierInfoNG byId{sizeof byId, 2, "cn=ann", nullptr};
    VqsvcGetUserNameToImpersonateInfoNG toImpersonate{sizeof toImpersonate, &user, &text, nullptr};

    Pairs templatePairs{"ServiceName=AddUserByTemplate", "UserName=ann", "TemplateName=t",
                        "Password=pw1", "Expdt=86400"};
    for (char const* name :
         {"FirstName",     "MiddleName", "LastName",    "JobPhone",      "HomePhone",
          "CellPhone",     "FaxNumber",  "PagerNumber", "EMAILAddress1", "EMAILAddress2",
          "EMAILAddress3", "HomePage",   "JobTitle",    "Organization",  "OrgDepartment",
          "Profession",    "HomeStreet", "HomeCity",    "HomeState",     "HomeCountry",
          "HomeZip",       "JobStreet",  "JobCity",     "JobState",      "JobCountry",
          "JobZip",        "Notes"})
        templatePairs.push_back(std::string(name) + "=");
    templatePairs[5] += "t";
    templatePairs[31] += "ops";
    templatePairs.push_back("AddUserByTemplateSecret=sec");

    struct Case {
        std::function<int(VQSVCInfoSTC*)> call;
        Pairs pairs;
    };
    Case const cases[] = {
        {[&](VQSVCInfoSTC* i) { return VQSVCUsersList(i, &users); },
         {"ServiceName=UsersList", "UserPattern=ann", "Department=t", "IncludeSubLocations=Y",
          "ExcludeUsersMask=1024"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUsersList(i, &known); },
         {"ServiceName=KnownUsersListServ", "UserPattern=ann", "Department=t",
          "IncludeSubLocations=Y", "ExcludeUsersMask=0"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUserDelete(i, &del); },
         {"ServiceName=DelUser", "UserName=ann"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUserClearHistory(i, &del); },
         {"ServiceName=DelUserHistory", "UserName=ann"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUserLog(i, &log); },
         {"ServiceName=UserLog", "UserName=ann", "LogDays=30", "LogAlert=Y"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGroupAddUpdate(i, &addGroup); },
         {"ServiceName=AddGroupServ", "GroupName=ops", "Department=t", "Description=t",
          "ExternalGroupName=t", "GroupOptions=6"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGroupAddUpdate(i, &updGroup); },
         {"ServiceName=UpdGroupServ", "GroupName=ops", "Department=t", "Description=t",
          "ExternalGroupName=t", "GroupOptions=6"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGroupAddMember(i, &member); },
         {"ServiceName=AddGroupMemberServ", "UserName=ann", "GroupName=ops"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGroupDelMember(i, &member); },
         {"ServiceName=DelGroupMemberServ", "UserName=ann", "GroupName=ops"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGroupDelete(i, &delGroup); },
         {"ServiceName=DelGroupServ", "GroupName=ops"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGroupDetails(i, &groupDetails); },
         {"ServiceName=GroupDetailsServ", "GroupName=ops"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGroupRename(i, &renameGroup); },
         {"ServiceName=RenameGroupServ", "GroupName=ops", "NewGroupName=t"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUserGetImpersonationTicket(i, &ticket); },
         {"ServiceName=GetImpersonationTicketServ"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUserRename(i, &renameUser); },
         {"ServiceName=RenameUserServ", "UserName=ann", "NewUserName=t"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCAddUserByTemplate(i, &byTemplate); }, templatePairs},
        {[&](VQSVCInfoSTC* i) { return VQSVCGetUserDetailsByIdentifier(i, &byId); },
         {"ServiceName=GetUserDetailsByIdentifierServ", "AlternateUserIdentifierType=2",
          "AlternateUserIdentifier=Y249YW5u"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGetUserNameToImpersonate(i, &toImpersonate); },
         {"ServiceName=GetUserNameToImpersonateServ", "UserName=ann", "DomainName=t"}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Chained(c.call), c.pairs) << c.pairs.front();

    // An identifier that encodes to nothing is refused before sending.
    byId.pszIdentifier = "";
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCGetUserDetailsByIdentifier(i, &byId); }),
              -1);
    EXPECT_STREQ(m_block.szErrorText, "OWBCM081E Error encoding User distinguish name.");
    UITSOutputFree(&output);
}

// The user add and change: the service and its id by action code, the
// authentication type's directory bits, the hexadecimal certificate texts,
// the administrator bits written back, and the keywords of newer Vaults.
TEST_F(ChainedRequest, UserAddUpdateByActionAndVersion) {
    CQZGI18NString const user = U("ann");
    CQZGI18NString const dn = U("CN=a");
    CQZGI18NDestructibleString const password(I18N_ENCODING_UTF8, "pw1");
    VqsvcUserAddUpdateDetails details{};
    details.pUserName = &user;
    details.pCertificateDN = &dn;
    details.UsersAdmin = 1;
    details.RulesAdmin = 1;
    details.UserAuths = 0x10 | 0x200;
    details.AuthType = 1;
    details.Options = 0x40 | 0x2;
    details.iTemplateOptions = 0x4;
    details.mdCertFingerprint[0] = 0xAB;
    VqsvcUserAddUpdateInfoNG input{sizeof input, 3002, &password, &details, nullptr, 0x7, nullptr};
    auto call = [&](VQSVCInfoSTC* i) { return VQSVCUserAddUpdate(i, &input); };

    Pairs const pairs = Chained(call);
    EXPECT_EQ(m_lServiceId, 3);
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(pairs.front(), "ServiceName=AddUser");
    std::vector<std::string> names;
    for (std::string const& pair : pairs)
        names.push_back(pair.substr(0, pair.find('=')));
    EXPECT_EQ(names, (std::vector<std::string>{"ServiceName",
                                               "UserName",
                                               "Password",
                                               "AdminUsers",
                                               "AdminSafes",
                                               "AdminStations",
                                               "RetPD",
                                               "KeyFileName",
                                               "AuthType",
                                               "Department",
                                               "FromHour",
                                               "ToHour",
                                               "Expdt",
                                               "PasswordExpired",
                                               "PasswordNeverExpires",
                                               "FirstName",
                                               "MiddleName",
                                               "LastName",
                                               "JobPhone",
                                               "HomePhone",
                                               "CellPhone",
                                               "FaxNumber",
                                               "PagerNumber",
                                               "EMAILAddress1",
                                               "EMAILAddress2",
                                               "EMAILAddress3",
                                               "HomePage",
                                               "JobTitle",
                                               "Organization",
                                               "OrgDepartment",
                                               "Profession",
                                               "HomeStreet",
                                               "HomeCity",
                                               "HomeState",
                                               "HomeCountry",
                                               "HomeZip",
                                               "JobStreet",
                                               "JobCity",
                                               "JobState",
                                               "JobCountry",
                                               "JobZip",
                                               "Notes",
                                               "DistinguishedName",
                                               "CertFingerPrint",
                                               "TemplateUser",
                                               "TemplateQueryOrder",
                                               "RulesAdmin",
                                               "LDAPTemplate",
                                               "FileCategoriesAdmin",
                                               "MaxQuota",
                                               "UserIsAgent",
                                               "UserIsDisabled",
                                               "AuthsMask",
                                               "BackupMetadata",
                                               "RestoreAll",
                                               "LogAuditor",
                                               "UseLDAPBranchesAsLocations",
                                               "TemplateAppliesToUsers",
                                               "TemplateAppliesToGroups",
                                               "UserTypeID",
                                               "NonAllowedClients",
                                               "UserApplicationMetadata",
                                               "UserOptions"}));
    // A template user keeps its authentication type.
    EXPECT_EQ(Value(pairs, "AuthType"), "1");
    EXPECT_EQ(Value(pairs, "PasswordExpired"), "Y");
    EXPECT_EQ(Value(pairs, "DistinguishedName"), "434E3D61");
    EXPECT_EQ(Value(pairs, "CertFingerPrint"), "AB" + std::string(126, '0'));
    EXPECT_EQ(Value(pairs, "AuthsMask"), std::to_string(0x10 | 0x200 | 1 | 8));
    EXPECT_EQ(details.UserAuths, 0x10 | 0x200 | 1 | 8);
    EXPECT_EQ(Value(pairs, "BackupMetadata"), "Y");
    EXPECT_EQ(Value(pairs, "UserOptions"), "66");

    // Applying to users, or not a template: the directory bits are added.
    details.iTemplateOptions = 0x2;
    input.lAction = 3036;
    Pairs const added = Chained(call);
    EXPECT_EQ(m_lServiceId, 5);
    EXPECT_EQ(Value(added, "AuthType"), "49");
    EXPECT_EQ(Value(added, "ServiceName"), "AddUser");
    EXPECT_EQ(Value(added, "UserFieldsToUpdateFlag"), "<absent>");
    // A change carries the fields to update; an empty name gives empty hex.
    details.Options = 0;
    details.pCertificateDN = nullptr;
    input.lAction = 3000;
    Version(3, 50);
    Pairs const changed = Chained(call);
    EXPECT_EQ(m_lServiceId, 5);
    EXPECT_EQ(Value(changed, "ServiceName"), "UpdUser");
    EXPECT_EQ(Value(changed, "UserFieldsToUpdateFlag"), "7");
    EXPECT_EQ(Value(changed, "AuthType"), "49");
    EXPECT_EQ(Value(changed, "DistinguishedName"), "");
    // Before 4.00 the backup, restore and auditor bits are left out.
    for (char const* name : {"BackupMetadata", "RestoreAll", "LogAuditor"})
        EXPECT_EQ(Value(changed, name), "<absent>") << name;

    // Without details nothing is sent.
    input.pDetails = nullptr;
    EXPECT_EQ(Direct(call), -1);
    EXPECT_STREQ(m_block.szErrorText, "The user's details are missing.");
}

// The directory, provisioning and key calls: each call's keywords in order,
// the branch texts and the full name in Base64, an absent name empty.
TEST_F(ChainedRequest, DirectoryAndProvisioningKeywordsInOrder) {
    CQZGI18NString const user = U("ann");
    CQZGI18NString const text = U("t");
    CQZGI18NString const branch = U("ou=x");
    CQZGI18NString const query = U("q");
    CQZGI18NString const empty = U("");
    UITSOutput output;
    UITSOutputInit(&output);

    VqsvcAddObjectLDAPBranchInfoNG addBranch{sizeof addBranch, &user, &branch, &text,
                                             &query,           &text, nullptr};
    VqsvcUpdateObjectLDAPBranchInfoNG updBranch{sizeof updBranch, &user, &branch, &text,
                                                &query,           12,    &text,   nullptr};
    VqsvcDeleteObjectLDAPBranchInfoNG delBranch{sizeof delBranch, &user, 12, nullptr};
    VqsvcObjectLDAPBranchesListInfoNG branches{sizeof branches, &user, &output};
    VqsvcExternalObjectOperationInfoNG external{sizeof external, &user, &text, &branch, 2, 3,
                                                nullptr};
    VqsvcExternalObjectOperationInfoNG externalNoDN = external;
    externalNoDN.pFullDN = &empty;
    VqsvcGetLDAPConfigurationDataInfoNG config{sizeof config, -1, nullptr};
    VqsvcAddUpdateProvisionedUserInfoNG provision{
        sizeof provision, &user, &text, 5, 1001, 2, 8, &text, &text, nullptr};
    VqsvcProvisionedUserTaskOperationInfoNG task{sizeof task, 1, 2, 3, 4, nullptr};
    VqsvcGetProvisionedUserTasksInfoNG tasks{sizeof tasks, 4, 7, 60, nullptr};
    VqsvcSetUserProvisioningConfigurationInfoNG setConfig{sizeof setConfig, 1, &text, 9, &text,
                                                          nullptr};
    VqsvcCreateReteriveUnixUserDetailsInfoNG unixUser{sizeof unixUser, &user, 1001, nullptr};
    VqsvcGetUserProvisioningConfigurationInfoNG getConfig{sizeof getConfig, &text, nullptr};
    VqsvcGetProvisionedUserGroupsInfoNG groups{sizeof groups, &user, &text, 5, nullptr};
    VqsvcGetUserSSHPublicKeysInfoNG keys{sizeof keys, &user, 1, nullptr};
    VqsvcAddUserSSHPublicKeyInfoNG addKey{sizeof addKey, &user, &text, nullptr};
    VqsvcDeleteUserSSHPublicKeyInfoNG delKey{sizeof delKey, &user, &text, nullptr};
    std::int64_t tunnel = 8;

    struct Case {
        std::function<int(VQSVCInfoSTC*)> call;
        Pairs pairs;
        long serviceId;
    };
    Case const cases[] = {
        {[&](VQSVCInfoSTC* i) { return VQSVCAddObjectLDAPBranch(i, &addBranch); },
         {"ServiceName=AddObjectLDAPBranchServ", "UserName=ann", "ObjectLDAPDirName=t",
          "ObjectLDAPBranchName=b3U9eA==", "ObjectLDAPQuery=cQ==", "LdapGroupMatch=t"},
         226},
        {[&](VQSVCInfoSTC* i) { return VQSVCUpdateObjectLDAPBranch(i, &updBranch); },
         {"ServiceName=UpdObjectLDAPBranchServ", "UserName=ann", "ObjectLDAPDirName=t",
          "ObjectLDAPBranchName=b3U9eA==", "ObjectLDAPQuery=cQ==", "ObjectLDAPBranchId=12",
          "LdapGroupMatch=t"},
         227},
        {[&](VQSVCInfoSTC* i) { return VQSVCDeleteObjectLDAPBranch(i, &delBranch); },
         {"ServiceName=DelObjectLDAPBranchServ", "UserName=ann", "ObjectLDAPBranchId=12"},
         228},
        {[&](VQSVCInfoSTC* i) { return VQSVCObjectLDAPBranchesList(i, &branches); },
         {"ServiceName=ObjectLDAPBranchesListServ", "UserName=ann"},
         229},
        {[&](VQSVCInfoSTC* i) { return VQSVCExternalObjectOperation(i, &external); },
         {"ServiceName=ExternalObjectOperationServ", "UserName=ann", "ExternalObjectType=2",
          "ExternalObjectOperationMode=3", "ObjectLDAPDirName=t", "LDAPFullDN=b3U9eA=="},
         232},
        {[&](VQSVCInfoSTC* i) { return VQSVCExternalObjectOperation(i, &externalNoDN); },
         {"ServiceName=ExternalObjectOperationServ", "UserName=ann", "ExternalObjectType=2",
          "ExternalObjectOperationMode=3", "ObjectLDAPDirName=t", "LDAPFullDN="},
         232},
        {[&](VQSVCInfoSTC* i) { return VQSVCGetLDAPConfigurationData(i, &config); },
         {"ServiceName=GetLDAPConfigurationDataServ", "DirectoryUsageFilter=-1"},
         233},
        {[&](VQSVCInfoSTC* i) { return VQSVCAddUpdateProvisionedUser(i, &provision); },
         {"ServiceName=AddUpdateProvisionedUserServ", "UserName=ann", "SafeName=t", "FileNumber=5",
          "ProvisionUnixID=1001", "ProvisionState=2", "ProvisionOptions=8",
          "ProvisionAdditionalData=t", "AssignedGroupsList=t"},
         262},
        {[&](VQSVCInfoSTC* i) { return VQSVCProvisionedUserTaskOperation(i, &task); },
         {"ServiceName=ProvisionedUserTaskOperationServ", "UserID=1", "SafeId=2", "FileNumber=3",
          "TaskType=4"},
         263},
        {[&](VQSVCInfoSTC* i) { return VQSVCGetProvisionedUserTasks(i, &tasks); },
         {"ServiceName=GetProvisionedUserTasksServ", "TaskType=4", "RunRecalc=Y",
          "RetentionThresholdMinutes=60"},
         265},
        {[&](VQSVCInfoSTC* i) { return VQSVCSetUserProvisioningConfiguration(i, &setConfig); },
         {"ServiceName=SetUserProvisioningConfigurationServ", "ConfigDataType=1",
          "ConfigParameter=t", "NumericValue=9", "LiteralValue=t"},
         266},
        {[&](VQSVCInfoSTC* i) { return VQSVCCreateReteriveUnixUserDetails(i, &unixUser); },
         {"ServiceName=CreateReteriveUnixUserDetailsServ", "UserName=ann", "UID=1001"},
         VQSVC_UNIX_USER_DETAILS_ID},
        {[&](VQSVCInfoSTC* i) { return VQSVCGetUserProvisioningConfiguration(i, &getConfig); },
         {"ServiceName=GetUserProvisioningConfigurationServ", "ConfigParameter=t"},
         269},
        {[&](VQSVCInfoSTC* i) { return VQSVCGetProvisionedUserGroups(i, &groups); },
         {"ServiceName=GetProvisionedUserGroupsServ", "UserName=ann", "SafeName=t", "FileNumber=5"},
         270},
        {[&](VQSVCInfoSTC* i) { return VQSVCGetUserSSHPublicKeys(i, &keys); },
         {"ServiceName=GetUserSSHPublicKeysServ", "UserName=ann", "SSHKeysManagementType=1"},
         272},
        {[&](VQSVCInfoSTC* i) { return VQSVCAddUserSSHPublicKey(i, &addKey); },
         {"ServiceName=AddUserSSHPublicKeyServ", "UserName=ann", "SSHPublicKey=t"},
         VQSVC_ADD_SSH_PUBLIC_KEY_ID},
        {[&](VQSVCInfoSTC* i) { return VQSVCDeleteUserSSHPublicKey(i, &delKey); },
         {"ServiceName=DeleteUserSSHPublicKeyServ", "UserName=ann", "SSHPublicKeyFingerprint=t"},
         277},
        {[&](VQSVCInfoSTC* i) { return VQSVCStartTunnel(i, &tunnel); },
         {"ServiceName=StartTunnelServ"},
         268},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(Chained(c.call), c.pairs) << c.pairs.front();
        EXPECT_EQ(m_lServiceId, c.serviceId) << c.pairs.front();
    }
    UITSOutputFree(&output);
}

// The lock and content validation calls: each call's keywords in order,
// the lock type bits, and the name a file-details buffer holds.
TEST_F(ChainedRequest, LockAndValidationKeywordsInOrder) {
    CQZGI18NString const safe = U("S1");
    CQZGI18NString const text = U("t");
    UITSOutput output;
    UITSOutputInit(&output);
    char details[64] = "held.txt";

    VqsvcFindLockedFilesThroughGWInfoNG find{sizeof find, "S1", &output};
    VqsvcFileUnlockThroughGWInfoNG unlock{
        sizeof unlock, "S1", "F", "a.txt", nullptr, 0, 0, 1, 3, 1};
    VqsvcFileUnlockThroughGWInfoNG unlockNone = unlock;
    unlockNone.bFirstLockFlag = 1;
    unlockNone.bSecondLockFlag = 0;
    unlockNone.bSmbLockBehalfOnGw = 0;
    VqsvcByteLevelLockInfoNG lock{sizeof lock, "S1", "F\\a.txt", "ann", 0, -1, nullptr, 0};
    VqsvcByteLevelUnLockInfoNG unlockRange{
        sizeof unlockRange, "S1", "F", "a.txt", 10, 20, nullptr, 0};
    VqsvcByteLevelUnLockInfoNG unlockHeld = unlockRange;
    unlockHeld.pDetails = details;
    unlockHeld.lDetailsSize = sizeof details;
    VqsvcReleaseGwLocksInfoNG release{sizeof release, "S1", 2};
    VqsvcValidateObjectContentInfoNG validate{sizeof validate, nullptr, &safe, &text, 1,
                                              &text,           &text,   "ff"};

    struct Case {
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
    char key[80] = {};
    char details[64] = "k.key";
    VqsvcKeyGenerateInfoNG generate{sizeof generate, "S1", "Keys", "k.key", 1, key, 32, nullptr, 0};
    unsigned char keyBuffer[64];
    std::int64_t received = -5;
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
    getWithRequest.lRequestId = 12;
    UITSOutput output;
    UITSOutputInit(&output);
    std::int32_t const fields[3] = {3, 7, 12};
    VqsvcDecryptTicketsRequest twoTickets;
    twoTickets.tickets.resize(2);
    twoTickets.requestedFields = {&fields[0], &fields[1], &fields[2]};
    VqsvcDecryptTicketsRequest oneField;
    oneField.tickets.resize(1);
    oneField.requestedFields = {&fields[0]};
    VqsvcDecryptTicketsInfoNG decrypt{sizeof decrypt, &output, &VQSVCSendDecryptTickets,
                                      &twoTickets};
    VqsvcDecryptTicketsInfoNG decryptOne{sizeof decryptOne, &output, &VQSVCSendDecryptTickets,
                                         &oneField};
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
    withRequest[14] = "RequestID=12";
    struct Case {
        int major, minor;
        std::function<int(VQSVCInfoSTC*)> call;
        Pairs pairs;
        long serviceId;
    };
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
        Version(c.major, c.minor);
        EXPECT_EQ(Chained(c.call), c.pairs) << c.pairs.front();
        EXPECT_EQ(m_lServiceId, c.serviceId) << c.pairs.front();
    }
    UITSOutputFree(&output);
}

TEST_F(ChainedRequest, KeyServicesRefuseBadLengthsAndKeys) {
    char key[80] = {};
    for (std::int64_t length : {std::int64_t{0}, std::int64_t{-1}, VQSVC_KEY_MAX_LENGTH + 1}) {
        VqsvcKeyGenerateInfoNG generate{sizeof generate, "S1",    "Keys", "k", 1, key,
                                        length,          nullptr, 0};
        EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCKeyGenerate(i, &generate); }), -1);
        EXPECT_NE(std::strstr(m_block.szErrorText, "out of range"), nullptr) << length;
    }
    // Key mode 2 needs a key it can decode: all-zero material is none, and
    // nothing is sent; the caller's key buffer is wiped.
    unsigned char keyBuffer[16];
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
    for (std::size_t i = 0; i < VQSVC_OPEN_FILE_TOKEN_SIZE; ++i)
        open.Token[i] = static_cast<unsigned char>(i);
    open.iScanType = 0;
    VqsvcFileOpenInfoNG openInput{};
    openInput.lSize = sizeof openInput;
    openInput.pszSafeName = "S1";
    openInput.pszFolder = "Root";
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
    read.lBlockSize = VQSVC_DIRECT_READ_MAX;
    read.pTransfer = &transfer;
    read.pDetails = details;
    read.lDetailsSize = sizeof details;
    read.pOpenFile = &open;
    read.lGetOptions = 2;
    VqsvcFileBlockReadInfoNG readLarge = read;
    readLarge.lBlockSize = VQSVC_DIRECT_READ_MAX + 1;

    BlockWriteContext write{};
    write.lWritePosition = 5000;
    write.uiFlags = VQSVC_BLOCK_WRITE_AT_END;
    write.Summary[0] = 0xAB;
    VqsvcFileCloseInfoNG close{sizeof close, "S1",    "Root", "b.txt", 1, open.Token,
                               nullptr,      nullptr, 0,      2,       0};
    VqsvcFileCloseInfoNG closeWritten = close;
    closeWritten.pWrite = &write;
    m_block.lTransferCounts[0] = 15;
    m_block.lTransferCounts[1] = 4;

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
    closeWrittenPairs[3] = "CloseObjectOptions=9";
    closeWrittenPairs[5] = "Size=5000";
    closeWrittenPairs[6] = "SendFileSummary=AB" + std::string(422, '0');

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
    scanInBlockMode.iScanType = 1;
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCFileOpen(i, &scanInBlockMode); }), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "Scanning Type requested is not supported when working in block mode, Use Text "
                 "Only scan.");
    BlockReceiveParms toFile;
    VqsvcFileBlockReadInfoNG noTarget = read;
    noTarget.pTransfer = &toFile;
    noTarget.bMemoryTarget = 0;
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCFileBlockRead(i, &noTarget); }), 2);
    EXPECT_STREQ(m_block.szErrorText, "Morvane cannot open file to write to the Workspace");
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
    write.lWritePosition = 4800;
    write.lCurrentRecord = 10;
    write.ullKeyMode = 1;
    vqcrypto_hash_handle* digest = nullptr;
    ASSERT_EQ(
        vqcrypto_hash_init(VQ_TransferDigestAlgorithm(&m_block.SessionInfo.VaultVersion), &digest),
        0);
    ASSERT_EQ(vqcrypto_hash_encode(digest, sizeof write.HashState,
                                   reinterpret_cast<char*>(write.HashState)),
              0);
    vqcrypto_hash_shutdown(&digest);
    BlockReceiveParms transfer;
    VqsvcFileSeekWriteInfoNG seek{sizeof seek, "S1",    "Root",         1,          -1,
                                  &transfer,   details, sizeof details, open.Token, &write};
    std::vector<unsigned char> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i);
    FileWriteSource memory{VQSVC_WRITE_FROM_MEMORY, 1000, nullptr, data.data()};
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

    std::string const token(268, '1');
    EXPECT_EQ(Chained([&](VQSVCInfoSTC* i) { return VQSVCFileSeekWrite(i, &seek); }),
              (Pairs{"ServiceName=SeekWriteFileBlockServ", "SafeName=S1", "FileName=Root\\w.bin",
                     "OpenFileToken=" + token, "DataBlockOffset=-1"}));
    EXPECT_EQ(m_lServiceId, 186);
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
    EXPECT_EQ(Chained([&](VQSVCInfoSTC* i) { return VQSVCFileWrite(i, &writeInput); }), writePairs);
    EXPECT_EQ(m_lServiceId, 187);
    // 1,000 bytes: 960 go, 40 stay pending behind the new write position.
    EXPECT_EQ(write.lPendingLength, 40);
    EXPECT_EQ(Bytes(write.Pending, write.Pending + 40), Bytes(data.begin() + 960, data.end()));
    EXPECT_EQ(write.lWritePosition, 4800 + 960);
    // The last write sends what is pending, whole.
    FileWriteSource nothing{VQSVC_WRITE_FROM_MEMORY, 0, nullptr, nullptr};
    writeInput.pSource = &nothing;
    writeInput.bLastWrite = 1;
    Pairs lastPairs = writePairs;
    lastPairs[5] = "LastWrite=Y";
    EXPECT_EQ(Chained([&](VQSVCInfoSTC* i) { return VQSVCFileWrite(i, &writeInput); }), lastPairs);
    EXPECT_EQ(write.lPendingLength, 0);
    EXPECT_EQ(write.lWritePosition, 4800 + 1000);

    // Nothing to write and nothing pending: nothing is sent, 0.
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCFileWrite(i, &writeInput); }), 0);
    // A digest state that does not decode: 3 before anything is sent.
    writeInput.pSource = &memory;
    std::memset(write.HashState, 0xEE, sizeof write.HashState);
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCFileWrite(i, &writeInput); }), 3);
    EXPECT_STREQ(m_block.szErrorText, "OWBPE279E Resume failed - Invalid partial data.\n");
    // A compressed write is prepared, then stopped by the same digest state;
    // its compressed form and offset table do not stay.
    char folder[] = "/tmp/blockwriteXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    SetTransferTempFolder(folder);
    write.lOptions = 4;
    writeInput.bCompress = 1;
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCFileWrite(i, &writeInput); }), 3);
    EXPECT_STREQ(m_block.szErrorText, "OWBPE279E Resume failed - Invalid partial data.\n");
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(folder);
    SetTransferTempFolder(nullptr);
    // A local file is never compressed here.
    CQZGI18NString const path = U("/nonexistent/w.bin");
    FileWriteSource local{VQSVC_WRITE_FROM_FILE, 10, &path, nullptr};
    writeInput.pSource = &local;
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCFileWrite(i, &writeInput); }), 2);
    EXPECT_STREQ(m_block.szErrorText,
                 "Morvane cannot open file /nonexistent/w.bin to write to the Workspace");
}

// The location, area, station and agent calls: each call's keywords in
// order, the service and its id by action code, signed hours as "-1".
TEST_F(ChainedRequest, LocationAreaAndStationKeywordsInOrder) {
    CQZGI18NString const user = U("ann");
    CQZGI18NString const location = U("L1");
    UITSOutput output;
    UITSOutputInit(&output);

    VqsvcAreasListInfoNG areas{sizeof areas, &output};
    VqsvcAreaAddUpdateInfoNG addArea{sizeof addArea, 3009, "A\\B", -2, 5};
    VqsvcAreaAddUpdateInfoNG updArea = addArea;
    updArea.lAction = 0;
    VqsvcAreaDeleteInfoNG delArea{sizeof delArea, "A"};
    VqsvcAreaRenameMoveInfoNG rename{sizeof rename, 3010, "A", "B"};
    VqsvcAreaRenameMoveInfoNG move{sizeof move, 0, "A", "B"};
    VqsvcAreaAddressesListInfoNG addresses{sizeof addresses, "A", &output};
    VqsvcAreaAddressAddInfoNG addAddress{sizeof addAddress, "A", "10.0.0.1", "10.0.0.9", 24};
    VqsvcAreaAddressDeleteInfoNG delAddress{sizeof delAddress, "A", "10.0.0.1"};
    VqsvcStationsListInfoNG stations{sizeof stations, &user, &output};
    VqsvcStationDetails station = SampleStation();
    VqsvcStationAddUpdateInfoNG addStation{sizeof addStation, 3006, &user, &station};
    VqsvcStationActDeActInfoNG activate{sizeof activate, 3007, &user, "WS1"};
    VqsvcStationActDeActInfoNG deactivate{sizeof deactivate, 0, &user, "WS1"};
    VqsvcStationDeleteInfoNG delStation{sizeof delStation, &user, "WS1"};
    VqsvcDepartmentsListInfoNG departments{sizeof departments, &output, &location};
    VqsvcLocationAddUpdateInfoNG addLocation{sizeof addLocation, 3023, &location, 50, nullptr};
    VqsvcLocationAddUpdateInfoNG updLocation = addLocation;
    updLocation.lAction = 0;
    VqsvcLocationDeleteInfoNG delLocation{sizeof delLocation, &location};
    VqsvcLocationRenameInfoNG renameLocation{sizeof renameLocation, &location, &user, nullptr};
    VqsvcKnownAgentsListInfoNG agents{sizeof agents, &output};
    std::int64_t none = 8;

    struct Case {
        std::function<int(VQSVCInfoSTC*)> call;
        Pairs pairs;
        long serviceId;
    };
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
    for (Case const& c : cases) {
        EXPECT_EQ(Chained(c.call), c.pairs) << c.pairs.front();
        EXPECT_EQ(m_lServiceId, c.serviceId) << c.pairs.front();
    }
    UITSOutputFree(&output);
}

}  // namespace
