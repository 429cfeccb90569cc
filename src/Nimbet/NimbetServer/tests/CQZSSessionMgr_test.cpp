// Sessions, instances and the session manager over a started server half.

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCryptoKey.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSessionToken.h"
#include "Nimbet/NimbetGenericPrivate/CQZGTokenGen.h"
#include "Nimbet/NimbetServer/CQZSServerJobs.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultTransactionsMgr.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSClock.h"
#include "ServerSessionFixture.h"

namespace {

// The time that TestClock reports. Tests move it by hand, so an idle timeout passes without any
// waiting. It keeps its value from one test to the next, so a test that installs TestClock sets it
// first.
std::int64_t g_Now = 0;

// Reads the whole file in binary mode, so that two readings compare byte for byte. A file that
// cannot be opened gives an empty string, not an error.
std::string Slurp(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Reads g_Now at each call, so a change a test makes there takes effect at the next time the
// server half asks for.
std::int64_t TestClock() {
    return g_Now;
}

// Starts a vault and the server half for each test and hands out the session manager. Tests shape
// a session by changing m_Characters and m_InstanceCharacters before they call Create, which
// passes both on. Instance pointers obtained here are borrowed: once the instance is ended, by a
// test or by a collection, they must not be followed.
class SessionManager : public ServerSessionFixture {
protected:
    void SetUp() override {
        // The vault has to answer before the agent and the vault definition that refers to it are
        // set up. A failed ASSERT here makes the test framework skip the test body, though
        // TearDown still runs.
        ASSERT_TRUE(StartVault());
        ASSERT_EQ(StartAgent(), 0);
        ASSERT_EQ(LoadVault(WriteFile("Vault.ini", VaultIni())), 0);
    }
    void TearDown() override {
        // Removed here and not in the tests, so that a test that leaves early on a failed ASSERT
        // does not leave its clock to the next one. It comes before the base class ends the server
        // half.
        CQZSClock::SetSource(nullptr);
        ServerSessionFixture::TearDown();
    }
    // Looks the manager up at each call and keeps no reference, because a test may end the server
    // half while the fixture lives. The server half must be running, since the result is
    // dereferenced unchecked.
    CQZSSessionMgr& Sessions() { return *CQZSVaultAgentMgr::GetInstance()->GetSessionMgr(); }
    // Passes the manager's return code through, 0 for success, so that tests can also use it where
    // the creation is meant to fail.
    long Create(char const* user, CQZSSessionInstance*& instance,
                SQZGSessionFactoryResult& result) {
        return Sessions().CreateSession(MuscleString(), CQZGI18NString(I18N_ENCODING_UTF8, user),
                                        Stringic(kVaultName), m_Characters, m_InstanceCharacters,
                                        instance, result, 0);
    }
};

// Compares session keys directly, without creating sessions. The vault name and the other parts
// are equal on both sides, so only the user name can make a difference.
TEST_F(SessionManager, UserNamesNameOneSessionOnlyWhenTheyFoldToTheSameText) {
    struct Case {
        char const* first;
        char const* second;
        bool same;
    };
    // The literals are split because a hex escape swallows every hex digit after it: written in
    // one piece, the "e" after \x9F would become part of the escape. The bytes C3 9F are the sharp
    // s, which full folding turns into "ss", so both sides of that row become "strasse".
    Case const cases[] = {
        {"alice", "ALICE", true},
        {"stra\xC3\x9F"
         "e",
         "STRASSE", true},                      // full case folding
        {"caf\xC3\xA9", "cafe\xCC\x81", true},  // NFC: composed and decomposed
        {"alice",
         "al\xC2\xAD"
         "ice",
         false},  // a soft hyphen is not ignored
        {"alice",
         "al\xE2\x80\x8B"
         "ice",
         false},  // nor is a zero-width space
        {"alice", "alicf", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.second);
        CQZSSessionKey const a(CQZGI18NString(I18N_ENCODING_UTF8, c.first), Stringic(kVaultName),
                               CQZGI18NString(), 0);
        CQZSSessionKey const b(CQZGI18NString(I18N_ENCODING_UTF8, c.second), Stringic(kVaultName),
                               CQZGI18NString(), 0);
        EXPECT_EQ(a == b, c.same);
        // The ordering has to agree with equality: an ordered container knows only <, and treats
        // two keys as one when neither is less than the other. A mismatch would give one user two
        // sessions, or two users one.
        EXPECT_EQ(!(a < b) && !(b < a), c.same);
    }
}

// "alice" and "Alice" fold to the same key, so the second creation adds an instance to the first
// session. The session count therefore stays 1 until both instances have ended, while the tokens
// differ from the start.
TEST_F(SessionManager, InstancesShareTheirSessionAndTheLastEndsIt) {
    CQZSSessionInstance* first = nullptr;
    CQZSSessionInstance* second = nullptr;
    SQZGSessionFactoryResult r1;
    SQZGSessionFactoryResult r2;
    ASSERT_EQ(Create("alice", first, r1), 0);
    ASSERT_EQ(Create("Alice", second, r2), 0);
    EXPECT_EQ(first->GetSession(), second->GetSession());
    EXPECT_NE(r1.Token.GetValue(), r2.Token.GetValue());
    EXPECT_EQ(Sessions().GetSessionsCount(), 1u);
    CQZGSessionToken const token(r1.Token);
    EXPECT_EQ(Sessions().FindInstanceByToken(token), first);
    // Ends the first instance by its token and, further down, the second by its pointer, so both
    // forms of EndSessionInstance are covered.
    ASSERT_EQ(Sessions().EndSessionInstance(token), 0);
    EXPECT_EQ(Sessions().FindInstanceByToken(token), nullptr);
    EXPECT_EQ(Sessions().GetSessionsCount(), 1u);
    ASSERT_EQ(Sessions().EndSessionInstance(second), 0);
    EXPECT_EQ(Sessions().GetSessionsCount(), 0u);
    // The token outlived its instance, so this second end finds nothing. It gives a negative code
    // and QZSSM005E, the same answer that a sealed session gives to a wrong key.
    EXPECT_LT(Sessions().EndSessionInstance(token), 0);
    EXPECT_STREQ(g_ThreadError.GetRef().GetLastErrorStrCode(), "QZSSM005E");
}

// Both creations name "alice", so the busy and the idle instance share one session. That makes the
// expiry decide per instance and not only per session.
TEST_F(SessionManager, ABusyInstanceOutlivesAnIdleExpiry) {
    // Installed before the sessions are created, so that the times they record come from g_Now and
    // not from the real clock.
    CQZSClock::SetSource(&TestClock);
    g_Now = 1'000'000'000'000'000;
    // Set before Create, which hands m_Characters to the new session. The option makes the session
    // a candidate for collection once it has been idle long enough.
    m_Characters.SessionOptions |= SQZGSessionCharacters::SessionCollectWhenIdle;
    CQZSSessionInstance* busy = nullptr;
    CQZSSessionInstance* idle = nullptr;
    SQZGSessionFactoryResult r1;
    SQZGSessionFactoryResult r2;
    ASSERT_EQ(Create("alice", busy, r1), 0);
    ASSERT_EQ(Create("alice", idle, r2), 0);
    // Stamps the session with the present g_Now, so the idle time measured later is exactly the
    // step added below.
    busy->GetSession()->SetLastTransactionTime();
    // Holding the busy lock is what marks this instance as in use. It is the only difference
    // between the two instances when the collection runs.
    ASSERT_EQ(busy->Lock(), 0);
    // Adds 1801 * 1000000 = 1,801,000,000 to the clock, which takes the session past its idle
    // limit.
    g_Now += 1801LL * 1000000;
    std::vector<CQZSSessionInstance*> collected;
    // The call ends the idle instance itself: afterwards its token finds nothing, although the
    // collected list is empty.
    ASSERT_EQ(Sessions().CollectExpiredSessions(collected), 0);
    // The busy instance and its session stay; the idle one went.
    EXPECT_TRUE(collected.empty());
    EXPECT_EQ(Sessions().FindInstanceByToken(CQZGSessionToken(r1.Token)), busy);
    EXPECT_EQ(Sessions().FindInstanceByToken(CQZGSessionToken(r2.Token)), nullptr);
    EXPECT_EQ(busy->GetSession()->GetInstancesCount(), 1);
    // Gives back the lock taken before the expiry, so that the instance is idle again when it is
    // ended.
    busy->Unlock();
    ASSERT_EQ(Sessions().EndSessionInstance(busy), 0);
}

// The lock is not recursive and does not wait: a second Lock, even from the same thread, returns
// at once with a negative code and QZSSI001E. The refused call holds nothing, so a single Unlock
// frees the instance for the next Lock.
TEST_F(SessionManager, BusyLockIsTakenByOneCallerAtATime) {
    CQZSSessionInstance* instance = nullptr;
    SQZGSessionFactoryResult result;
    ASSERT_EQ(Create("alice", instance, result), 0);
    ASSERT_EQ(instance->Lock(), 0);
    EXPECT_LT(instance->Lock(), 0);
    EXPECT_STREQ(g_ThreadError.GetRef().GetLastErrorStrCode(), "QZSSI001E");
    instance->Unlock();
    EXPECT_EQ(instance->Lock(), 0);
    instance->Unlock();
    ASSERT_EQ(Sessions().EndSessionInstance(instance), 0);
}

// The list holds keys, not pointers, and is a snapshot: a session may end between the listing and
// the job. The job has to pass over such a key and go on with the rest.
TEST_F(SessionManager, AJobVisitsEverySessionEvenWhenOneIsGone) {
    CQZSSessionInstance* a = nullptr;
    CQZSSessionInstance* b = nullptr;
    SQZGSessionFactoryResult r1;
    SQZGSessionFactoryResult r2;
    ASSERT_EQ(Create("alice", a, r1), 0);
    ASSERT_EQ(Create("bob", b, r2), 0);
    std::vector<CQZSSessionKey> list;
    ASSERT_EQ(Sessions().GetAllSessionsList(list), 0);
    ASSERT_EQ(list.size(), 2u);
    // One listed session ends before the job reaches it.
    ASSERT_EQ(Sessions().EndSessionInstance(a), 0);
    // The job's lambda captures nothing, so it counts through a static variable. The separate
    // reset matters because a static is initialized only once, and the test may be repeated in the
    // same process.
    static int visits = 0;
    visits = 0;
    // The result is 0 although one key no longer has a session: a session that is gone does not
    // count as a failure of the job.
    EXPECT_EQ(Sessions().RunJobOnSessions(nullptr, list,
                                          [](CQZSSessionInstance*&) -> long {
                                              ++visits;
                                              return 0;
                                          }),
              0);
    // Two keys were listed, alice's session has ended, and bob's has one instance, which leaves
    // one visit.
    EXPECT_EQ(visits, 1);
    EXPECT_EQ(Sessions().GetSessionsCount(), 1u);
    ASSERT_EQ(Sessions().EndSessionInstance(b), 0);
}

// Covers the session that the factory makes from a credential file: its user, kind and options,
// and the instance options passed on from the fixture.
TEST_F(SessionManager, SharedSessionOfACredentialFileComesFromTheFactory) {
    m_CredFile = WriteCredFile();
    ASSERT_EQ(CreateSession(m_CredFile), 0) << g_ThreadError.GetRef().GetAllErrors().Cstr();
    EXPECT_EQ(std::string(m_Session.UserIdentifier.GetUTF8()), "alice");
    ASSERT_NE(Manager().GetSessionInstance(), nullptr);
    EXPECT_EQ(Manager().GetSession()->GetSessionKind(), 2);
    // 0x40 is the option that seals a session. The low byte of 0xA228 is 0x28, where that bit is
    // already clear, so the mask leaves 0xA228; it spells out that a shared session is not a
    // sealed one.
    EXPECT_EQ(Manager().GetSession()->GetSessionOptions(), 0xA228u & ~0x40u);
    SQZGSessionParms none;
    SQZGSessionInstanceCharactersResult characters;
    ASSERT_EQ(Manager().GetSessionInstanceCharacters(none, characters), 0);
    EXPECT_EQ(characters.SessionInstanceCharacters.SessionInstanceOptions,
              m_InstanceCharacters.SessionInstanceOptions);
    // Reading the user name never rewrites the file.
    std::string const before = Slurp(m_CredFile);
    CQZGI18NString user;
    ASSERT_EQ(CQZSVaultTransactionsMgr::GetUserNameFromCredFile(
                  CQZGUnixFSFileName(m_CredFile.c_str()), user),
              0);
    EXPECT_EQ(Slurp(m_CredFile), before);
    EXPECT_FALSE(std::filesystem::exists(m_CredFile + ".old"));
}

// Makes the kernel refuse the calling thread (EMFILE, as at the open files
// limit) every open of a file for reading with close-on-exec alone, as a
// stream opens a file it reads ("re"); the credential file's lock, opened
// without it, is still given.
bool RefuseCloseOnExecReadsOnThisThread() {
    // The jump offsets count the instructions to skip. If the call is not openat, the first jump
    // skips three and lands on the final ALLOW. If it is, the flags in args[2] are loaded; an
    // exact match falls through to the EMFILE answer, and any other value skips one, again to
    // ALLOW. Adding or removing an instruction means recounting both offsets.
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, O_RDONLY | O_CLOEXEC, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EMFILE),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The program only points into the vector, which must therefore live until prctl returns. The
    // kernel takes its own copy, so the vector may go after that.
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    // The order matters: without no_new_privs the kernel refuses a filter from an unprivileged
    // thread. Neither setting can be taken back, so the caller has to be a thread that ends soon.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A good credential file that the process could not open (out of
// descriptors) is said to be so, not an invalid credential file
// (QZSTM029E), which sends its administrator to look at a file that is fine.
TEST_F(SessionManager, AGoodCredentialFileThatCannotBeOpenedIsNotCalledInvalid) {
    // Written before the filter exists, on the main thread, so that the file is complete and only
    // its reading is refused.
    m_CredFile = WriteCredFile();
    long rc = 0;
    std::string errors;
    // Runs on a thread of its own because the filter stays for the life of the thread that
    // installs it. The join comes before rc and errors are read, which also keeps the captured
    // references valid.
    std::thread([&] {
        // An ASSERT leaves only the lambda. rc then stays 0, and the check after the join fails as
        // well, so a kernel that refuses the filter does not look like a pass.
        ASSERT_TRUE(RefuseCloseOnExecReadsOnThisThread());
        CQZGI18NString user;
        rc = CQZSVaultTransactionsMgr::GetUserNameFromCredFile(
            CQZGUnixFSFileName(m_CredFile.c_str()), user);
        // The text is copied out on the thread that made the call, before that thread ends, and
        // checked on the main thread.
        errors = g_ThreadError.GetRef().GetAllErrors().Cstr();
        g_ThreadError.GetRef().ClearError();
    }).join();
    EXPECT_NE(0, rc);
    EXPECT_EQ(std::string::npos, errors.find("QZSTM029E")) << errors;
    EXPECT_NE(std::string::npos,
              errors.find("Parms file [" + m_CredFile + "] open failed (Too many open files)"))
        << errors;
    // The same file is read again on the main thread, which has no filter. Success shows that the
    // file was good all along and that the error came from the refused open.
    CQZGI18NString user;
    EXPECT_EQ(0, CQZSVaultTransactionsMgr::GetUserNameFromCredFile(
                     CQZGUnixFSFileName(m_CredFile.c_str()), user));
}

// A session that seals its state (option 0x40) gives its key to the logon's
// caller only; attaching to it takes that key. Another key, the default key
// of a token or none get the answer of an unknown token, for the instance
// itself and for a new instance alike.
TEST_F(SessionManager, ASealedSessionIsAttachedOnlyWithTheKeyOfItsLogon) {
    // Asks the factory for the session directly, with the sealing option added to the request's
    // own copy of the characteristics. The fixture's m_Characters stays as it was.
    SQZGCreateSessionFromFileParms create;
    create.VaultName = kVaultName;
    create.CredFileName = CQZGUnixFSFileName(WriteCredFile().c_str());
    create.bUseSessionCharacters = true;
    create.SessionCharacters = m_Characters;
    create.SessionCharacters.SessionOptions |= SQZGSessionCharacters::SessionCallerManaged;
    create.SessionInstanceCharacters = m_InstanceCharacters;
    SQZGSessionFactoryResult created;
    ASSERT_EQ(CQZSVaultAgentMgr::GetInstance()->GetVaultTransactionsMgr()->CreateSessionFromFile(
                  create, created),
              0)
        << g_ThreadError.GetRef().GetAllErrors().Cstr();
    SQZGLogonInfo info;
    {
        // The manager that logs on lives only in this block. The session survives it and is
        // reached later through its token, which is what makes attaching worth testing.
        CQZSSessionTransactionsMgr manager{CQZGSessionToken(created.Token)};
        SQZGLogonFromCredFileParms parms;
        ASSERT_EQ(manager.LogonFromCredFile(parms, info), 0)
            << g_ThreadError.GetRef().GetAllErrors().Cstr();
    }
    // Without a key here the rows below would prove nothing, so the test stops.
    ASSERT_NE(info.SessionKeyKey.Length(), 0u);
    CQZGDestructableBuffer right;
    // The logon returns the key as hex text, while a token carries its bytes.
    ASSERT_EQ(right.HexDeserialize(info.SessionKeyKey, 0), 0);
    CQZGDestructableBuffer wrong(right);
    // Flips the lowest bit of the middle byte; in a key of 32 bytes that would be byte 16. An
    // exclusive or changes the byte whatever its value, so this key differs from the right one by
    // exactly one bit.
    static_cast<unsigned char*>(wrong)[wrong.GetSize() / 2] ^= 0x01;
    CQZGDestructableBuffer const defaultKey(CQZGCryptoKey::kDefaultSize);

    struct Row {
        char const* name;
        CQZGDestructableBuffer const* key;  // null: the token carries none
        bool attaches;
    };
    Row const rows[] = {
        {"the key of the logon", &right, true},
        {"one bit changed", &wrong, false},
        {"the default key", &defaultKey, false},
        {"no key", nullptr, false},
    };
    for (Row const& row : rows) {
        // The four rows run once for the instance itself and once for a new instance, which makes
        // eight attaches, two of them successful.
        for (bool const same : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (same ? ", the instance" : ", a new instance"));
            CQZGSessionToken token(created.Token, row.key);
            // Clears the key explicitly, so that this row does not depend on what the constructor
            // makes of a null pointer.
            if (row.key == nullptr)
                token.SetKey(nullptr);
            // The error state carries over between rows. Clearing it makes sure that a code found
            // below comes from this attach.
            g_ThreadError.GetRef().ClearError();
            CQZSSessionInstance* attached = nullptr;
            SQZGSessionFactoryResult result;
            long const rc = Sessions().AttachSessionInstance(same, token, m_InstanceCharacters,
                                                             attached, result);
            // A refusal looks just like an unknown token, so the caller cannot learn from it that
            // the session exists. No instance may be handed out either.
            if (!row.attaches) {
                EXPECT_LT(rc, 0);
                EXPECT_STREQ(g_ThreadError.GetRef().GetLastErrorStrCode(), "QZSSM005E");
                EXPECT_EQ(attached, nullptr);
                continue;
            }
            ASSERT_EQ(rc, 0) << g_ThreadError.GetRef().GetAllErrors().Cstr();
            ASSERT_NE(attached, nullptr);
            EXPECT_EQ(
                attached->GetSession(),
                Sessions().FindInstanceByToken(CQZGSessionToken(created.Token))->GetSession());
            // Only a new instance is ended here. In the other case attached is the original
            // instance, which the remaining rows still need; it ends after the loop.
            if (!same) {
                ASSERT_EQ(Sessions().EndSessionInstance(attached), 0);
            }
        }
    }
    ASSERT_EQ(Sessions().EndSessionInstance(CQZGSessionToken(created.Token)), 0);
}

// A new instance of an existing session takes over the source instance's
// characteristics, whatever the attaching caller brings: the daemon's master
// sessions open Safes automatically (0x7D) while an attach asks with the
// defaults (0x5D). Attaching to the very instance hands it back unchanged.
TEST_F(SessionManager, AnAttachedInstanceTakesTheSourcesCharacteristics) {
    CQZSSessionInstance* source = nullptr;
    SQZGSessionFactoryResult created;
    // 0x7D and the default 0x5D differ in the single bit 0x20, so the options alone tell whose
    // characteristics an instance received. They are set before Create, which gives them to the
    // source.
    m_InstanceCharacters.SessionInstanceOptions = 0x7D;
    m_InstanceCharacters.MaxServiceDuration = 4000;
    ASSERT_EQ(Create("alice", source, created), 0);
    SQZGSessionInstanceCharacters caller;
    // Guards the premise of the test: if the defaults became 0x7D, the checks below would pass
    // whichever side was copied.
    ASSERT_EQ(caller.SessionInstanceOptions, 0x5Du);
    for (bool const same : {false, true}) {
        SCOPED_TRACE(same ? "the instance itself" : "a new instance");
        CQZSSessionInstance* attached = nullptr;
        SQZGSessionFactoryResult result;
        ASSERT_EQ(Sessions().AttachSessionInstance(same, CQZGSessionToken(created.Token), caller,
                                                   attached, result),
                  0)
            << g_ThreadError.GetRef().GetAllErrors().Cstr();
        ASSERT_NE(attached, nullptr);
        EXPECT_EQ(attached == source, same);
        EXPECT_EQ(attached->GetSessionInstanceCharacters().SessionInstanceOptions, 0x7Du);
        EXPECT_EQ(attached->GetSessionInstanceCharacters().MaxServiceDuration, 4000);
        // A new instance is ended at once. When the attach returned the source itself it must be
        // left alone, because the end of the test still uses it.
        if (!same) {
            ASSERT_EQ(Sessions().EndSessionInstance(attached), 0);
        }
    }
    ASSERT_EQ(Sessions().EndSessionInstance(source), 0);
}

// The token GetSessionToken hands out names an instance of its own: ending
// it leaves the caller's instance, which the caller's manager goes on using.
TEST_F(SessionManager, ATokenHandedOutByGetSessionTokenEndsApartFromTheCallersInstance) {
    // Values other than the defaults, so that finding them on the handed-out instance shows they
    // were copied from the caller's.
    m_InstanceCharacters.SessionInstanceOptions = 0x7D;
    m_InstanceCharacters.MaxServiceDuration = 4000;
    CQZSSessionInstance* own = nullptr;
    SQZGSessionFactoryResult created;
    ASSERT_EQ(Create("alice", own, created), 0);
    // The manager is built from the token of own and works on that instance, so it would notice if
    // ending the handed-out token took the wrong one.
    CQZSSessionTransactionsMgr manager{CQZGSessionToken(created.Token)};
    SQZGSessionParms none;
    SQZGSessionFactoryResult handed;
    ASSERT_EQ(manager.GetSessionToken(none, handed), 0)
        << g_ThreadError.GetRef().GetAllErrors().Cstr();
    EXPECT_NE(handed.Token.GetValue(), created.Token.GetValue());
    CQZSSessionInstance* other = Sessions().FindInstanceByToken(CQZGSessionToken(handed.Token));
    ASSERT_NE(other, nullptr);
    // Another instance, but in the same session: the token lets its holder use the session without
    // holding the caller's instance.
    EXPECT_NE(other, own);
    EXPECT_EQ(other->GetSession(), own->GetSession());
    EXPECT_EQ(other->GetSessionInstanceCharacters().SessionInstanceOptions, 0x7Du);
    EXPECT_EQ(other->GetSessionInstanceCharacters().MaxServiceDuration, 4000);

    ASSERT_EQ(Sessions().EndSessionInstance(CQZGSessionToken(handed.Token)), 0);
    // After the other token has ended, the original one must still lead to the same instance, and
    // the manager built before must still answer.
    ASSERT_EQ(Sessions().FindInstanceByToken(CQZGSessionToken(created.Token)), own);
    SQZGSessionInstanceCharactersResult characters;
    EXPECT_EQ(manager.GetSessionInstanceCharacters(none, characters), 0);
    EXPECT_EQ(characters.SessionInstanceCharacters.SessionInstanceOptions, 0x7Du);
    // The two instances shared one session, so ending one of them leaves the count at 1.
    EXPECT_EQ(Sessions().GetSessionsCount(), 1u);
    ASSERT_EQ(Sessions().EndSessionInstance(own), 0);
}

// The end of the server half deletes the instances still there, between
// its trace lines.
TEST_F(SessionManager, TheServersEndEndsTheInstancesLeftBetweenItsTraceLines) {
    CQZSSessionInstance* left = nullptr;
    SQZGSessionFactoryResult created;
    ASSERT_EQ(Create("alice", left, created), 0);
    // The counter is static, so it can still be read after the server half has ended. The pointer
    // left cannot be followed any more by then, which is why the test goes by the count and the
    // log.
    long const before = CQZSSessionInstance::GetCounter();
    // Nothing has ended the instance before this point, so the drop of one in the counter is the
    // work of EndAgent.
    ASSERT_EQ(EndAgent(), 0);
    EXPECT_EQ(CQZSSessionInstance::GetCounter(), before - 1);
    std::string const log = Slurp(LogPath("Nimbet.Debug.log"));
    // Each search starts where the previous line was found, so a line that is present but too
    // early counts as missing. The separate count makes sure that each line was written just once.
    std::size_t at = 0;
    for (char const* line :
         {"Session Manager is ending...", "Ending Session Instances...",
          "Session Instances ended successfully.", "Session Manager was ended."}) {
        SCOPED_TRACE(line);
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << "missing, or out of order";
        EXPECT_EQ(LogLines(line, "Nimbet.Debug.log").size(), 1u);
    }
}

// Child instances of "bob" (and "carol") under the shared session of a
// credential file (m_Session, made through the factory by Share).
class ChildInstances : public SessionManager {
protected:
    // Makes the shared session and remembers its instance. To be called again after that session
    // has ended, as the idle expiry test does for each case, because m_pShared then points to an
    // instance that is gone.
    void Share() {
        ASSERT_EQ(CreateSession(WriteCredFile()), 0)
            << g_ThreadError.GetRef().GetAllErrors().Cstr();
        m_pShared = Find(m_Session.Token);
        ASSERT_NE(m_pShared, nullptr);
    }
    // Reports a failed creation with EXPECT, since ASSERT cannot be used in a function that
    // returns a value. Callers therefore check the returned pointer before they use it.
    CQZSSessionInstance* Child(char const* user, SQZGSessionFactoryResult& made) {
        EXPECT_EQ(CreateChildSession(user, made), 0)
            << g_ThreadError.GetRef().GetAllErrors().Cstr();
        return Find(made.Token);
    }
    CQZSSessionInstance* Find(CQZGToken const& token) {
        return Sessions().FindInstanceByToken(CQZGSessionToken(token));
    }
    // Options can only be set together with the other characteristics, so this takes a copy, adds
    // the bits and writes the whole back. Bits that were set before stay set.
    static void AddOptions(CQZSSession* session, std::uint64_t options) {
        SQZGSessionCharacters characters = session->GetCharacteristics();
        characters.SessionOptions |= options;
        session->SetCharacteristics(characters);
    }

