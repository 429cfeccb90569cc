// The OS objects' trace lines: written to a log that takes the trace
// category, and to no log that does not.

#include "OSObjects/CQZGOSOTrace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "OSObjects/tests/OSOTestSupport.h"

namespace {

std::string ReadAll(std::string const& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(OSOTrace, ALineIsWrittenOnlyWhereALogTakesTheTrace) {
    OSOTempDir folder;
    struct {
        char const* name;
        unsigned long mask;
        bool written;
    } const cases[] = {
        {"trace.log", 0x8, true},
        {"all.log", ~0ul, true},
        {"errors.log", 0x1, false},
    };
    CQZGLogsMgr* manager = CQZGLogsMgr::GetInstance();
    for (auto const& c : cases) {
        SQZGLogRetentionParms retention;
        retention.m_bChangeLogsInInit = false;
        auto log = std::make_unique<CQZGLogger>(
            retention, nullptr, CQZGUnixFSFileName(folder.Path().c_str()),
            CQZGUnixFSFileName(c.name), CQZGUnixFSFileName("./old"), 0, MuscleString(), 0);
        ASSERT_EQ(manager->RegisterLog(log.get(), c.mask, eNimbetLogDaemon), 0);
        OSO_TRACE("CQZGOSOTraceProbe", "CQZGOSOTrace_test.cpp", "Probe line %d of %s", 7, c.name);
        log->CloseLog();
        manager->UnRegisterLog(log.get());
        std::string const text = ReadAll(folder.File(c.name));
        EXPECT_EQ(text.find(std::string("Probe line 7 of ") + c.name) != std::string::npos,
                  c.written)
            << c.name << ": " << text;
    }
}

}  // namespace
