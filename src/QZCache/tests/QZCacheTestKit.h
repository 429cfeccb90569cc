#pragma once
// What the cache library's tests (and its fuzz target) share: a storage of
// lines in memory that counts its uses and can fail a write, a small cached
// object type with its data mapper and lookup table (and a note stored and
// the notes listed), the SHA-1 of a text as
// the openssl tool computes it, and re-running one test in a new process.
// Header-only, so that the fuzz target can use it too.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZCachedObjectAccess.h"
#include "QZCache/CQZDataMapper.h"
#include "QZCache/CQZOMObjectBase.h"
#include "QZCache/CQZPersistentStorageBase.h"
#include "QZCache/IOMDataMapper.h"
#include "QZCache/QZCacheRecordText.h"
#include "QZCache/QZOMDataMapperManager.h"

namespace qzcachekit {

// Lines in memory. A save's lines become the stored content only at Close.
class MemoryStorage : public CQZPersistentStorageBase {
public:
    explicit MemoryStorage(bool encrypt = false) : CQZPersistentStorageBase(encrypt) {}
    void OpenForRead() override {
        Abandon();
        ++opens;
        reading = true;
        next = 0;
    }
    void OpenForWrite() override {
        Abandon();
        ++opens;
        writing = true;
        pending.clear();
    }
    void Close() override {
        if (writing)
            stored = pending;
        writing = reading = false;
        ++closes;
    }
    void Abandon() noexcept override {
        if (writing || reading)
            ++abandons;
        writing = reading = false;
        pending.clear();
    }
    void WriteLine(std::string const& line) override {
        if (failWriteAfter >= 0 && static_cast<int>(pending.size()) >= failWriteAfter)
            throw CachePersistentStorageWriteException("CachePersistentStorageWriteException",
                                                       "MemoryStorage", "write refused", -1, -1,
                                                       "kit", 0, true, true);
        pending.push_back(line);
    }
    std::string ReadLine() override { return next < stored.size() ? stored[next++] : ""; }

