// The key list of keyward.conf(5) held to the keys' rows: every key of the
// engine (QZEngineConfKeys.h) and of the ZEL library (kQZZELMainKeys) has
// its line in the main parameters file's table, in its section, with its
// values and its default as the row gives them; the numbered keys have their
// line with the numbers the loader declares; and every line of the table is
// one of them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "QZProviderEngine/QZEngineConfKeys.h"
#include "QZZELLib/QZZELConfLoader.h"

namespace {

struct PageLine {
    std::string values;
    std::string defaults;
};

// The lines of the table of "### The main parameters file", by
// "[<section>] <key>" (a numbered key by "[<section>] <first> to <last>").
std::map<std::string, PageLine> PageLines() {
    // The page lies four folders above the tests' data folder.
    std::filesystem::path const page = std::filesystem::path(KEYWARD_TEST_DATA_DIR)
                                           .parent_path()
                                           .parent_path()
                                           .parent_path()
                                           .parent_path() /
                                       "man" / "keyward.conf.5.md";
    std::ifstream in(page);
    EXPECT_TRUE(in.good()) << page;
    std::regex const row(
        R"(^\| `\[([^\]]+)\]` `([^`]+)`(?: to `([^`]+)`)? \| ([^|]+) \| ([^|]+) \|)");
    std::map<std::string, PageLine> lines;
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("### ", 0) == 0)
            inSection = line == "### The main parameters file";
        std::smatch match;
        if (!inSection || !std::regex_search(line, match, row))
            continue;
        std::string name = "[" + match[1].str() + "] " + match[2].str();
        if (match[3].matched)
            name += " to " + match[3].str();
        EXPECT_TRUE(lines.emplace(name, PageLine{match[4].str(), match[5].str()}).second)
            << name << " twice";
    }
    return lines;
}

std::string Values(QZConfKeyRow const& row, QZConfAccepted const& accepted) {
    std::ostringstream text;
    switch (row.kind) {
        case QZConfKind::kYesNo:
            return "Yes or No";
        case QZConfKind::kCacheLevel:
            return std::string(kQZConfCacheLevels[0]) + ", " + kQZConfCacheLevels[1] + " or " +
                   kQZConfCacheLevels[2];
        case QZConfKind::kText:
            if (row.values == 1)
                return "a text";
            if (row.values == static_cast<uint64_t>(kQZConfMax))
                return "texts, comma-separated";
            text << "up to " << row.values << " texts, comma-separated";
            return text.str();
        case QZConfKind::kNumber:
        case QZConfKind::kSignedNumber:
            break;
    }
    if (row.maximum == kQZConfMax)
        text << row.minimum << " or more";
    else
        text << row.minimum << " to " << row.maximum;
    if (row.values != 1)
        text << ", up to " << row.values << " values";
    if (accepted.code != nullptr)
        text << "; a start takes " << accepted.minimum << " to " << accepted.maximum << ", else "
             << accepted.fallback << " (" << accepted.code << ")";
    return text.str();
}

std::string Default(QZConfKeyRow const& row) {
    if (row.mandatory)
        return "mandatory";
    switch (row.kind) {
        case QZConfKind::kYesNo:
            return row.number.value_or(0) != 0 ? "Yes" : "No";
        case QZConfKind::kText:
        case QZConfKind::kCacheLevel:
            return row.text == nullptr || *row.text == 0 ? "none" : row.text;
        case QZConfKind::kNumber:
        case QZConfKind::kSignedNumber:
            break;
    }
    return row.number.has_value() ? std::to_string(*row.number) : "none";
}

TEST(KeywardConfPage, EveryKeyHasItsLineAsItsRowGivesIt) {
    std::map<std::string, PageLine> lines = PageLines();
    auto const expect = [&lines](QZConfKeyRow const& row, QZConfAccepted const& accepted) {
        std::string const name = std::string("[") + row.section + "] " + row.name;
        auto const found = lines.find(name);
        if (found == lines.end()) {
            ADD_FAILURE() << name << " has no line in keyward.conf(5)";
            return;
        }
        EXPECT_EQ(Values(row, accepted), found->second.values) << name;
        EXPECT_EQ(Default(row), found->second.defaults) << name;
        lines.erase(found);
    };
    for (QZEngineKeyRow const& row : QZEngineKeyRows())
        expect(row.declared, row.accepted);
    for (QZConfKeyRow const& row : kQZZELMainKeys)
        expect(row, QZConfAccepted{});
    // The numbered keys of the ZEL library's own sections.
    for (std::string const& family :
         {"[TrustedCLIWrappers] HASH1 to HASH" +
              std::to_string(QZZELConfLoader::MAX_TRUSTED_WRAPPERS_ALLOWED),
          "[TrustedRelays] RELAY1 to RELAY" + std::to_string(QZZELConfLoader::MAX_TRUSTED_RELAYS)})
        EXPECT_EQ(1u, lines.erase(family)) << family << " has no line in keyward.conf(5)";
    for (auto const& [name, line] : lines)
        ADD_FAILURE() << name << ": a line of keyward.conf(5) that no key's row has";
}

}  // namespace
