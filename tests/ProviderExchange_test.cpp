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

#include <filesystem>
#include <string>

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

}  // namespace
