// The daemon's own exchange as a caller meets it over loopback TCP: this
// test program is the application (its executable in App1's path list) and
// speaks the provider protocol by hand (KeywardRawClient.h): a request of
// the client library's kind, its elements sealed, framed by its NUL. The
// daemon finds the caller from the connection, unseals, parses, answers
// with the password and closes. A request whose sealed elements were
// changed is answered with an error and no password; one cut short before
// its NUL is closed unanswered; a request for an application whose
// metadata names another program is refused.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Keyward/KWDAuditBound.h"
#include "KeywardRawClient.h"
#include "KeywardRoadFixture.h"
#include "SystemTestSupport.h"

namespace {

using keyward_road::Road;
using keyward_road::RoadExtras;

constexpr char kQuery[] = "Safe=S1;Folder=Root;Object=o1";

// A password request of the client library (SDK type 1) for `app`.
std::string LibraryRequest(std::string const& app) {
    return keyward_raw::Message(
        "<Element><ElementType>PasswordRequest</ElementType><RequestBase><AppDescs><AppID>" + app +
        "</AppID></AppDescs><SdkType>1</SdkType><PasswordRequest><Query>" + kQuery +
        "</Query></PasswordRequest></RequestBase></Element>");
}

class ProviderExchange : public ::testing::Test {
protected:
    static RoadExtras Extras() {
        RoadExtras extras;
        extras.metadataPaths = {std::filesystem::read_symlink("/proc/self/exe").string()};
        extras.apps = {{"Elsewhere",
                        "<Metadata><ZEL><AuthMechanism Type=\"AppID\"/><AuthReq><pathauth><v "
                        "ReqVal=\"/usr/bin/true\"/></pathauth></AuthReq></ZEL></Metadata>"}};
        return extras;
    }
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_road.Start(&error)) << error;
    }

    // The console's lines that hold `marker`, once there is one (the line
    // may follow the answer by a moment).
    std::vector<std::string> ConsoleLines(std::string const& marker) const {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (keyward_road::LinesWith(m_road.Log("KWDConsole.log"), marker).empty() &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return keyward_road::LinesWith(m_road.Log("KWDConsole.log"), marker);
    }

    SystemCryptoLibrary m_crypto;
    Road m_road{-1, "", Extras()};
};

TEST_F(ProviderExchange, TheDaemonAnswersItsCallerAndRefusesWhatWasChangedOrCut) {
    int const port = m_road.Port();
    // The whole request: one answer with the password, then the end.
    keyward_raw::Received const answer = keyward_raw::Exchange(port, LibraryRequest("App1"));
    EXPECT_TRUE(answer.closed);
    std::string const elements = keyward_raw::AnswerElements(answer);
    EXPECT_NE(std::string::npos, elements.find("S3cr3t")) << elements;
    EXPECT_EQ("", keyward_raw::ErrorMessage(elements));

    // One hex digit of the sealed elements changed: the daemon answers
    // under the header's decryptor with an error, never with the password.
    std::string changed = LibraryRequest("App1");
    size_t const sealed = changed.find("<Elements>") + 10 + 40;
    changed[sealed] = changed[sealed] == 'A' ? 'B' : 'A';
    keyward_raw::Received const refused = keyward_raw::Exchange(port, changed);
    std::string const refusal = keyward_raw::AnswerElements(refused);
    EXPECT_NE("", keyward_raw::ErrorMessage(refusal)) << refused.bytes;
    EXPECT_EQ(std::string::npos, refused.bytes.find("S3cr3t"));
    EXPECT_EQ(std::string::npos, refusal.find("S3cr3t"));

    // Cut short: the caller ends its side before the NUL.
    int const fd = keyward_raw::Connect(port);
    ASSERT_GE(fd, 0);
    std::string const whole = LibraryRequest("App1");
    std::string const half = whole.substr(0, whole.size() / 2);
    ASSERT_EQ(static_cast<ssize_t>(half.size()), ::send(fd, half.data(), half.size(), 0));
    ::shutdown(fd, SHUT_WR);
    char byte;
    EXPECT_EQ(0, ::recv(fd, &byte, 1, 0));
    ::close(fd);

    // The same caller for an application whose metadata names another
    // program: refused.
    std::string const other =
        keyward_raw::AnswerElements(keyward_raw::Exchange(port, LibraryRequest("Elsewhere")));
    EXPECT_NE(std::string::npos,
              keyward_raw::ErrorMessage(other).find("087E Application authentication failure"))
        << other;
    EXPECT_EQ(std::string::npos, other.find("S3cr3t"));
}

