#pragma once
// Shared test support of the XML layer: a fixture that keeps the library
// running for one test (its guard stops it again at the end, so tests do not
// depend on each other), a private temporary folder, and a check that an
// operation raises CQZXMLException with a given code.

#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/CQZXMLException.h"
#include "QZXML/CQZXMLLib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

class QZXMLTempFolder {
public:
    QZXMLTempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qzxml-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data()))
            m_path = made;
    }
    ~QZXMLTempFolder() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    QZXMLTempFolder(QZXMLTempFolder const&) = delete;
    QZXMLTempFolder& operator=(QZXMLTempFolder const&) = delete;

    std::string const& Path() const { return m_path; }
    std::string Write(std::string const& name, std::string const& content) const {
        std::string const file = m_path + "/" + name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::string m_path;
};

// The whole content of the file `path` ("" when it cannot be read).
inline std::string QZXMLReadFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `work` and returns the CQZXMLException it raised (none: a failure).
template <class Work>
std::optional<CQZXMLException> QZXMLCatch(Work&& work) {
    try {
        work();
    } catch (CQZXMLException const& e) {
        return e;
    }
    ADD_FAILURE() << "no CQZXMLException raised";
    return std::nullopt;
}

#define EXPECT_QZXML_CODE(statement, code, codeEx)                              \
    do {                                                                        \
        SCOPED_TRACE(#statement);                                               \
        auto raised_ = QZXMLCatch([&] { statement; });                          \
        if (raised_) {                                                          \
            EXPECT_EQ((code), raised_->GetCode()) << raised_->GetMessage();     \
            EXPECT_EQ((codeEx), raised_->GetCodeEx()) << raised_->GetMessage(); \
        }                                                                       \
    } while (0)

class QZXMLTest : public ::testing::Test {
protected:
    // The root element of `xml` parsed by the fixture's parser (which keeps
    // the document alive until the test ends).
    CQZXMLDomNode Root(std::string const& xml) {
        m_parser->Parse("test", xml, false);
        return m_parser->GetDocument().GetRootElement();
    }

    CQZXMLLib m_lib{true};
    std::unique_ptr<CQZXMLDomParser> m_parser = std::make_unique<CQZXMLDomParser>();
};
