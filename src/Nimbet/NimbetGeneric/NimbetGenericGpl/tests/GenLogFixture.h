#pragma once
// Shared set-up of the log file and log manager tests: a private folder per
// test, a settable clock for the log files (no real waiting for age
// recycling), local time pinned to UTC, and a datagram socket that stands in
// for the system log daemon.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class GenLogFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Microseconds since the epoch of a UTC date and time.
    static int64_t At(int year, int month, int day, int hour, int minute, int second,
                      int micro = 0);
    static void SetNow(int64_t micros);
    static void Advance(int64_t seconds);

    std::string Path(std::string const& name) const { return m_folder + "/" + name; }
    static std::string ReadFile(std::string const& path);
    static std::vector<std::string> ReadLines(std::string const& path);
    static std::vector<std::string> List(std::string const& folder);
    static void WriteFile(std::string const& path, std::string const& content);

    // Starts the stand-in system log; records sent afterwards are read with
    // SysLogRecords (non-blocking).
    void StartSysLog();
    std::vector<std::string> SysLogRecords();

    std::string m_folder;

private:
    int m_syslog = -1;
};