// A request written as a conforming XML writer may write it: the outer
// text declared US-ASCII, the sealed elements declared ISO-8859-1 with a
// byte beyond ASCII in a comment.
std::string OneByteEncodingsRequest() {
    std::string const elements =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Elements><!--caf\xE9--><Element>"
        "<ElementType>PasswordRequest</ElementType><RequestBase><AppDescs><AppID>App1</AppID>"
        "</AppDescs><SdkType>1</SdkType><PasswordRequest><Query>" +
        std::string(kQuery) + "</Query></PasswordRequest></RequestBase></Element></Elements>";
    return "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><Message><Header><ProtocolVersion>720"
           "</ProtocolVersion><ProtocolInfo>3</ProtocolInfo></Header><Elements>" +
           keyward_raw::Seal(elements) + "</Elements></Message>" + std::string(1, '\0');
}

TEST_F(ProviderExchange, MessagesInOneByteEncodingsAreReadAndUnreadOnesAnsweredWithTheirError) {
    int const port = m_road.Port();
    std::string const read =
        keyward_raw::AnswerElements(keyward_raw::Exchange(port, OneByteEncodingsRequest()));
    EXPECT_NE(std::string::npos, read.find("S3cr3t")) << read;

    // Messages the daemon cannot read far enough to choose their decryptor:
    // answered with their error under the current version's key, and a
    // console line naming the client's port and the reason.
    struct Unread {
        char const* what;
        std::string message;
        char const* error;
        // The error as the console line's reason field gives it, where its
        // delimiters are escaped.
        char const* console = nullptr;
    } const unread[] = {
        {"not XML", std::string("hello") + '\0', "KWDPR017E Failed to parse message"},
        {"an encoding the daemon does not read",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><Message/>" + std::string(1, '\0'),
         "an encoding other than UTF-8, US-ASCII and ISO-8859-1"},
        {"no header", "<Message><Elements>00</Elements></Message>" + std::string(1, '\0'),
         "KWDPR003E Expected XML key [Header]", "KWDPR003E Expected XML key \\[Header\\]"},
        {"a header that names no encryptor",
         "<Message><Header><ProtocolVersion>501</ProtocolVersion><ProtocolInfo>1</ProtocolInfo>"
         "</Header><Elements>00</Elements></Message>" +
             std::string(1, '\0'),
         "300E Failed to retrieve encryption and decryption information"},
    };
    for (Unread const& u : unread) {
        SCOPED_TRACE(u.what);
        keyward_raw::Received const answer = keyward_raw::Exchange(port, u.message);
        std::string const error =
            keyward_raw::ErrorMessage(keyward_raw::AnswerElements(answer, true));
        EXPECT_NE(std::string::npos, error.find(u.error)) << answer.bytes;
        std::vector<std::string> const lines =
            ConsoleLines("360E The message from port [" + std::to_string(answer.localPort) +
                         "] could not be read");
        ASSERT_EQ(1u, lines.size()) << m_road.Log("KWDConsole.log");
        EXPECT_NE(std::string::npos, lines.front().find(u.console ? u.console : u.error))
            << lines.front();
    }
}

// Any local user may send such messages: beyond the per-uid bound of the
// refusals they are still answered, but the console has no line of them.
TEST_F(ProviderExchange, TheLinesOfUnreadMessagesStayWithinTheBoundOfTheRefusals) {
    int const port = m_road.Port();
    int answered = 0;
    for (unsigned i = 0; i < 3 * KWDAuditBound::kFullPerMinute; ++i)
        answered += keyward_raw::ErrorMessage(
                        keyward_raw::AnswerElements(
                            keyward_raw::Exchange(port, std::string("hello") + '\0'), true))
                            .empty()
                        ? 0
                        : 1;
    EXPECT_EQ(static_cast<int>(3 * KWDAuditBound::kFullPerMinute), answered);
    EXPECT_EQ(KWDAuditBound::kFullPerMinute, ConsoleLines("360E").size())
        << m_road.Log("KWDConsole.log");
}

}  // namespace