    // Borrowed from the session manager, never deleted here.
    CQZSSessionInstance* m_pShared = nullptr;
};

TEST_F(ChildInstances, ChildrenCreatedAndEndedLeaveNoInstanceBehind) {
    Share();
    // Counted after Share, so the shared instance is part of the baseline and the difference shows
    // only what the children add.
    long const before = CQZSSessionInstance::GetCounter();
    std::vector<SQZGSessionFactoryResult> made(4);
    char const* const users[] = {"bob", "bob", "carol", "bob"};
    for (std::size_t i = 0; i < made.size(); ++i) {
        CQZSSessionInstance* child = Child(users[i], made[i]);
        ASSERT_NE(child, nullptr);
        ASSERT_NE(child->GetParentInstance(), nullptr);
        // A child does not point to the shared instance itself but to a copy made for it in the
        // same session. The copy can then end with the child without touching m_pShared.
        EXPECT_NE(child->GetParentInstance(), m_pShared);
        EXPECT_EQ(child->GetParentInstance()->GetSession(), m_pShared->GetSession());
    }
    // Four children with one parent copy each make eight instances. They are spread over three
    // sessions: the shared one, one for the three children of "bob", and one for "carol".
    EXPECT_EQ(CQZSSessionInstance::GetCounter(), before + 8) << "each child and its parent copy";
    EXPECT_EQ(Sessions().GetSessionsCount(), 3u);
    // Ends the children by token through the transactions manager, the way a request would, and
    // not directly through the session manager.
    for (SQZGSessionFactoryResult const& child : made) {
        SQZGExistingSession end;
        end.SessionToken = CQZGSessionToken(child.Token);
        SQZGSessionFactoryResult ended;
        ASSERT_EQ(
            CQZSVaultAgentMgr::GetInstance()->GetVaultTransactionsMgr()->EndSession(end, ended), 0);
    }
    EXPECT_EQ(CQZSSessionInstance::GetCounter(), before);
    EXPECT_EQ(Find(m_Session.Token), m_pShared);
    // The four parent copies lived in the shared session. A count of 1 shows that they went with
    // their children and that only m_pShared is left.
    EXPECT_EQ(m_pShared->GetSession()->GetInstancesCount(), 1);
    EXPECT_EQ(Sessions().GetSessionsCount(), 1u);
}

// A duplicate of a child instance, made by an attach or for GetSessionToken,
// has a parent copy of its own, which goes with it and leaves the child's.
TEST_F(ChildInstances, ADuplicateOfAChildHasAParentCopyOfItsOwn) {
    Share();
    SQZGSessionFactoryResult made;
    CQZSSessionInstance* child = Child("bob", made);
    ASSERT_NE(child, nullptr);
    CQZSSessionInstance* const parent = child->GetParentInstance();
    ASSERT_NE(parent, nullptr);
    // The baseline already holds three instances: the shared one, the child and the child's parent
    // copy.
    long const before = CQZSSessionInstance::GetCounter();
    struct Way {
        char const* name;
        // A std::function, because both ways capture the child's token and have to fit the same
        // table.
        std::function<long(SQZGSessionFactoryResult&)> duplicate;
    };
    Way const ways[] = {
        {"an attach",
         [&](SQZGSessionFactoryResult& result) {
             // The pointer is not used: the duplicate is looked up by the token in the result, so
             // that both ways are checked alike.
             CQZSSessionInstance* ignored = nullptr;
             return Sessions().AttachSessionInstance(false, CQZGSessionToken(made.Token),
                                                     m_InstanceCharacters, ignored, result);
         }},
        {"GetSessionToken",
         [&](SQZGSessionFactoryResult& result) {
             // This manager is gone when the lambda returns, so the duplicate must not depend on
             // it.
             CQZSSessionTransactionsMgr manager{CQZGSessionToken(made.Token)};
             SQZGSessionParms none;
             return static_cast<long>(manager.GetSessionToken(none, result));
         }},
    };
    for (Way const& way : ways) {
        SCOPED_TRACE(way.name);
        SQZGSessionFactoryResult result;
        ASSERT_EQ(way.duplicate(result), 0) << g_ThreadError.GetRef().GetAllErrors().Cstr();
        CQZSSessionInstance* duplicate = Find(result.Token);
        ASSERT_NE(duplicate, nullptr);
        EXPECT_NE(duplicate, child);
        EXPECT_EQ(duplicate->GetSession(), child->GetSession());
        ASSERT_NE(duplicate->GetParentInstance(), nullptr);
        EXPECT_NE(duplicate->GetParentInstance(), parent);
        EXPECT_EQ(duplicate->GetParentInstance()->GetSession(), m_pShared->GetSession());
        // Two more: the duplicate and its own parent copy. Ending the duplicate brings the count
        // back to the baseline.
        EXPECT_EQ(CQZSSessionInstance::GetCounter(), before + 2);
        ASSERT_EQ(Sessions().EndSessionInstance(duplicate), 0);
        EXPECT_EQ(CQZSSessionInstance::GetCounter(), before);
        // Sharing one parent copy would leave the child with a pointer to a deleted instance once
        // the duplicate ended. The pointer must be unchanged, and the look-up by token must still
        // find that instance.
        EXPECT_EQ(child->GetParentInstance(), parent);
        EXPECT_EQ(Find(parent->GetToken()), parent);
    }
    ASSERT_EQ(Sessions().EndSessionInstance(child), 0);
}

// A token draw that fails fails the creation and leaves nothing behind:
// neither the new instance nor the parent copy made for it, whose own token
// may have been drawn already, and no session that only it would hold.
int g_Draws = 0;
// The number of the draw that fails, counted from 1.
int g_FailingDraw = 0;
// Counts first and compares then, so the first draw is number 1. With g_FailingDraw at 2, the
// first draw generates a token, the second returns -1 without generating one, and a third would
// generate again.
long DrawFailingOnce(CQZGTokenGen& token) {
    return ++g_Draws == g_FailingDraw ? -1 : token.Generate();
}

TEST_F(ChildInstances, AFailedTokenDrawLeavesNoInstanceBehind) {
    Share();
    SQZGSessionFactoryResult made;
    // Made before the failing draw is installed, so its own tokens are not counted. The third way
    // duplicates this child.
    CQZSSessionInstance* child = Child("bob", made);
    ASSERT_NE(child, nullptr);
    struct Way {
        char const* name;
        // The loop below lets each of these draws fail in turn, which gives 1 + 2 + 2 = 5 cases.
        // The number has to follow the code: if it is too high, the failing draw is never reached
        // and the creation succeeds.
        int draws;  // the new instance's token, after its parent copy's
        std::function<long(SQZGSessionFactoryResult&)> create;
    };
    Way const ways[] = {
        {"a session", 1,
         [&](SQZGSessionFactoryResult& result) {
             CQZSSessionInstance* instance = nullptr;
             long const rc = Create("alice", instance, result);
             // On failure the caller must not be left with a pointer to an instance that was taken
             // back.
             EXPECT_TRUE(rc == 0 || instance == nullptr);
             return rc;
         }},
        {"a child", 2,
         [&](SQZGSessionFactoryResult& result) { return CreateChildSession("carol", result); }},
        {"a duplicate of a child", 2,
         [&](SQZGSessionFactoryResult& result) {
             CQZSSessionInstance* instance = nullptr;
             long const rc = Sessions().DuplicateSessionInstance(child, instance, result);
             EXPECT_TRUE(rc == 0 || instance == nullptr);
             return rc;
         }},
    };
    for (Way const& way : ways)
        for (int failing = 1; failing <= way.draws; ++failing) {
            SCOPED_TRACE(std::string(way.name) + ", draw " + std::to_string(failing));
            long const instances = CQZSSessionInstance::GetCounter();
            std::size_t const sessions = Sessions().GetSessionsCount();
            // The count restarts for each case; otherwise the draws of earlier cases would shift
            // the one that fails.
            g_Draws = 0;
            g_FailingDraw = failing;
            CQZSSessionMgr::SetTokenDraw(&DrawFailingOnce);
            SQZGSessionFactoryResult result;
            long const rc = way.create(result);
            // Taken out right after the call, so that nothing later in the test draws a token
            // through it.
            CQZSSessionMgr::SetTokenDraw(nullptr);
            EXPECT_NE(rc, 0);
            EXPECT_EQ(Find(result.Token), nullptr);
            // Compares with the count taken just before the creation. With draw 2 failing, the
            // parent copy already has its token, so this is the case in which it could be left
            // behind.
            EXPECT_EQ(CQZSSessionInstance::GetCounter(), instances);
            EXPECT_EQ(Sessions().GetSessionsCount(), sessions);
        }
    // The child's session still holds the child alone, so the failed duplicates left nothing in it
    // either.
    EXPECT_EQ(child->GetSession()->GetInstancesCount(), 1);
    ASSERT_EQ(Sessions().EndSessionInstance(child), 0);
}

// An idle expiry drops no parent copy that a live child uses, and a child
// it drops takes its parent copy with it, in whichever order the walk meets
// the two sessions.
TEST_F(ChildInstances, AnIdleExpiryLeavesALiveChildsParentAndEndsADroppedChildsOne) {
    CQZSClock::SetSource(&TestClock);
    g_Now = 1'000'000'000'000'000;
    struct Case {
        char const* idle;
        bool sharedIdle;
        bool childIdle;
        bool childStays;
        bool sharedStays;
        std::size_t sessions;
    };
    // With only the shared session idle, its own instance goes, but the copy the child uses keeps
    // that session alive: two sessions. With only the child idle, the child and its copy go: one
    // session. With both idle nothing remains.
    Case const cases[] = {
        {"the shared session", true, false, true, false, 2},
        {"the child session", false, true, false, true, 1},
        {"both sessions", true, true, false, false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.idle);
        // Moves the clock on between the cases, so that each one starts later than the times
        // recorded in the case before.
        g_Now += 10'000LL * 1000000;
        Share();
        SQZGSessionFactoryResult made;
        CQZSSessionInstance* child = Child("bob", made);
        ASSERT_NE(child, nullptr);
        // Copied by value, because the parent copy may be deleted by the collection, and its
        // pointer could then no longer be asked for the token.
        CQZGToken const copyToken = child->GetParentInstance()->GetToken();
        long const before = CQZSSessionInstance::GetCounter();
        // The option is added after creation and to one session at a time. A session without it
        // stays, however long it has been idle.
        if (c.sharedIdle)
            AddOptions(m_pShared->GetSession(), SQZGSessionCharacters::SessionCollectWhenIdle);
        if (c.childIdle)
            AddOptions(child->GetSession(), SQZGSessionCharacters::SessionCollectWhenIdle);
        // Both sessions are stamped at the same moment and then age by the same 1,801,000,000.
        // Only the option added above decides which of them is collected.
        m_pShared->GetSession()->SetLastTransactionTime();
        child->GetSession()->SetLastTransactionTime();
        g_Now += 1801LL * 1000000;

        Sessions().SessionsGarbageCollection(nullptr);
        EXPECT_EQ(Sessions().GetSessionsCount(), c.sessions);
        EXPECT_EQ(Find(m_Session.Token) != nullptr, c.sharedStays);
        EXPECT_EQ(Find(made.Token) != nullptr, c.childStays);
        if (c.childStays) {
            // The live child's parent copy must still be known to the manager, and be the same
            // instance the child points to.
            ASSERT_EQ(Find(copyToken), child->GetParentInstance());
            EXPECT_FALSE(child->IsParentLogonCalled());
            // Of the shared instance, the child and the parent copy, only the shared instance is
            // gone.
            EXPECT_EQ(CQZSSessionInstance::GetCounter(), before - 1);
            // Ending the child also ends its parent copy, here the last instance of the shared
            // session, so both sessions disappear.
            ASSERT_EQ(Sessions().EndSessionInstance(child), 0);
        } else {
            EXPECT_EQ(Find(copyToken), nullptr);
            // Two are gone when the shared instance stays, the child and its copy; all three when
            // it does not.
            EXPECT_EQ(CQZSSessionInstance::GetCounter(), before - (c.sharedStays ? 2 : 3));
        }
        // If the session was collected, m_pShared points to a deleted instance, so it is used only
        // in the case where it stays.
        if (c.sharedStays) {
            ASSERT_EQ(Sessions().EndSessionInstance(m_pShared), 0);
        }
        // The next case calls Share again and counts sessions from zero, so nothing may carry
        // over.
        EXPECT_EQ(Sessions().GetSessionsCount(), 0u);
    }
}

// Does not build on SessionManager, whose SetUp starts the agent: these tests have to change the
// settings before the start, or need no server at all.
class PeriodicJobs : public ServerSessionFixture {};

TEST_F(PeriodicJobs, KeepAliveJobStartsAndStopsWithTheServer) {
    // The fixture's settings are read when the agent starts, so the jobs have to be allowed before
    // StartAgent.
    m_Settings.bNoBackgroundJobs = false;
    m_Settings.uiImAliveInterval = 1;
    ASSERT_EQ(StartAgent(), 0);
    EXPECT_EQ(EndAgent(), 0);
    char const* const debug = "Nimbet.Debug.log";
    // The log is read after EndAgent, when the lines about the stop have been written too. One
    // match each shows that the job was started once and stopped once.
    EXPECT_EQ(
        LogLines("Keep Alive Job was started successfully (Interval = 1 seconds).", debug).size(),
        1u);
    EXPECT_EQ(LogLines("Keep Alive Job started loop", debug).size(), 1u);
    EXPECT_EQ(LogLines("Keep Alive Job stopped execution successfully.", debug).size(), 1u);
    EXPECT_EQ(LogLines("Keep Alive Job ended successfully.", debug).size(), 1u);
}

TEST_F(PeriodicJobs, IntervalsOfZeroTakeTheirDefaults) {
    // Zero means that no interval was configured: the default is used, and a warning is left in
    // the thread's errors. A value other than zero, such as the 7 below, comes back unchanged.
    EXPECT_EQ(CQZSKeepAliveJob::GetIntervalOrDefault(0), 540u);
    EXPECT_STREQ(g_ThreadError.GetRef().GetLastErrorStrCode(), "QZSGN011W");
    EXPECT_EQ(CQZSSessionGarbageCollectorJob::GetIntervalOrDefault(0), 840u);
    EXPECT_STREQ(g_ThreadError.GetRef().GetLastErrorStrCode(), "QZSGN012W");
    EXPECT_EQ(CQZSPeriodicPasswordChangeJob::GetIntervalOrDefault(0), 86400u);
    EXPECT_EQ(CQZSKeepAliveJob::GetIntervalOrDefault(7), 7u);
    // The switch job never sleeps 0 seconds, and SetInterval(0) keeps the interval.
    CQZSDistributedVaultsSwitchVaultJob job(0);
    EXPECT_EQ(job.GetInterval(), 30u);
    job.SetInterval(0);
    EXPECT_EQ(job.GetInterval(), 30u);
    // An interval other than zero does replace the old one, so the two checks before show that it
    // was the zero that was ignored.
    job.SetInterval(1800);
    EXPECT_EQ(job.GetInterval(), 1800u);
}

}  // namespace
