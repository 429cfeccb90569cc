// The file metadata operations through a client session, the local bridge
// and the server half against a real test Vault: the keywords each sends,
// the changed place of a file read back, and the refusals that change
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "ClientTestSupport.h"
#include "Nimbet/NimbetClient/CQZCSessionFactory.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSClock.h"

namespace {

using Pairs = std::vector<std::string>;

class ClientFileMeta : public ClientRoad {
protected:
    void SetUp() override {
        ClientRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CreateProviderSession(m_pSession);
        if (HasFatalFailure())
            return;
        SQZGLogonFromCredFileParms logon;
        logon.bDisconnect = true;
        logon.bChangePassword = false;
        SQZGLogonInfo info;
        ASSERT_EQ(m_pSession->LogonFromCredFile(logon, info), 0) << TopCode();
    }
    void TearDown() override {
        if (m_pSession != nullptr)
            EndSession(m_pSession, true);
        ClientRoad::TearDown();
    }
    std::vector<TestVaultLogLine> Requests() { return m_pVault->Log("request"); }
    static Pairs Keywords(TestVaultLogLine const& line) {
        Pairs pairs;
        for (TestVaultKeyword const& keyword : line.keywords)
            pairs.push_back(keyword.name + "=" + keyword.value);
        return pairs;
    }
    static SQZGFileMoveParms Move(char const* folder, char const* name, char const* newFolder,
                                  char const* newName) {
        SQZGFileMoveParms parms;
        parms.SafeName = "S1";
        parms.Folder = folder;
        parms.FileName = name;
        parms.NewFolder = newFolder;
        parms.NewFileName = newName;
        return parms;
    }
    // `expected` when the Vault's failure on the error stack has that code
    // (by default that of a file the Safe does not hold), else the newest
    // code.
    static std::string VaultCode(char const* expected = "OWBTS053E") {
        long const code = CQZGMessages::GetCode(MuscleString(expected));
        if (g_ThreadError.GetRef().GetErrorFromLevel("OWB") == code)
            return expected;
        return TopCode();
    }
    std::size_t Moves() {
        std::size_t count = 0;
        for (TestVaultLogLine const& line : Requests())
            count += line.Get("service") == "MoveFileInSafeServ" ? 1 : 0;
        return count;
    }
    // The password of the object at folder\name, or the failure's code.
    std::string PasswordAt(char const* folder, char const* name) {
        SQZGGetPasswordObjectParms read;
        read.SafeName = "S1";
        read.Folder = folder;
        read.FileName = name;
        SQZGPasswordObject object;
        if (m_pSession->GetPasswordObject(read, object) != 0)
            return VaultCode();
        return object.Password.Cstr();
    }

