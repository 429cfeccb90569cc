#include "Qorlin/QorlinCommon/tests/QorlinTestSupport.h"

#include <dirent.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

QorlinTempFolder::QorlinTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qorlin-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data()))
        m_path = made;
}

QorlinTempFolder::~QorlinTempFolder() {
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

std::string QorlinTempFolder::Write(std::string const& name, std::string const& content) const {
    std::string const path = m_path + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string QorlinReadFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int QorlinOpenDescriptors() {
    int count = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

CQZGException QorlinRaised(std::function<void()> const& call) {
    try {
        call();
    } catch (CQZGException const& e) {
        return e;
    }
    ADD_FAILURE() << "no exception was raised";
    return CQZGException();
}
