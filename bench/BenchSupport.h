#pragma once
// Helpers shared by the benchmark programs: a private temporary folder and a
// log file registered with the log manager inside it, so that benchmarks of
// code that logs write to a real file (and never to the system log).

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"

// A folder made with mkdtemp under $TMPDIR (or /tmp), removed with
// everything in it at the end.
class BenchTempFolder {
public:
    BenchTempFolder() {
        char const* base = getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/keyward_bench_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + pattern);
        m_path = pattern;
    }
    ~BenchTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    BenchTempFolder(BenchTempFolder const&) = delete;
    BenchTempFolder& operator=(BenchTempFolder const&) = delete;

    std::string const& Path() const { return m_path; }

private:
    std::string m_path;
};

// A log file "bench.log" in its own temporary folder, registered with the
// log manager for `mask` while the object lives. No recycling by age or
// size, so a long run only makes the file longer.
class BenchLogFile {
public:
    explicit BenchLogFile(unsigned long mask, unsigned long columns = 0)
        : m_log(Retention(), nullptr, CQZGUnixFSFileName(m_folder.Path().c_str()),
                CQZGUnixFSFileName("bench.log"),
                CQZGUnixFSFileName((m_folder.Path() + "/old").c_str()), columns, MuscleString(),
                0) {
        if (CQZGLogsMgr::GetInstance()->RegisterLog(&m_log, mask, eNimbetLogDaemon) != 0)
            throw std::runtime_error("could not register the benchmark log in " + m_folder.Path());
    }
    ~BenchLogFile() { CQZGLogsMgr::GetInstance()->UnRegisterLog(&m_log); }
    BenchLogFile(BenchLogFile const&) = delete;
    BenchLogFile& operator=(BenchLogFile const&) = delete;

    CQZGLogger& Log() { return m_log; }

private:
    static SQZGLogRetentionParms Retention() {
        SQZGLogRetentionParms retention;
        retention.m_bChangeLogsInInit = false;
        return retention;
    }

    BenchTempFolder m_folder;  // declared first: it must exist before the log
    CQZGLogger m_log;
};