    CQZCSession* m_pSession = nullptr;
};

TEST_F(ClientFileMeta, AMovedFileIsFoundAndFetchedAtItsNewPlaceOnly) {
    SQZGFileMoveParms parms = Move("Root", "o1", "Root\\Sub", "m1");
    parms.ForceIfILock = true;
    SQZGFile moved;
    ASSERT_EQ(m_pSession->FileMove(parms, moved), 0) << TopCode();
    EXPECT_EQ(Keywords(Requests().back()),
              (Pairs{"ServiceName=MoveFileInSafeServ", "SafeName=S1", "Source=Root\\o1",
                     "Destination=Root\\Sub\\m1", "FORCEIFILOCK=Y"}));
    EXPECT_STREQ(moved.FileName.Cstr(), "m1");
    EXPECT_STREQ(moved.SafeName.Cstr(), "S1");
    EXPECT_STREQ(moved.Path.Cstr(), "Root\\Sub");

    EXPECT_EQ(PasswordAt("Root\\Sub", "m1"), "S3cr3t");
    EXPECT_EQ(PasswordAt("Root", "o1"), "OWBTS053E");

    SQZGFindFilesParms find;
    find.SafeName = "S1";
    find.Folder = "Root";
    find.Recursive = true;
    find.ObjectType = -1;
    SQZGFilesListEX files;
    ASSERT_EQ(m_pSession->FindFilesEx(find, files), 0) << TopCode();
    ASSERT_EQ(files.FileEXs.size(), 1u);
    EXPECT_STREQ(files.FileEXs[0]->File.FileName.Cstr(), "m1");

    // Renamed back inside its folder, then moved home: the same object.
    SQZGFileMoveParms rename = Move("Root\\Sub", "m1", "Root\\Sub", "m2");
    ASSERT_EQ(m_pSession->FileMove(rename, moved), 0) << TopCode();
    SQZGFileMoveParms home = Move("Root\\Sub", "m2", "Root", "o1");
    ASSERT_EQ(m_pSession->FileMove(home, moved), 0) << TopCode();
    EXPECT_EQ(PasswordAt("Root", "o1"), "S3cr3t");
    EXPECT_EQ(PasswordAt("Root\\Sub", "m2"), "OWBTS053E");
}

TEST_F(ClientFileMeta, ARefusedMoveChangesNothingAndTheNextOneGoes) {
    struct Case {
        char const* what;
        SQZGFileMoveParms parms;
        char const* code;  // the failure's Vault code, else its newest
        bool sent;
    };
    Case const cases[] = {
        {"a file the Safe does not hold", Move("Root", "nothing", "Root", "n2"), "OWBTS053E", true},
        {"a dot in the Safe name",
         [] {
             SQZGFileMoveParms p = Move("Root", "o1", "Root", "o2");
             p.SafeName = "S.1";
             return p;
         }(),
         "QZSVL014E", false},
        {"no destination name", Move("Root", "o1", "Root", ""), "QZSVL005E", false},
        {"a destination name ending in a dot", Move("Root", "o1", "Root", "o2."), "QZSVL008E",
         false},
        {"an over-long destination name", Move("Root", "o1", "Root", std::string(300, 'n').c_str()),
         "QZSVL007E", false},
    };
    for (Case const& c : cases) {
        std::size_t const before = Moves();
        SQZGFileMoveParms parms = c.parms;
        SQZGFile moved;
        EXPECT_LT(m_pSession->FileMove(parms, moved), 0) << c.what;
        EXPECT_EQ(VaultCode(c.code), c.code) << c.what;
        EXPECT_EQ(Moves(), before + (c.sent ? 1 : 0)) << c.what;
        EXPECT_EQ(PasswordAt("Root", "o1"), "S3cr3t") << c.what;
    }
    SQZGFileMoveParms parms = Move("Root", "o1", "Root", "o2");
    SQZGFile moved;
    EXPECT_EQ(m_pSession->FileMove(parms, moved), 0) << TopCode();
    EXPECT_EQ(PasswordAt("Root", "o2"), "S3cr3t");
}

// Each one-file change in turn on o1: the request it sends, in keyword
// order, and the file's state in the answer; a deleted file is gone until
// its undelete.
TEST_F(ClientFileMeta, EachFileChangeSendsItsRequestAndAnswersTheFile) {
    using Run = std::int64_t (*)(CQZCSession&, SQZGFile&);
    struct Case {
        char const* what;
        Run run;
        Pairs keywords;
        char const* lockedBy;
        char const* deletedBy;
        char const* password;  // what a read of o1 gives afterwards
    };
    Case const cases[] = {
        {"lock",
         [](CQZCSession& s, SQZGFile& f) {
             SQZGFileLockParms p;
             p.SafeName = "S1";
             p.Folder = "Root";
             p.FileName = "o1";
             p.SmbLockOptions = 3;
             return s.FileLock(p, f);
         },
         {"ServiceName=LockFileServ", "SafeName=S1", "FileName=Root\\o1",
          "UserName=", "GwLockType=1", "SmbLockOptions=3", "SmbLockBehalfOnGw=N"},
         "Prov1",
         "",
         "S3cr3t"},
        {"unlock",
         [](CQZCSession& s, SQZGFile& f) {
             SQZGFileUnlockParms p;
             p.SafeName = "S1";
             p.FileName = "o1";
             p.Explicit = true;
             return s.FileUnlock(p, f);
         },
         {"ServiceName=UnLockFileServ", "SafeName=S1", "FileName=Root\\o1", "Explicit=Y",
          "GwLockType=1", "SmbLockOptions=0", "SmbLockBehalfOnGw=N"},
         "",
         "",
         "S3cr3t"},
        {"access mark",
         [](CQZCSession& s, SQZGFile&) {
             SQZGFileResetAccessMarkParms p;
             p.SafeName = "S1";
             p.Folder = "Root";
             p.FileName = "o1";
             SQZGSessionTransactionGenericResult none;
             return s.FileResetAccessMark(p, none);
         },
         {"ServiceName=ResetFileFlags", "SafeName=S1", "FileName=Root\\o1", "FileTable="},
         nullptr,
         nullptr,
         "S3cr3t"},
        {"CIFS attributes",
         [](CQZCSession& s, SQZGFile& f) {
             SQZGFileSetCIFSAttributesParms p;
             p.SafeName = "S1";
             p.Folder = "Root";
             p.FileName = "o1";
             p.CIFSFileAttributes = 0x21;
             return s.FileSetCIFSAttributes(p, f);
         },
         {"ServiceName=SetCIFSFileAttributesServ", "SafeName=S1", "FileName=Root\\o1",
          "CIFSFileAttributes=33"},
         "",
         "",
         "S3cr3t"},
        {"byte-range lock",
         [](CQZCSession& s, SQZGFile& f) {
             SQZGFileByteLevelLockParms p;
             p.SafeName = "S1";
             p.Folder = "Root";
             p.FileName = "o1";
             p.UserName = "Prov1";
             p.LockBeginOffset = 10;
             p.LockEndOffset = 20;
             return s.FileByteLevelLock(p, f);
         },
         {"ServiceName=ByteLevelLockServ", "SafeName=S1", "FileName=Root\\o1", "UserName=Prov1",
          "LockBeginOffest=10", "LockEndOffest=20"},
         "",
         "",
         "S3cr3t"},
        {"delete",
         [](CQZCSession& s, SQZGFile& f) {
             SQZGFileDeleteParms p;
             p.SafeName = "S1";
             p.Folder = "Root";
             p.FileName = "o1";
             return s.FileDelete(p, f);
         },
         {"ServiceName=DelFile", "SafeName=S1", "FileName=Root\\o1", "FORCEIFILOCK=N"},
         "",
         "Prov1",
         "OWBTS053E"},
        {"undelete",
         [](CQZCSession& s, SQZGFile& f) {
             SQZGFileUndeleteParms p;
             p.SafeName = "S1";
             p.Folder = "Root";
             p.FileName = "o1";
             return s.FileUndelete(p, f);
         },
         {"ServiceName=UndeleteFileServ", "SafeName=S1", "FileName=Root\\o1"},
         "",
         "",
         "S3cr3t"},
    };
    for (Case const& c : cases) {
        SQZGFile file;
        ASSERT_EQ(c.run(*m_pSession, file), 0) << c.what << ": " << TopCode();
        EXPECT_EQ(Keywords(Requests().back()), c.keywords) << c.what;
        if (c.lockedBy != nullptr) {
            EXPECT_STREQ(file.FileName.Cstr(), "o1") << c.what;
            EXPECT_STREQ(file.Path.Cstr(), "Root") << c.what;
            EXPECT_STREQ(file.LockedBy.Cstr(), c.lockedBy) << c.what;
            EXPECT_STREQ(file.DeletedBy.Cstr(), c.deletedBy) << c.what;
        }
        EXPECT_EQ(PasswordAt("Root", "o1"), c.password) << c.what;
    }
}

// A file another user locked is deleted only by force; an undelete of a
// file that is there finds nothing to undelete. A failure leaves the file
// as it was.
TEST_F(ClientFileMeta, AFailedFileChangeLeavesTheFileAsItWas) {
    SQZGFileLockParms lock;
    lock.SafeName = "S1";
    lock.Folder = "Root";
    lock.FileName = "o1";
    lock.UserName = "Prov2";
    SQZGFile file;
    ASSERT_EQ(m_pSession->FileLock(lock, file), 0) << TopCode();
    EXPECT_STREQ(file.LockedBy.Cstr(), "Prov2");

    SQZGFileUndeleteParms undelete;
    undelete.SafeName = "S1";
    undelete.Folder = "Root";
    undelete.FileName = "o1";
    EXPECT_LT(m_pSession->FileUndelete(undelete, file), 0);
    EXPECT_EQ(VaultCode(), "OWBTS053E");

    SQZGFileDeleteParms remove;
    remove.SafeName = "S1";
    remove.Folder = "Root";
    remove.FileName = "o1";
    EXPECT_LT(m_pSession->FileDelete(remove, file), 0);
    EXPECT_EQ(PasswordAt("Root", "o1"), "S3cr3t");
    remove.ForceIfILock = true;
    ASSERT_EQ(m_pSession->FileDelete(remove, file), 0) << TopCode();
    EXPECT_EQ(PasswordAt("Root", "o1"), "OWBTS053E");
}

// A file that is there, one the Vault does not find (its listing's
// OWBTS055E: a "no", not a failure, both flags false) and a Safe the user
// does not see (a failure, the flags false).
TEST_F(ClientFileMeta, DoesFileExistTellsWhatTheVaultFound) {
    ASSERT_EQ(m_pVault->Control("fault Kind=Rc Service=FilesList Occurrence=2 "
                                "Text=OWBTS055E Object Root\\nothing was not found."),
              "ok");
    struct Case {
        char const* what;
        char const* safe;
        char const* name;
        bool fails;
        bool exists;
    };
    Case const cases[] = {
        {"a file that is there", "S1", "o1", false, true},
        {"a file the Vault does not find", "S1", "nothing", false, false},
        {"a Safe the user does not see", "Hidden", "o1", true, false},
    };
    for (Case const& c : cases) {
        SQZGFileDetailsParms parms;
        parms.SafeName = c.safe;
        parms.Folder = "Root";
        parms.FileName = c.name;
        SQZGFileExistResult result;
        result.bFolderExists = !c.exists;
        result.bFileExists = !c.exists;
        std::int64_t const rc = m_pSession->DoesFileExist(parms, result);
        if (c.fails) {
            EXPECT_LT(rc, 0) << c.what;
        } else {
            EXPECT_EQ(rc, 0) << c.what << ": " << TopCode();
        }
        EXPECT_EQ(result.bFileExists, c.exists) << c.what;
        EXPECT_EQ(result.bFolderExists, c.exists) << c.what;
    }
}

// The server clock of the cache test, in seconds.
std::int64_t g_ClockSeconds = 0;
std::int64_t TestClock() {
    return g_ClockSeconds * 1000000;
}

// A search kept at t for the session's 30 seconds is answered from the cache
// at t + 29 and asked of the Vault again at t + 30; the searches of another
// name never answer it.
TEST_F(ClientFileMeta, AKeptSearchIsServedUntilItsCacheTimeEnds) {
    struct ClockGuard {
        ~ClockGuard() { CQZSClock::SetSource(nullptr); }
    } restore;
    g_ClockSeconds = 1800000000;
    CQZSClock::SetSource(&TestClock);
    auto const searches = [this] {
        std::size_t count = 0;
        for (TestVaultLogLine const& line : Requests())
            count += line.Get("service") == "FindFilesServ" ? 1 : 0;
        return count;
    };
    SQZGFindFilesParms find;
    find.SafeName = "S1";
    find.Folder = "Root";
    find.ObjectType = -1;
    find.m_bCacheAnswer = true;
    find.m_bUseCachedAnswer = true;
    SQZGFilesList kept;
    ASSERT_EQ(m_pSession->FindFiles(find, kept), 0) << TopCode();
    ASSERT_EQ(searches(), 1u);
    ASSERT_EQ(kept.Files.size(), 1u);

    struct Case {
        char const* what;
        std::int64_t after;  // seconds after the store
        std::size_t searches;
    };
    Case const cases[] = {
        {"at once", 0, 1},
        {"a second before the end", 29, 1},
        {"at the end", 30, 2},
    };
    for (Case const& c : cases) {
        g_ClockSeconds = 1800000000 + c.after;
        SQZGFindFilesParms again = find;  // a copy asks nothing of the cache
        again.m_bUseCachedAnswer = true;
        SQZGFilesList found;
        ASSERT_EQ(m_pSession->FindFiles(again, found), 0) << c.what << ": " << TopCode();
        EXPECT_EQ(searches(), c.searches) << c.what;
        EXPECT_EQ(found, kept) << c.what;
    }
    g_ClockSeconds = 1800000000;
    SQZGFilesListEX other;
    ASSERT_EQ(m_pSession->FindFilesEx(find, other), 0) << TopCode();
    EXPECT_EQ(searches(), 3u);
}

// A folder change of S1: the folder, and for a rename or move its second
// path in `member`.
template <class TParms>
std::int64_t ChangeFolder(CQZCSession& session,
                          std::int64_t (CQZCSession::*change)(TParms&,
                                                              SQZGSessionTransactionGenericResult&),
                          char const* folder, CQZGVaultFileName TParms::*member = nullptr,
                          char const* second = nullptr) {
    TParms parms;
    parms.SafeName = "S1";
    parms.Folder = folder;
    if (member != nullptr)
        parms.*member = second;
    SQZGSessionTransactionGenericResult none;
    return (session.*change)(parms, none);
}

std::int64_t AddFolder(CQZCSession& session, char const* folder) {
    return ChangeFolder(session, &CQZCSession::FolderAdd, folder);
}

std::int64_t DeleteFolder(CQZCSession& session, char const* folder) {
    return ChangeFolder(session, &CQZCSession::FolderDel, folder);
}

std::int64_t RenameFolder(CQZCSession& session, char const* folder, char const* path) {
    return ChangeFolder(session, &CQZCSession::FolderRename, folder,
                        &SQZGFolderRenameParms::NewFolderName, path);
}

std::int64_t MoveFolder(CQZCSession& session, char const* folder, char const* location) {
    return ChangeFolder(session, &CQZCSession::FolderMove, folder,
                        &SQZGFolderMoveParms::NewLocation, location);
}

std::int64_t MoveFile(CQZCSession& session, char const* folder, char const* newFolder) {
    SQZGFileMoveParms parms;
    parms.SafeName = "S1";
    parms.Folder = folder;
    parms.FileName = "o1";
    parms.NewFolder = newFolder;
    parms.NewFileName = "o1";
    SQZGFile moved;
    return session.FileMove(parms, moved);
}

// Folders made, renamed, moved and deleted in turn: the request of each, the
// Vault's refusals (an existing folder, a folder that holds a file), and
// the file inside read back where its folder went.
TEST_F(ClientFileMeta, FolderChangesSendTheirRequestsAndCarryTheirFiles) {
    using Run = std::int64_t (*)(CQZCSession&);
    struct Case {
        char const* what;
        Run run;
        Pairs keywords;      // the request's, in order
        char const* code;    // the refusal's, null for success
        char const* folder;  // where o1 is read afterwards
    };
    Case const cases[] = {
        {"add",
         [](CQZCSession& s) { return AddFolder(s, "Root\\F1"); },
         {"ServiceName=AddDir", "SafeName=S1", "FolderName=Root\\F1\\"},
         nullptr,
         "Root"},
        {"add again",
         [](CQZCSession& s) { return AddFolder(s, "Root\\F1"); },
         {},
         "OWBTS046E",
         "Root"},
        {"add below a missing folder",
         [](CQZCSession& s) { return AddFolder(s, "Root\\X\\Y"); },
         {},
         "OWBTS048E",
         "Root"},
        {"file into it",
         [](CQZCSession& s) { return MoveFile(s, "Root", "Root\\F1"); },
         {},
         nullptr,
         "Root\\F1"},
        {"rename",
         [](CQZCSession& s) { return RenameFolder(s, "Root\\F1", "Root\\F2"); },
         {"ServiceName=MoveFolderInSafeServ", "SafeName=S1", "Source=Root\\F1\\",
          "Destination=Root\\F2\\", "ForceIfRequestorLock=N"},
         nullptr,
         "Root\\F2"},
        {"case-only rename",
         [](CQZCSession& s) { return RenameFolder(s, "Root\\F2", "Root\\f2"); },
         {},
         nullptr,
         "Root\\f2"},
        {"add a parent",
         [](CQZCSession& s) { return AddFolder(s, "Root\\Sub"); },
         {},
         nullptr,
         "Root\\f2"},
        {"move",
         [](CQZCSession& s) { return MoveFolder(s, "Root\\f2", "Root\\Sub"); },
         {"ServiceName=MoveFolderInSafeServ", "SafeName=S1", "Source=Root\\f2\\",
          "Destination=Root\\Sub\\f2\\", "ForceIfRequestorLock=N"},
         nullptr,
         "Root\\Sub\\f2"},
        {"move into itself",
         [](CQZCSession& s) { return MoveFolder(s, "Root\\Sub", "Root\\Sub"); },
         {},
         "OWBTS049E",
         "Root\\Sub\\f2"},
        {"delete a folder that holds the file",
         [](CQZCSession& s) { return DeleteFolder(s, "Root\\Sub"); },
         {},
         "OWBTS047E",
         "Root\\Sub\\f2"},
        {"file home",
         [](CQZCSession& s) { return MoveFile(s, "Root\\Sub\\f2", "Root"); },
         {},
         nullptr,
         "Root"},
        {"delete",
         [](CQZCSession& s) { return DeleteFolder(s, "Root\\Sub"); },
         {"ServiceName=DelDir", "SafeName=S1", "FolderName=Root\\Sub\\"},
         nullptr,
         "Root"},
        {"delete again",
         [](CQZCSession& s) { return DeleteFolder(s, "Root\\Sub"); },
         {},
         "OWBTS048E",
         "Root"},
    };
    for (Case const& c : cases) {
        std::int64_t const rc = c.run(*m_pSession);
        if (c.code == nullptr) {
            EXPECT_EQ(rc, 0) << c.what << ": " << TopCode();
        } else {
            EXPECT_LT(rc, 0) << c.what;
            EXPECT_EQ(VaultCode(c.code), c.code) << c.what;
        }
        if (!c.keywords.empty()) {
            EXPECT_EQ(Keywords(Requests().back()), c.keywords) << c.what;
        }
        EXPECT_EQ(PasswordAt(c.folder, "o1"), "S3cr3t") << c.what;
    }
}

// The listings of a folder's files and of the Safe's folders, each with the
// request it sends and the Safe and folder its entries carry; a folder
// without files lists nothing.
TEST_F(ClientFileMeta, ListingsNameTheirFilesAndFolders) {
    ASSERT_EQ(AddFolder(*m_pSession, "Root\\F1"), 0) << TopCode();
    ASSERT_EQ(AddFolder(*m_pSession, "Root\\F1\\G"), 0) << TopCode();

    SQZGFilesListParms files;
    files.SafeName = "S1";
    SQZGFilesList listed;
    ASSERT_EQ(m_pSession->FilesList(files, listed), 0) << TopCode();
    EXPECT_EQ(
        Keywords(Requests().back()),
        (Pairs{"ServiceName=FilesList", "SafeName=S1", "FileName=Root\\", "History=N", "Prefered=N",
               "SubFolders=0", "FileTable=", "ShowDeletedFolders=N", "ShowDeletedFiles=N"}));
    ASSERT_EQ(listed.Files.size(), 1u);
    EXPECT_STREQ(listed.Files[0]->FileName.Cstr(), "o1");
    EXPECT_STREQ(listed.Files[0]->SafeName.Cstr(), "S1");
    EXPECT_STREQ(listed.Files[0]->Path.Cstr(), "Root");

    SQZGFoldersListParms folders;
    folders.SafeName = "S1";
    SQZGFilesList tree;
    ASSERT_EQ(m_pSession->FoldersList(folders, tree), 0) << TopCode();
    EXPECT_EQ(Keywords(Requests().back())[2], "FileName=");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < tree.Files.size(); ++i)
        names.push_back(std::string(tree.Files[i]->Path.Cstr()) + "|" +
                        tree.Files[i]->FileName.Cstr());
    EXPECT_EQ(names, (std::vector<std::string>{"Root|F1", "Root\\F1|G"}));

