// The library's exported interface, called as an application calls it,
// against a fake daemon on a real loopback socket: the symbols it exports,
// the NULL-handle cases, the password and its properties end to end, the
// daemon's and the client side's errors on the handles, the lock file while
// the daemon holds the request, what the library leaves of its host process,
// and a C program linked against libqorlin.so.

#include <dlfcn.h>
#include <locale.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "Qorlin/CQorlin/QRLN.h"
#include "Qorlin/CQorlin/tests/QRLNExports.h"
#include "Qorlin/QorlinCommon/tests/FakeProvider.h"
#include "Qorlin/QorlinCommon/tests/QorlinTestSupport.h"

// The test program's own array allocator (every form the program and the
// library use), so that the test can look at a block the library gives back
// just before it is freed.
namespace {
std::atomic<void*> g_watched{nullptr};
std::size_t g_watchedLength = 0;
char g_lastContent[64];
}  // namespace

void* operator new[](std::size_t size) {
    if (void* block = std::malloc(size != 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::nothrow_t const&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}

void operator delete[](void* block) noexcept {
    if (block != nullptr && block == g_watched.load()) {
        std::memcpy(g_lastContent, block, g_watchedLength);
        g_watched = nullptr;
    }
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    operator delete[](block);
}

void operator delete[](void* block, std::nothrow_t const&) noexcept {
    operator delete[](block);
}

namespace {

char const kAuthFailure[] = "KWDAP087E Application authentication failure";

// A password request for App1 at the fake's port.
QRLN_HANDLE Request(FakeProvider const& fake) {
    QRLN_HANDLE request = QRLN_CreateRequest("Password");
    EXPECT_NE(request, nullptr);
    EXPECT_EQ(
        QRLN_SetAttribute(request, "ConnectionParms.Port", std::to_string(fake.Port()).c_str()), 0);
    EXPECT_EQ(QRLN_SetAttribute(request, "AppDescs.AppID", "App1"), 0);
    EXPECT_EQ(QRLN_SetAttribute(request, "Query", "Safe=S1;Folder=Root;Object=o1"), 0);
    return request;
}

// The values of one attribute; the array is given back.
std::vector<std::string> Values(QRLN_HANDLE response, char const* name) {
    char** data = QRLN_GetAttribute(response, name);
    std::vector<std::string> values;
    if (data == nullptr)
        return {"<none>"};
    for (char** entry = data; *entry != nullptr; ++entry)
        values.emplace_back(*entry);
    QRLN_ReleaseAttributeData(&data);
    EXPECT_EQ(data, nullptr);
    return values;
}

std::string Output(std::string const& command) {
    std::string text;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

// The dynamic symbols the built library defines, and the names its export
// list makes global, are both exactly the table of exported symbols.
TEST(QRLNTest, TheLibraryExportsExactlyItsInterface) {
    std::set<std::string> exported;
    std::string const listing = Output("nm -D --defined-only " QORLIN_LIBRARY);
    std::size_t at = 0;
    while (at < listing.size()) {
        std::size_t const end = listing.find('\n', at);
        std::string const line = listing.substr(at, end - at);
        at = end == std::string::npos ? listing.size() : end + 1;
        std::size_t const space = line.find_last_of(' ');
        if (space != std::string::npos)
            exported.insert(line.substr(space + 1));
    }
    EXPECT_EQ(exported, QRLNExportedSymbols()) << listing;

    // The "global:" names of the version script, comments left out.
    std::ifstream in(QORLIN_EXPORT_MAP);
    std::string map((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t open = map.find("/*"); open != std::string::npos; open = map.find("/*"))
        map.erase(open, map.find("*/", open) + 2 - open);
    std::size_t const from = map.find("global:");
    std::size_t const to = map.find("local:");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::set<std::string> listed;
    std::istringstream names(map.substr(from + 7, to - from - 7));
    for (std::string name; std::getline(names, name, ';');) {
        name.erase(0, name.find_first_not_of(" \t\n"));
        name.erase(name.find_last_not_of(" \t\n") + 1);
        if (!name.empty())
            listed.insert(name);
    }
    EXPECT_EQ(listed, QRLNExportedSymbols()) << map;
}

// The token helper is reached by its plain name and forwards to the
// cryptography library: a null handle has no function list.
TEST(QRLNTest, TheTokenHelperIsReachedByItsPlainName) {
    void* library = ::dlopen(QORLIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using Helper = void* (*)(void*);
    auto const helper =
        reinterpret_cast<Helper>(::dlsym(library, "vqcrypto_pkcs11_v2_get_dll_address"));
    ASSERT_NE(helper, nullptr) << ::dlerror();
    EXPECT_EQ(helper(nullptr), nullptr);
    ::dlclose(library);
}

TEST(QRLNTest, NullHandlesGiveTheFailureResultAndTheProcessCarriesOn) {
    EXPECT_EQ(QRLN_GetErrorCode(nullptr), 0);
    EXPECT_EQ(QRLN_GetErrorMsg(nullptr), nullptr);
    EXPECT_EQ(QRLN_SetAttribute(nullptr, "Query", "x"), -1);
    QRLN_HANDLE response = nullptr;
    EXPECT_EQ(QRLN_GetPassword(nullptr, &response), -1);
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(QRLN_GetAttribute(nullptr, "Password"), nullptr);
    QRLN_ReleaseAttributeData(nullptr);
    char** noData = nullptr;
    QRLN_ReleaseAttributeData(&noData);
    QRLN_ReleaseHandle(nullptr);
    QRLN_HANDLE noHandle = nullptr;
    QRLN_ReleaseHandle(&noHandle);
    QRLN_HANDLE request = QRLN_CreateRequest("Password");
    EXPECT_EQ(QRLN_GetPassword(request, nullptr), -1);
    QRLN_ReleaseHandle(&request);
}

TEST(QRLNTest, OnlyTypesAnApplicationMayAskForGiveARequest) {
    for (char const* type : {"Password", "password", "PASSWORD"}) {
        QRLN_HANDLE request = QRLN_CreateRequest(type);
        EXPECT_NE(request, nullptr) << type;
        EXPECT_EQ(QRLN_GetErrorCode(request), 0);
        EXPECT_STREQ(QRLN_GetErrorMsg(request), "");
        QRLN_ReleaseHandle(&request);
        // Released handles are set to NULL: a second release does nothing.
        EXPECT_EQ(request, nullptr);
        QRLN_ReleaseHandle(&request);
    }
    for (char const* type : {"Maintenance", "ExecCmd", "GetPassword", "", (char const*)nullptr})
        EXPECT_EQ(QRLN_CreateRequest(type), nullptr) << (type != nullptr ? type : "NULL");
}

TEST(QRLNTest, RefusedAttributesAreRecordedOnTheRequest) {
    QRLN_HANDLE request = QRLN_CreateRequest("Password");
    struct Case {
        char const* name;
        char const* value;
        int result;
        char const* text;  // after the product prefix
    } const cases[] = {
        {"ConnectionParms.Port", "65535", 0, ""},
        {"ConnectionParms.Port", "0", -1,
         "TC019E The value [0] is invalid for the attribute [ConnectionParms.Port]. Values range "
         "is (1-65535)"},
        {"ConnectionParms.Port", "65536", -1,
         "TC019E The value [65536] is invalid for the attribute [ConnectionParms.Port]. Values "
         "range is (1-65535)"},
        {"ConnectionParms.Port", "abc", -1,
         "TC017E The value [abc] is invalid for the attribute [ConnectionParms.Port]"},
        {"NoSuchAttribute", "x", -1, "PR008E Attribute name [NoSuchAttribute] does not exist"},
        {"Query", nullptr, 0, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QRLN_SetAttribute(request, c.name, c.value), c.result);
        EXPECT_EQ(QRLN_GetErrorCode(request), c.result);
        std::string const text = QRLN_GetErrorMsg(request);
        // "UNKNOWN" before the first request of the process, "QRL" after it.
        std::size_t const cut = text.empty() ? 0 : text.find(std::string(c.text, 2));
        EXPECT_EQ(text.substr(cut), c.text);
    }
    QRLN_ReleaseHandle(&request);
}

TEST(QRLNTest, APasswordArrivesWithItsPropertiesAndTheLockFileHeld) {
    FakeProvider fake(
        {FakeAnswer::Password("S3cr3t", {{"UserName", "alice"}, {"Address", "db1"}})});
    std::string const locale = std::setlocale(LC_ALL, nullptr);
    struct sigaction pipeBefore {};
    ::sigaction(SIGPIPE, nullptr, &pipeBefore);
    struct sigaction interruptBefore {};
    ::sigaction(SIGINT, nullptr, &interruptBefore);

    QRLN_HANDLE request = Request(fake);
    QRLN_HANDLE response = nullptr;
    ASSERT_EQ(QRLN_GetPassword(request, &response), 0);
    EXPECT_EQ(QRLN_GetErrorCode(request), 0);
    EXPECT_STREQ(QRLN_GetErrorMsg(request), "");
    EXPECT_EQ(Values(response, "Password"), std::vector<std::string>{"S3cr3t"});
    EXPECT_EQ(Values(response, "PassProps.UserName"), std::vector<std::string>{"alice"});
    EXPECT_EQ(Values(response, "passprops.address"), std::vector<std::string>{"db1"});
    EXPECT_EQ(QRLN_GetErrorCode(response), 0);
    EXPECT_STREQ(QRLN_GetErrorMsg(response), "");
    EXPECT_EQ(QRLN_GetAttribute(response, "PassProps.Database"), nullptr);
    EXPECT_EQ(QRLN_GetErrorCode(response), -1);
    EXPECT_STREQ(QRLN_GetErrorMsg(response),
                 "QRLPR008E Attribute name [PassProps.Database] does not exist");

    // A second run of the same request gives a second, independent response.
    QRLN_HANDLE second = nullptr;
    ASSERT_EQ(QRLN_GetPassword(request, &second), 0);
    EXPECT_NE(second, response);
    QRLN_ReleaseHandle(&response);
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(Values(second, "Password"), std::vector<std::string>{"S3cr3t"});
    QRLN_ReleaseHandle(&second);
    QRLN_ReleaseHandle(&request);

    std::vector<FakeExchange> const seen = fake.Exchanges();
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_NE(seen[0].request, nullptr);
    EXPECT_EQ(seen[0].request->GetSDKType(), CKWDRequestBase::SDK_TYPE_CLIENT_LIBRARY);
    EXPECT_TRUE(seen[0].lockRegular);
    EXPECT_EQ(seen[0].lockMode, 0600u);
    EXPECT_EQ(seen[0].lockWriter, static_cast<long>(::getpid()));

    // The host's locale and signal handlers are as they were.
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale);
    struct sigaction pipeAfter {};
    ::sigaction(SIGPIPE, nullptr, &pipeAfter);
    struct sigaction interruptAfter {};
    ::sigaction(SIGINT, nullptr, &interruptAfter);
    EXPECT_EQ(pipeAfter.sa_handler, pipeBefore.sa_handler);
    EXPECT_EQ(interruptAfter.sa_handler, interruptBefore.sa_handler);
}

TEST(QRLNTest, ReleasedValuesAreWipedBeforeTheyAreFreed) {
    FakeProvider fake({FakeAnswer::Password("S3cr3t")});
    QRLN_HANDLE request = Request(fake);
    QRLN_HANDLE response = nullptr;
    ASSERT_EQ(QRLN_GetPassword(request, &response), 0);
    char** data = QRLN_GetAttribute(response, "Password");
    ASSERT_NE(data, nullptr);
    ASSERT_STREQ(data[0], "S3cr3t");
    g_watchedLength = std::strlen(data[0]) + 1;
    g_watched = data[0];
    QRLN_ReleaseAttributeData(&data);
    EXPECT_EQ(g_watched.load(), nullptr) << "the value was not freed with the array form";
    EXPECT_EQ(std::string(g_lastContent, g_watchedLength), std::string(g_watchedLength, '\0'));
    QRLN_ReleaseHandle(&response);
    QRLN_ReleaseHandle(&request);
}

TEST(QRLNTest, AnAttributeWithoutValuesGivesAnEmptyArray) {
    FakeProvider fake({FakeAnswer::Maintenance({})});
    QRLN_HANDLE request = Request(fake);
    QRLN_HANDLE response = nullptr;
    ASSERT_EQ(QRLN_GetPassword(request, &response), 0);
    char** data = QRLN_GetAttribute(response, "ParmetersDescription");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], nullptr);
    QRLN_ReleaseAttributeData(&data);
    EXPECT_EQ(data, nullptr);
    QRLN_ReleaseHandle(&response);
    QRLN_ReleaseHandle(&request);
}

TEST(QRLNTest, FailuresReachTheRequestWithCodeAndText) {
    {
        FakeProvider fake({FakeAnswer::Error(87, kAuthFailure)});
        QRLN_HANDLE request = Request(fake);
        QRLN_HANDLE response = reinterpret_cast<QRLN_HANDLE>(0x1);
        EXPECT_EQ(QRLN_GetPassword(request, &response), -1);
        EXPECT_EQ(response, reinterpret_cast<QRLN_HANDLE>(0x1));
        EXPECT_EQ(QRLN_GetErrorCode(request), 87);
        EXPECT_STREQ(QRLN_GetErrorMsg(request), kAuthFailure);
        QRLN_ReleaseHandle(&request);
    }
    // Nothing listens at the port, nor can while the test runs (a client
    // waits for a daemon that may listen again).
    ClosedPort const closed;
    int const port = closed.Port();
    QRLN_HANDLE request = QRLN_CreateRequest("Password");
    QRLN_SetAttribute(request, "ConnectionParms.Port", std::to_string(port).c_str());
    QRLN_SetAttribute(request, "AppDescs.AppID", "App1");
    QRLN_HANDLE response = nullptr;
    EXPECT_EQ(QRLN_GetPassword(request, &response), -1);
    EXPECT_EQ(QRLN_GetErrorCode(request), -1);
    EXPECT_EQ(std::string(QRLN_GetErrorMsg(request)),
              "QRLTC006E Failed to connect to provider (Reason=[failed to connect to socket, "
              "provider address 127.0.0.1 port " +
                  std::to_string(port) + "], Rc=[111] (Connection refused))");
    // The next successful call clears the handle's error.
    EXPECT_EQ(QRLN_SetAttribute(request, "Reason", "audit"), 0);
    EXPECT_EQ(QRLN_GetErrorCode(request), 0);
    EXPECT_STREQ(QRLN_GetErrorMsg(request), "");
    QRLN_ReleaseHandle(&request);
}

// An application's texts are in its locale's encoding: one that is not
// UTF-8 is converted from it (a program on a Latin-1 host keeps working);
// a text that is not valid in it, or that the protocol cannot carry, is
// refused on the request with the attribute's name, never sent changed.
TEST(QRLNTest, TextsAreReadInTheApplicationsLocaleAndNeverSentChanged) {
    FakeProvider fake({FakeAnswer::Password("S3cr3t")});
    struct Case {
        char const* locale;
        char const* name;
        char const* value;
        char const* sent;  // the text the daemon received, or null: refused
    } const cases[] = {
        {"C", "Reason", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"C", "Reason", "caf\xE9", nullptr},
        {"C", "Reason",
         "a\xF5"
         "b",
         nullptr},
        {"C", "Reason", "x\xC0\xAFy", nullptr},
        {"C", "Reason", "x\xEF\xBF\xBEy", nullptr},
        {"C", "Query", "Safe=S1;Folder=Root;Object=caf\xE9", nullptr},
        {"en_US.UTF-8", "Reason", "caf\xE9", nullptr},
        {"en_US", "Reason", "caf\xE9", "caf\xC3\xA9"},
        {"en_US", "Query", "Safe=S1;Folder=Root;Object=caf\xE9",
         "Safe=S1;Folder=Root;Object=caf\xC3\xA9"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.name + " [" + c.value + "]");
        locale_t const chosen = ::newlocale(LC_ALL_MASK, c.locale, nullptr);
        if (chosen == nullptr)
            GTEST_SKIP() << "machine fact: no " << c.locale << " locale";
        locale_t const before = ::uselocale(chosen);
        QRLN_HANDLE request = Request(fake);
        int const set = QRLN_SetAttribute(request, c.name, c.value);
        std::string const error = QRLN_GetErrorMsg(request);
        ::uselocale(before);
        ::freelocale(chosen);
        if (c.sent == nullptr) {
            EXPECT_EQ(set, -1);
            EXPECT_EQ(QRLN_GetErrorCode(request), -1);
            EXPECT_NE(error.find(std::string("TC026E The value of the attribute [") + c.name +
                                 "] cannot be sent to the provider: "),
                      std::string::npos)
                << error;
        } else {
            ASSERT_EQ(set, 0) << error;
            QRLN_HANDLE response = nullptr;
            ASSERT_EQ(QRLN_GetPassword(request, &response), 0) << QRLN_GetErrorMsg(request);
            QRLN_ReleaseHandle(&response);
            auto const* sent =
                dynamic_cast<CKWDPasswordRequest const*>(fake.Exchanges().back().request.get());
            ASSERT_NE(sent, nullptr);
            EXPECT_EQ(std::string(c.name) == "Reason" ? sent->GetRequestReason().Cstr()
                                                      : sent->GetPasswordQuery().Cstr(),
                      std::string(c.sent));
        }
        QRLN_ReleaseHandle(&request);
    }
}

TEST(QRLNTest, ATerminatedEnvironmentStartsAgain) {
    FakeProvider fake({FakeAnswer::Password("S3cr3t")});
    QRLN_HANDLE request = Request(fake);
    QRLN_HANDLE response = nullptr;
    ASSERT_EQ(QRLN_GetPassword(request, &response), 0);
    QRLN_TerminateEnv();
    QRLN_TerminateEnv();
    // Handles outlive the environment.
    EXPECT_EQ(Values(response, "Password"), std::vector<std::string>{"S3cr3t"});
    QRLN_ReleaseHandle(&response);
    ASSERT_EQ(QRLN_GetPassword(request, &response), 0);
    EXPECT_EQ(Values(response, "Password"), std::vector<std::string>{"S3cr3t"});
    QRLN_ReleaseHandle(&response);
    QRLN_ReleaseHandle(&request);
}

// Runs the C program with the fake's port; its standard output.
std::string RunCClient(FakeProvider const& fake, std::string const& names, int& status) {
    std::string command = QORLIN_C_CLIENT " " + std::to_string(fake.Port()) + " " + names;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    status = ::pclose(pipe);
    return text;
}

TEST(QRLNTest, ACProgramGetsThePasswordEndToEnd) {
    FakeProvider fake({FakeAnswer::Password("S3cr3t", {{"UserName", "alice"}})});
    int status = -1;
    std::string const output = RunCClient(fake, "PassProps.UserName", status);
    EXPECT_EQ(output,
              "early: -1 -1 UNKNOWNTC017E The value [abc] is invalid for the attribute "
              "[ConnectionParms.Port]\n"
              "password: S3cr3t,alice\n");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<FakeExchange> const seen = fake.Exchanges();
    ASSERT_EQ(seen.size(), 1u);
    // The lock holder is the C program, not this test.
    EXPECT_NE(seen[0].lockWriter, -1);
    EXPECT_NE(seen[0].lockWriter, static_cast<long>(::getpid()));
    EXPECT_EQ(seen[0].lockMode, 0600u);
}

TEST(QRLNTest, ACProgramGetsTheDaemonsErrorCodeAndText) {
    FakeProvider fake({FakeAnswer::Error(87, kAuthFailure)});
    int status = -1;
    std::string const output = RunCClient(fake, "", status);
    EXPECT_NE(output.find(std::string("\nerror: 87 ") + kAuthFailure + "\n"), std::string::npos)
        << output;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

// The sanitizer runtimes this test program maps, for a program of another
// build that loads the library itself (python): the address sanitizer's
// runtime first, the C++ library beside it (the runtime catches the
// library's exceptions only when the C++ library was there at its start).
// Empty in a build without them.
std::string RuntimesForALoader() {
    std::string const maps = QorlinReadFile("/proc/self/maps");
    std::string found;
    for (char const* name : {"/libasan.so", "/libstdc++.so"}) {
        std::size_t const at = maps.find(name);
        if (at == std::string::npos)
            return found;
        std::size_t const start = maps.rfind(' ', at) + 1;
        found += maps.substr(start, maps.find('\n', at) - start) + " ";
    }
    return found;
}

// A program that opened the library at run time ends however it likes: the
// library's environment ended first, the library closed first, or neither
// (the process's end unloads the library after the library's own static
// objects are gone). Each is served and ends with its own status, and the
// sanitizers find nothing on the way out.
TEST(QRLNTest, AProgramThatOpenedTheLibraryEndsSoundlyHoweverItEnds) {
    FakeProvider fake({FakeAnswer::Password("S3cr3t")});
    std::string const port = std::to_string(fake.Port());
    struct Case {
        std::string what;
        std::string program;
        std::vector<std::string> args;
        std::vector<std::string> env;
    };
    std::vector<Case> cases;
    for (char const* end : {"terminate", "close", "exit"})
        cases.push_back({end, QORLIN_DL_CLIENT, {QORLIN_LIBRARY, port, end}, {}});
    // A few holders the library never destroys (threads may end after its
    // static objects) are lost when it is closed: the next test bounds them,
    // and the leak check here has nothing to say about the order of the end.
    cases[1].env = {"ASAN_OPTIONS=detect_leaks=0"};
    // A 64-bit interpreter loads only a 64-bit library.
    if constexpr (sizeof(void*) == 8)
        cases.push_back(
            {"python",
             "/usr/bin/python3",
             {"-I", QORLIN_ASK_PY, "-", QORLIN_LIBRARY, "exit", "ConnectionParms.Port=" + port,
              "AppDescs.AppID=App1", "Query=Safe=S1;Folder=Root;Object=o1"},
             {"LD_PRELOAD=" + RuntimesForALoader(),
              "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"}});
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        QorlinOutcome const run =
            QorlinRunProgram(c.program.c_str(), c.program.c_str(), c.args, c.env);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "password: S3cr3t\n");
        EXPECT_EQ(run.err, "");
    }
}

// A program that opens the library, asks once and closes it loses only the
// few holders the library never destroys, under a kilobyte: what its
// cryptography made for itself (its own OpenSSL library context, about
// 140 KB) is given back at the close, or a program that opens and closes
// the library again and again would grow by that much each time.
TEST(QRLNTest, ALibraryClosedAfterARequestGivesBackWhatItMade) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "build fact: the leak check of the address sanitizer counts what was lost";
#endif
    FakeProvider fake({FakeAnswer::Password("S3cr3t")});
    QorlinOutcome const run = QorlinRunProgram(
        QORLIN_DL_CLIENT, QORLIN_DL_CLIENT, {QORLIN_LIBRARY, std::to_string(fake.Port()), "close"},
        {"ASAN_OPTIONS=detect_leaks=1:exitcode=0"});
    EXPECT_EQ(run.out, "password: S3cr3t\n");
    std::smatch lost;
    long bytes = 0;
    static std::regex const summary("SUMMARY: AddressSanitizer: ([0-9]+) byte");
    if (std::regex_search(run.err, lost, summary))
        bytes = std::stol(lost[1].str());
    EXPECT_LT(bytes, 1024) << run.err.substr(0, 4000);
}

}  // namespace
