// Password requests that name their application by credential file, against
// a real daemon and test Vault, sent by the raw client: the caller proves
// its claim to the file by the hash of the file as it is now, or, for a
// file bound to an OS user, by running as that user; the daemon opens only
// absolute, link-free, regular files of root's or of the caller's that no
// one else may write; the application's own session reads its password,
// changing an expired password once.

#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KeywardRawClient.h"
#include "KeywardRoadFixture.h"

namespace {

using namespace keyward_road;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr char kQuery[] = "Safe=S1;Folder=Root;Object=o1";
constexpr int kDaemonUid = 1;  // the "daemon" account of the base system

// A password request naming its application by `path`, with `hash` as its
// CredFileHash when given.
std::string CredFileRequest(std::string const& path, std::optional<std::string> const& hash) {
    std::string descriptors = "<CredFilePath>" + path + "</CredFilePath>";
    if (hash)
        descriptors += "<CredFileHash>" + *hash + "</CredFileHash>";
    return "<Element><ElementType>PasswordRequest</ElementType><RequestBase><AppDescs>" +
           descriptors + "</AppDescs><SdkType>2</SdkType><PasswordRequest><Query>" + kQuery +
           "</Query></PasswordRequest></RequestBase></Element>";
}

std::string AppIDRequest(std::string const& appId) {
    return "<Element><ElementType>PasswordRequest</ElementType><RequestBase><AppDescs><AppID>" +
           appId + "</AppID></AppDescs><SdkType>2</SdkType><PasswordRequest><Query>" + kQuery +
           "</Query></PasswordRequest></RequestBase></Element>";
}

// The file's SHA-1 as the system's own tool prints it (lower case).
std::string Sha1(std::string const& path) {
    return Shell("sha1sum " + path).out.substr(0, 40);
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The answer's elements to `element`, sent by this process or, for `uid`
// 0 or more, by a child that runs as that uid (and gid).
std::string Ask(int port, std::string const& element, int uid = -1) {
    if (uid < 0)
        return keyward_raw::Unescaped(keyward_raw::AnswerElements(
            keyward_raw::Exchange(port, keyward_raw::Message(element))));
    int out[2];
    if (::pipe(out) != 0)
        return "";
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        gid_t const gid = static_cast<gid_t>(uid);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(static_cast<uid_t>(uid), static_cast<uid_t>(uid),
                        static_cast<uid_t>(uid)) != 0)
            ::_exit(126);
        std::string const answer =
            keyward_raw::AnswerElements(keyward_raw::Exchange(port, keyward_raw::Message(element)));
        (void)!::write(out[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    return keyward_raw::Unescaped(answer);
}

// The road with App2, a Vault user named by credential file, whose file
// Mintcard writes as `app2.cred` in the road's folder (`mintOptions` added);
// `vaultAccessInterval` is the main file's, `vaultFileKeys` go into the
// Vault file.
class CredFileRoad {
public:
    explicit CredFileRoad(std::string const& mintOptions = "", std::string const& app2Keys = "",
                          int vaultAccessInterval = 600, std::string const& vaultFileKeys = "")
        : m_road(vaultAccessInterval, "", Extras(app2Keys)) {
        std::string error;
        m_ready = m_road.Prepare(&error);
        m_error = error;
        if (!m_ready)
            return;
        std::string const vaultFile = m_road.Conf() + "/Vault.ini";
        m_road.Folder().Write("conf/Vault.ini", SystemTempFolder::Read(vaultFile) + vaultFileKeys);
        ShellRun const mint = Shell(Bin("Mintcard") + " " + File() +
                                    " Password -Username App2 -Password App2Secret " + mintOptions);
        m_ready = mint.status == 0 && m_road.StartDaemon(&error);
        m_error = mint.out + error;
    }

    bool Ready() const { return m_ready; }
    std::string const& Error() const { return m_error; }
    Road& road() { return m_road; }
    std::string File() const { return m_road.Conf() + "/app2.cred"; }
    std::string Ask(std::string const& element, int uid = -1) {
        return ::Ask(m_road.Port(), element, uid);
    }
    // The Vault requests that name App2 (the daemon's own requests of its
    // start-up may still run at first: they name no application).
    size_t VaultRequests() {
        size_t count = 0;
        for (TestVaultLogLine const& line : m_road.Vault().Log())
            count += line.Event() == "request" && line.text.find("\"App2\"") != std::string::npos;
        return count;
    }

private:
    static RoadExtras Extras(std::string const& app2Keys) {
        RoadExtras extras;
        extras.apps = {
            {"App2", "<Metadata><ZEL><AuthMechanism Type=\"CredFile\"/></ZEL></Metadata>"}};
        extras.appKeys = {{"App2", app2Keys}};
        extras.debugLevels = "1,2";
        return extras;
    }

    Road m_road;
    bool m_ready = false;
    std::string m_error;
};

// The presented hash is checked against the file as it is now: the right
// one in either case passes, a wrong or empty one is refused before any
// Vault request with 087E and a console line naming the file, and no hash
// at all is the request's 007E.
TEST(KeywardCredFileRequest, TheHashOfTheFileAsItIsNowProvesTheClaim) {
    SystemCryptoLibrary crypto;
    CredFileRoad road;
    ASSERT_TRUE(road.Ready()) << road.Error();
    std::string const hash = Sha1(road.File());
    ASSERT_EQ(40u, hash.size());
    std::string wrong = hash;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    struct Case {
        char const* name;
        std::optional<std::string> hash;
        char const* answer;  // a text of the answer's elements
        bool reachesVault;
    } const cases[] = {
        {"wrong hash", wrong, "087E Application authentication failure", false},
        {"empty hash", std::string(), "087E Application authentication failure", false},
        {"no hash", std::nullopt, "007E Application descriptor [CredFileHash] does not exist",
         false},
        {"upper case", Upper(hash), "S3cr3t", true},
        {"lower case", hash, "S3cr3t", true},
        {"wrong hash with a cached application", wrong, "087E Application authentication failure",
         false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        size_t const before = road.VaultRequests();
        std::string const elements = road.Ask(CredFileRequest(road.File(), c.hash));
        EXPECT_THAT(elements, HasSubstr(c.answer));
        if (!c.reachesVault) {
            EXPECT_EQ(before, road.VaultRequests());
        }
    }
    EXPECT_GT(road.VaultRequests(), 0u) << "the right hash reached the Vault";
    // The project's command-line client hashes the file itself.
    ShellRun const client =
        Shell(Bin("qorlincmd") + " GetPassword -p AppDescs.CredFilePath=" + road.File() +
              " -p \"Query=" + kQuery +
              "\" -p ConnectionParms.Port=" + std::to_string(road.road().Port()) + " -o Password");
    EXPECT_EQ(0, client.status) << client.out;
    EXPECT_EQ("S3cr3t", client.out);
    EXPECT_EQ(3u, Count(road.road().Log("KWDConsole.log"),
                        "087E Application authentication failure for Application " + road.File() +
                            " (Failed to verify integrity of application credentials file)"));
    // The application was cached under its file: an AppID request for its
    // Vault user is refused from the cache, without a Vault request.
    size_t const before = road.VaultRequests();
    std::string const byId = road.Ask(AppIDRequest("App2"));
    EXPECT_THAT(byId, HasSubstr("125E The App2 application can be identified only by credential "
                                "file and not by AppID as application descriptor (Diagnostic "
                                "Info: 1)"));
    EXPECT_EQ(before, road.VaultRequests());
    EXPECT_EQ(0, road.road().Stop()) << road.road().Output();
}

// The daemon reads only a file the caller may claim: an absolute path that
// is no link, a regular file of root's or of the caller's that neither its
// group nor others may write, of the Password kind. Each refusal names the
// file and why, and no Vault request is made.
TEST(KeywardCredFileRequest, AFileTheCallerHasNoClaimToIsNotRead) {
    SystemCryptoLibrary crypto;
    CredFileRoad road;
    ASSERT_TRUE(road.Ready()) << road.Error();
    std::string const folder = road.road().Folder().Path();
    std::string const file = road.File();
    auto copy = [&](std::string const& name, mode_t mode, uid_t owner) {
        std::string const path = folder + "/" + name;
        std::filesystem::copy_file(file, path);
        EXPECT_EQ(0, ::chmod(path.c_str(), mode));
        EXPECT_EQ(0, ::chown(path.c_str(), owner, owner));
        return path;
    };
    // A folder of another user's, and a folder anyone may write (sticky,
    // as /tmp) holding a file that is not root's: whoever may change the
    // folder could put another file in place of the checked one.
    auto inFolder = [&](std::string const& name, mode_t mode, uid_t owner, uid_t fileOwner) {
        std::string const sub = folder + "/" + name;
        EXPECT_EQ(0, ::mkdir(sub.c_str(), 0700));
        std::string const path = sub + "/app2.cred";
        std::filesystem::copy_file(file, path);
        EXPECT_EQ(0, ::chown(path.c_str(), fileOwner, fileOwner));
        EXPECT_EQ(0, ::chown(sub.c_str(), owner, owner));
        EXPECT_EQ(0, ::chmod(sub.c_str(), mode));
        return path;
    };
    std::string const link = folder + "/link.cred";
    ASSERT_EQ(0, ::symlink(file.c_str(), link.c_str()));
    std::string const enhanced = folder + "/enhanced.cred";
    {
        std::string text = SystemTempFolder::Read(file);
        text.replace(text.find("CredFileType=Password"), 21, "CredFileType=EnhancedPasswordUser");
        road.road().Folder().Write("enhanced.cred", text);
        ::chmod(enhanced.c_str(), 0600);
    }
    struct Case {
        char const* name;
        std::string path;
        std::string answer;
    } const cases[] = {
        {"relative path", "conf/app2.cred",
         "<conf/app2.cred> (Error: the path is not absolute Diagnostic Info: 20)"},
        {"link", link, "<" + link + "> (Error: the path names a link Diagnostic Info: 21)"},
        {"folder", folder,
         "<" + folder + "> (Error: the file is not a regular file Diagnostic Info: 22)"},
        {"group-writable", copy("group.cred", 0660, 0),
         "(Error: the file may be written by its group or by other users Diagnostic Info: 24)"},
        {"another user's", copy("other.cred", 0600, 12345),
         "(Error: the file belongs neither to root nor to the calling user Diagnostic Info: 23)"},
        {"in another user's folder", inFolder("users", 0755, 12345, 0),
         "lets a user other than root change the path Diagnostic Info: 25)"},
        {"not root's in a folder anyone may write", inFolder("shared", 01777, 0, 12345),
         "lets a user other than root change the path Diagnostic Info: 25)"},
        {"enhanced password", enhanced,
         "006E Failed to create Vault session from cred file <" + enhanced + "> (Error: "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        size_t const before = road.VaultRequests();
        std::string const elements = road.Ask(CredFileRequest(c.path, Sha1(file)));
        EXPECT_THAT(elements, HasSubstr(c.answer));
        EXPECT_THAT(elements, HasSubstr("006E Failed to create Vault session from cred file"));
        EXPECT_EQ(before, road.VaultRequests());
    }
    EXPECT_THAT(road.Ask(CredFileRequest(enhanced, Sha1(enhanced))),
                HasSubstr("Diagnostic Info: 6)"));
    // The caller's own file, written by it alone, is read.
    std::string const own = copy("own.cred", 0600, kDaemonUid);
    EXPECT_THAT(road.Ask(CredFileRequest(own, Sha1(own)), kDaemonUid), HasSubstr("S3cr3t"));
    EXPECT_EQ(0, road.road().Stop()) << road.road().Output();
}

// A file bound to an OS user serves a process of that user; while the
// application is cached, a process of another user is refused with 087E
// without the file being opened, and a first request of another user does
// not open the file for it (006E with 7).
TEST(KeywardCredFileRequest, AFileBoundToAnOSUserServesOnlyThatUser) {
    SystemCryptoLibrary crypto;
    {
        CredFileRoad road("-OSUsername daemon");
        ASSERT_TRUE(road.Ready()) << road.Error();
        EXPECT_THAT(SystemTempFolder::Read(road.File()), HasSubstr("VerificationsFlag=24"));
        EXPECT_THAT(road.Ask(CredFileRequest(road.File(), std::nullopt)),
                    HasSubstr("Diagnostic Info: 7)"));
        EXPECT_THAT(road.Ask(CredFileRequest(road.File(), std::nullopt), kDaemonUid),
                    HasSubstr("S3cr3t"));
        size_t const before = road.VaultRequests();
        std::string const refused = road.Ask(CredFileRequest(road.File(), Sha1(road.File())));
        EXPECT_THAT(refused, HasSubstr("087E Application authentication failure"));
        EXPECT_THAT(refused, Not(HasSubstr("S3cr3t")));
        EXPECT_EQ(before, road.VaultRequests());
        EXPECT_THAT(
            road.road().Log("KWDConsole.log"),
            HasSubstr("087E Application authentication failure for Application " + road.File() +
                      " (Failed to verify integrity of application credentials file "
                      "with username)"));
        // The audit names the user of each caller as the kernel shows it.
        std::string const audit = road.road().Log("KWDAudit.log");
        EXPECT_THAT(LinesWith(audit, "001I Provider"),
                    ElementsAre(HasSubstr("]. Caller: OS user [daemon], uid [1], pid [")))
            << audit;
        std::vector<std::string> const refusals = LinesWith(audit, "002E Provider");
        EXPECT_EQ(2u, refusals.size()) << audit;
        for (std::string const& line : refusals)
            EXPECT_THAT(line, HasSubstr("]. Caller: OS user [root], uid [0], pid ["));
        EXPECT_EQ(0, road.road().Stop()) << road.road().Output();
    }
}

// An application whose password has expired still logs on from its
// credential file (the service library's logon changes or lets the Vault
// change the password), and is served again with the file as it is then.
TEST(KeywardCredFileRequest, AnApplicationWhosePasswordHasExpiredIsServed) {
    SystemCryptoLibrary crypto;
    CredFileRoad road("", "Expired = Yes\n");
    ASSERT_TRUE(road.Ready()) << road.Error();
    for (char const* round : {"first", "again"}) {
        SCOPED_TRACE(round);
        EXPECT_THAT(road.Ask(CredFileRequest(road.File(), Sha1(road.File()))), HasSubstr("S3cr3t"));
    }
    EXPECT_EQ(0, road.road().Stop()) << road.road().Output();
}

// An application's request over its own session whose pooled connection
// went silent (a firewall that dropped it: the Vault never sees the request
// and nothing comes back) is repeated once on fresh connections and served,
// after one time-out.
TEST(KeywardCredFileRequest, AnApplicationsPooledConnectionThatWentSilentIsReplaced) {
    SystemCryptoLibrary crypto;
    CredFileRoad road("", "", 0, "Timeout=3\n");  // every request reads the Vault
    ASSERT_TRUE(road.Ready()) << road.Error();
    std::string const request = CredFileRequest(road.File(), Sha1(road.File()));
    ASSERT_THAT(road.Ask(request), HasSubstr("S3cr3t"));
    // A new content, so that only the Vault's answer has it (a failure would
    // be answered from the cache); the application's first call of the next
    // request, on the connection the first request left in the pool, goes
    // unanswered.
    ASSERT_EQ("ok", road.road().Vault().Control("content Safe=S1 Name=o1 Text=N3wer"));
    ASSERT_EQ("ok", road.road().Vault().Control("fault Kind=Stall Service=FindUserServ"));
    EXPECT_THAT(road.Ask(request), HasSubstr("N3wer")) << road.road().Log("KWDConsole.log");
    size_t stalled = 0;
    for (TestVaultLogLine const& line : road.road().Vault().Log())
        stalled += line.Event() == "fault" && line.Get("kind") == "Stall";
    EXPECT_EQ(1u, stalled);
    EXPECT_EQ(0, road.road().Stop()) << road.road().Output();
}

}  // namespace