    SQZGFilesListParms empty;
    empty.SafeName = "S1";
    empty.Folder = "Root\\F1\\G";
    SQZGFilesList none;
    EXPECT_EQ(m_pSession->FilesList(empty, none), 0) << TopCode();
    EXPECT_EQ(none.Files.size(), 0u);
}

// The counts of a search: the number of found files of the Safe and, for a
// category to sum, the number per value; the request asks for the counts
// and names the category with the record separator between names.
TEST_F(ClientFileMeta, AStatisticsSearchCountsFilesAndCategoryValues) {
    SQZGFindFilesParms find;
    find.SafeName = "S1";
    find.Folder = "Root";
    find.ObjectType = -1;
    find.CategoryNamesToSum = "UserName,Other";
    SQZGFindFilesStatsList stats;
    ASSERT_EQ(m_pSession->FindFilesStats(find, stats), 0) << TopCode();
    Pairs const sent = Keywords(Requests().back());
    for (char const* pair : {"FindOutputOptions=56",
                             "CategoyNamesToSum=UserName\x1E"
                             "Other"})
        EXPECT_NE(std::find(sent.begin(), sent.end(), pair), sent.end())
            << pair << " in " << ::testing::PrintToString(sent);
    ASSERT_EQ(stats.FilesStats.size(), 1u);
    EXPECT_STREQ(stats.FilesStats[0]->SafeName.Cstr(), "S1");
    EXPECT_EQ(stats.FilesStats[0]->i64FoundFilesSum, 1);
    ASSERT_EQ(stats.CategoriesStats.size(), 1u);
    EXPECT_STREQ(stats.CategoriesStats[0]->CategoryValue.Cstr(), "alice");
    EXPECT_EQ(stats.CategoriesStats[0]->i64FoundFilesSum, 1);
}

