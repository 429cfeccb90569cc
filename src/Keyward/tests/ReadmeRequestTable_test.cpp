// The README's table of the daemon's requests held to the handlers the
// daemon registers: the ZEL controller's registration over the program's own
// factories, then the provider controller's start, as a daemon in ZEL mode
// makes them. Every registered element type has a row naming its handler's
// class first, and every row's element type is registered with that class.

#include <cxxabi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>

#include "Keyward/CKWDPRVController.h"
#include "Keyward/KWDEntry.h"
#include "QZProviderEngine/IServiceHandler.h"
#include "QZProviderEngine/QZServiceManager.h"
#include "QZZELLib/QZZELController.h"

namespace {

std::string ClassName(IServiceHandler const& handler) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> const name(
        abi::__cxa_demangle(typeid(handler).name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : typeid(handler).name();
}

// The text between the first `open` at or after `from` and the next `close`,
// or "" where there is none.
std::string Between(std::string const& text, char open, char close, size_t from = 0) {
    size_t const start = text.find(open, from);
    if (start == std::string::npos)
        return "";
    size_t const end = text.find(close, start + 1);
    return end == std::string::npos ? "" : text.substr(start + 1, end - start - 1);
}

// Each row of the README's request table: its element type (the first quoted
// name of its first column) and the handlers its second column names first.
std::multimap<std::string, std::string> ReadmeRows() {
    std::filesystem::path const readme = std::filesystem::path(KEYWARD_TEST_DATA_DIR)
                                             .parent_path()
                                             .parent_path()
                                             .parent_path()
                                             .parent_path() /
                                         "README.md";
    std::ifstream in(readme);
    EXPECT_TRUE(in.is_open()) << readme;
    std::multimap<std::string, std::string> rows;
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line == "| element | handler | who may ask |") {
            inTable = true;
            continue;
        }
        if (!inTable)
            continue;
        if (line.empty() || line[0] != '|')
            break;
        if (line.rfind("| ---", 0) == 0)
            continue;
        size_t const second = line.find('|', 1);
        std::string const element = Between(line.substr(0, second), '"', '"');
        std::string const handler = Between(line, '`', '`', second);
        EXPECT_FALSE(element.empty() || handler.empty()) << "a row the test cannot read: " << line;
        rows.emplace(element, handler);
    }
    EXPECT_FALSE(rows.empty()) << readme << " has no request table";
    return rows;
}

TEST(ReadmeRequestTable, NamesEachHandlerTheDaemonRegistersAndNoOther) {
    QZZELSetHandlerFactories(KWDHandlerFactories());
    CQZZELController zel;
    zel.RegisterRequestHandlers();
    CKWDPRVController provider;
    provider.Start();
    provider.Stop();

    std::map<std::string, std::string> registered;
    for (auto const& [name, handler] : QZServiceManager::GetInstance()->Handlers())
        registered.emplace(name.Cstr(), ClassName(*handler));
    ASSERT_FALSE(registered.empty());

    std::multimap<std::string, std::string> const rows = ReadmeRows();
    std::set<std::string> listed;
    for (auto const& [element, handler] : rows) {
        listed.insert(element);
        auto const found = registered.find(element);
        if (found == registered.end())
            ADD_FAILURE() << "the README names \"" << element
                          << "\", which the daemon registers no handler for (165E)";
        else
            EXPECT_EQ(found->second, handler) << "the README's handler of \"" << element << "\"";
    }
    for (auto const& [element, handler] : registered)
        EXPECT_TRUE(listed.count(element) != 0)
            << "the daemon serves \"" << element << "\" (" << handler
            << "), which the README's request table does not name";
}

}  // namespace