    std::vector<std::string> stored;
    std::vector<std::string> pending;
    size_t next = 0;
    bool reading = false;
    bool writing = false;
    int failWriteAfter = -1;
    int opens = 0;
    int closes = 0;
    int abandons = 0;
};

class NoteMapper;

// A cached note: a name (its identifier) and a text. Criteria: "*", or
// "name=<text>" compared without regard to case; anything else is 080E.
// Indexed under "name=" and its name in lower case.
class Note : public CQZOMObjectBase, public CQZCachedObjectAccess<Note> {
public:
    static constexpr int Type = 7;
    Note(CQZCache* cache, std::string name, std::string text);
    Note(Note const&) = default;
    bool IsMatch(std::string& criteria) override {
        if (criteria == "*")
            return true;
        if (criteria.rfind("name=", 0) != 0)
            throw OMQueryNotValidException("OMQueryNotValidException", "Note", "080E", -1, -1,
                                           "kit", 0, true, true);
        std::string const wanted = criteria.substr(5);
        return wanted.size() == name.size() &&
               std::equal(wanted.begin(), wanted.end(), name.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    }
    CQZOMObjectBase* Clone() const override { return new Note(*this); }
    std::string GetIdentifier() const override { return name; }
    std::vector<std::string> GetLookupTerms() const override { return {"name=" + Lower(name)}; }
    std::optional<std::string> GetCriteriaTerm(std::string const& criteria) const override {
        if (criteria.rfind("name=", 0) != 0)
            return std::nullopt;
        return "name=" + Lower(criteria.substr(5));
    }
    static std::string Lower(std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    std::string name;
    std::string text;
};

// "Name=<name>", 0x1F, "Text=<text>".
class NoteMapper : public CQZDataMapper {
public:
    static NoteMapper* GetInstance() {
        static NoteMapper* instance = new NoteMapper();
        return instance;
    }
    std::string Serialize(CQZOMObjectBase const* object) const override {
        auto const* note = dynamic_cast<Note const*>(object);
        if (note == nullptr)
            throw OMSerializeDataException("OMSerializeDataException", "NoteMapper", "028E", -1, -1,
                                           "kit", 0, true, true);
        CQZRecordWriter writer("NoteMapper", note->name);
        return writer.Keyed("Name=", note->name).Keyed("Text=", note->text).Text();
    }
    std::unique_ptr<CQZOMObjectBase> Deserialize(std::string const& record) const override {
        CQZRecordReader reader(record, "NoteMapper");
        std::string name = reader.Keyed("Name=");
        std::string text = reader.Keyed("Text=");
        if (name.empty())
            reader.Refuse(__LINE__);
        return std::make_unique<Note>(nullptr, std::move(name), std::move(text));
    }
};

inline Note::Note(CQZCache* cache, std::string n, std::string t)
    : CQZOMObjectBase(cache, NoteMapper::GetInstance(), Type),
      name(std::move(n)),
      text(std::move(t)) {}

// Stores a note of `name` and `text` under `key`.
inline void PutNote(CQZCache& cache, long long key, std::string name, std::string text) {
    Note note(&cache, std::move(name), std::move(text));
    note.SetKey(key);
    cache.AddObject(note, false);
}

// The cache's notes as "key:name:text", in key order.
inline std::vector<std::string> NoteNames(CQZCache& cache) {
    std::vector<std::string> names;
    for (auto& object : cache.FindObjects("*", Note::Type, false))
        names.push_back(std::to_string(object->GetKey()) + ":" + dynamic_cast<Note&>(*object).name +
                        ":" + dynamic_cast<Note&>(*object).text);
    return names;
}

class NoteTable : public IOMDataMapper {
public:
    CQZDataMapper* GetDataMapper(int type) override {
        return type == Note::Type ? NoteMapper::GetInstance() : nullptr;
    }
};

// What a test process sets up as the daemon would: no FIPS mode (this
// machine has no FIPS module), the product prefix "KWD" of the messages, and
// the note table registered once.
inline void PrepareProcess() {
    static bool const once = [] {
        CQZGCryptoSvcs::SetFIPSMode(false);
        CQZGProductPrefix::SetProductPrefix("KWD");
        QZOMDataMapperManager::GetInstance()->AddDataMapper(new NoteTable());
        return true;
    }();
    (void)once;
}

// The upper-case SHA-1 of the text, computed by the openssl tool.
inline std::string OpensslSha1(std::string const& text) {
    char path[] = "/tmp/qzcache-sha1-XXXXXX";
    int const fd = mkstemp(path);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return "mkstemp failed";
    close(fd);
    std::string const command = std::string("openssl dgst -sha1 -r ") + path;
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        pclose(pipe);
    }
    unlink(path);
    output = output.substr(0, output.find(' '));
    for (char& c : output)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return output;
}

// Runs the test `filter` of this program (as a rule a DISABLED_ one, which
// the normal run leaves out) in a new process with the given environment
// assignments added; its exit status (0 when it passed), or kNoTestRan when
// the filter matched no test (which the child's run reports as a pass).
inline constexpr int kNoTestRan = 126;
inline int RunInNewProcess(std::string const& filter, std::vector<std::string> const& env) {
    char report[] = "/tmp/qzcache-child-XXXXXX";
    int const fd = mkstemp(report);
    if (fd < 0)
        return 127;
    close(fd);
    pid_t const pid = fork();
    if (pid == 0) {
        for (std::string const& assignment : env)
            putenv(strdup(assignment.c_str()));
        std::string const option = "--gtest_filter=" + filter;
        std::string const output = std::string("--gtest_output=json:") + report;
        execl("/proc/self/exe", "child", option.c_str(), "--gtest_also_run_disabled_tests",
              output.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The report's first count is the number of tests that ran.
    std::string text;
    if (FILE* in = fopen(report, "r")) {
        char buffer[256];
        size_t const got = fread(buffer, 1, sizeof buffer, in);
        text.assign(buffer, got);
        fclose(in);
    }
    unlink(report);
    int const rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::size_t const at = text.find("\"tests\":");
    if (rc == 0 && (at == std::string::npos || std::atoi(text.c_str() + at + 8) < 1))
        return kNoTestRan;
    return rc;
}

}  // namespace qzcachekit
