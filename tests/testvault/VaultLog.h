#pragma once
// The test Vault's log: one JSON object per line, appended to the log file
// and flushed at once, so that a test may read the file while the Vault runs.
//
// JsonLine builds one object field by field (keys in the order added);
// texts are escaped for JSON: quote, backslash and control characters, and
// bytes that are no valid UTF-8 as \u00XX (their Latin-1 reading), so any
// value the wire brings gives a valid line.
//
// VaultLog is shared by every connection thread: Write takes a lock, so lines
// never interleave. A line that cannot be written is dropped (the Vault goes
// on; a test that needs the line then fails on its absence).

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace testvault {

class JsonLine {
public:
    JsonLine& Text(std::string_view key, std::string_view value);
    JsonLine& Number(std::string_view key, std::int64_t value);
    JsonLine& Bool(std::string_view key, bool value);
    // `json` is inserted as it is (an array or object built by the caller).
    JsonLine& Raw(std::string_view key, std::string_view json);
    std::string Finish() const { return m_strText + "}"; }

    // `value` as a JSON string literal, quotes included.
    static std::string Quote(std::string_view value);

private:
    void Key(std::string_view key);
    std::string m_strText = "{";
};

class VaultLog {
public:
    VaultLog() = default;
    VaultLog(VaultLog const&) = delete;
    VaultLog& operator=(VaultLog const&) = delete;
    ~VaultLog();

    // Opens (creates or appends to) the file; false with errno when it cannot.
    bool Open(std::string const& path);
    void Write(JsonLine const& line);

private:
    std::mutex m_mutex;
    std::FILE* m_pFile = nullptr;
};

}  // namespace testvault
