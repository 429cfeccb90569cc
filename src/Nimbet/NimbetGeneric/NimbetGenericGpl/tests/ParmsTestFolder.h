#pragma once
// Test helper for the parameter-file tests: a private temporary folder with
// helpers to write and read its files, and the stream arguments that every
// parameter file of the system uses ("=", ",;", "#", "[" and "]").

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"

class ParmsTestFolder {
public:
    ParmsTestFolder() {
        char folder[] = "/tmp/parms_test_XXXXXX";
        char* made = mkdtemp(folder);
        m_folder = made != nullptr ? made : "";
    }
    ~ParmsTestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    ParmsTestFolder(ParmsTestFolder const&) = delete;
    ParmsTestFolder& operator=(ParmsTestFolder const&) = delete;

    std::string Path(std::string const& name) const { return m_folder + "/" + name; }
    std::string const& Folder() const { return m_folder; }

    std::string Write(std::string const& name, std::string const& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }
    static std::string Read(std::string const& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The number of entries in the folder (to see that no temporary file stays).
    size_t Entries() const {
        size_t n = 0;
        for (auto const& entry : std::filesystem::directory_iterator(m_folder)) {
            (void)entry;
            ++n;
        }
        return n;
    }

    // The marks of a stream: the system's unless a test says otherwise.
    struct Marks {
        char const* assignment = "=";
        char const* separators = ",;";
        char const* endMarkStart = "";
        char const* endMarkEnd = "";
    };

    static std::unique_ptr<CQZGParmsStreamFile> Stream(std::string const& path, Marks const& marks,
                                                       bool strict = false) {
        return std::make_unique<CQZGParmsStreamFile>(
            MuscleString("TestParmsFile"), MuscleString(path.c_str()),
            MuscleString(marks.assignment), MuscleString(marks.separators), MuscleString("#"),
            MuscleString("["), MuscleString("]"), MuscleString(marks.endMarkStart),
            MuscleString(marks.endMarkEnd), false, strict);
    }
    // A stream with the system's marks on `path`.
    static std::unique_ptr<CQZGParmsStreamFile> Stream(std::string const& path, bool strict = false,
                                                       char const* separators = ",;") {
        Marks marks;
        marks.separators = separators;
        return Stream(path, marks, strict);
    }

private:
    std::string m_folder;
};

// The code of the CQZGParmsException that `call` throws, or kParmsNoError.
constexpr int kParmsNoError = -1;
template <typename F>
int ParmsErrorCode(F&& call) {
    try {
        call();
    } catch (CQZGParmsException const& e) {
        return e.GetCode();
    }
    return kParmsNoError;
}