// A file moved back and forth between two folders on one session while the
// other session renames one of them back and forth in case only: both
// threads end (the marks of the two changes share folders, and a case-only
// rename names one folder twice), and the file is found where the last
// move left it.
TEST_F(ClientFileMeta, FileMovesAndFolderRenamesOnTwoThreadsEnd) {
    CQZCSession* second = nullptr;
    CreateProviderSession(second);
    ASSERT_NE(second, nullptr);
    SQZGLogonFromCredFileParms logon;
    logon.bDisconnect = true;
    logon.bChangePassword = false;
    SQZGLogonInfo info;
    ASSERT_EQ(second->LogonFromCredFile(logon, info), 0) << TopCode();
    ASSERT_EQ(AddFolder(*m_pSession, "Root\\B"), 0) << TopCode();
    ASSERT_EQ(AddFolder(*m_pSession, "Root\\a"), 0) << TopCode();
    ASSERT_EQ(MoveFile(*m_pSession, "Root", "Root\\B"), 0) << TopCode();

    constexpr int kRounds = 25;
    int moves = 0;
    int renames = 0;
    std::thread mover([&] {
        for (int i = 0; i < kRounds; ++i) {
            moves += MoveFile(*m_pSession, "Root\\B", "Root\\a") == 0 ? 1 : 0;
            moves += MoveFile(*m_pSession, "Root\\a", "Root\\B") == 0 ? 1 : 0;
        }
    });
    std::thread renamer([&] {
        for (int i = 0; i < kRounds; ++i) {
            renames += RenameFolder(*second, "Root\\a", "Root\\A") == 0 ? 1 : 0;
            renames += RenameFolder(*second, "Root\\A", "Root\\a") == 0 ? 1 : 0;
        }
    });
    mover.join();
    renamer.join();
    EndSession(second, true);
    EXPECT_EQ(moves, 2 * kRounds);
    EXPECT_EQ(renames, 2 * kRounds);
    EXPECT_EQ(PasswordAt("Root\\B", "o1"), "S3cr3t");
}

}  // namespace
