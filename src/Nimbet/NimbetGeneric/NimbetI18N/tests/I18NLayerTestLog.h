#pragma once
// Test support for the lower Unicode layer: captures what the generic
// component logger writes (the I18N categories), pins the operative code page
// so that results do not depend on the machine's locale, and starts and stops
// the layer around a test.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetI18N/SQZGI18NGlobal.h"

struct I18NLoggedRecord {
    unsigned requestedMask;
    std::string text;
    std::string sourceClass;
    std::string sourceFile;
};

class I18NLayerTestLog {
public:
    // Routes the generic logger's I18N categories into Records().
    static void Start();
    static std::vector<I18NLoggedRecord>& Records();
    // The texts of the captured records that begin with `code`.
    static std::vector<std::string> WithCode(std::string const& code);
};

// ISO-8859-1 as the operative code page, captured log, layer stopped on exit.
class I18NLayerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the layer with code-page id `codepageId`.
    static void StartLayer(int codepageId = 0);
};

// The message code of what `action` throws as E (and its text in *text);
// "" when nothing is thrown, "other" for anything else.
template <class E>
std::string I18NCodeOf(std::function<void()> const& action, std::string* text = nullptr) {
    try {
        action();
    } catch (E const& e) {
        if (text != nullptr)
            *text = e.GetMessage();
        return e.GetMessageCode();
    } catch (...) {
        return "other";
    }
    return "";
}
