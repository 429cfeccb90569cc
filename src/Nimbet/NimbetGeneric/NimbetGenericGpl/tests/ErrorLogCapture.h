#pragma once
// Test fixture: a real log file in a private temporary folder, registered with
// the log manager for a category mask, so that a test can read back the lines
// the error stack and the assertion write. The log has no columns, so a line
// is the delimiter (one blank) followed by the text; Lines() drops that blank.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"

class ErrorLogCapture {
public:
    explicit ErrorLogCapture(unsigned long mask = ~0ul) {
        char folder[] = "/tmp/generr_logs_XXXXXX";
        m_folder = mkdtemp(folder);
        m_pLog =
            new CQZGLogger(SQZGLogRetentionParms(), nullptr, CQZGUnixFSFileName(m_folder.c_str()),
                           CQZGUnixFSFileName("capture.log"),
                           CQZGUnixFSFileName((m_folder + "/old").c_str()), 0, MuscleString(""), 0);
        m_bFlushBefore = CQZGLogsMgr::GetInstance()->GetLogsMgrFlush();
        CQZGLogsMgr::GetInstance()->SetLogsMgrFlush(true);
        CQZGLogsMgr::GetInstance()->RegisterLog(m_pLog, mask, eNimbetLogDaemon);
    }

    ~ErrorLogCapture() {
        CQZGLogsMgr::GetInstance()->UnRegisterLog(m_pLog);
        CQZGLogsMgr::GetInstance()->SetLogsMgrFlush(
            m_bFlushBefore);  // later tests see it as it was
        delete m_pLog;
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    ErrorLogCapture(ErrorLogCapture const&) = delete;
    ErrorLogCapture& operator=(ErrorLogCapture const&) = delete;

    // The non-empty lines written so far.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::ifstream in(m_pLog->GetFullPath().Cstr());
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines.push_back(line.substr(1));
        return lines;
    }

private:
    std::string m_folder;
    CQZGLogger* m_pLog;
    bool m_bFlushBefore = false;
};
