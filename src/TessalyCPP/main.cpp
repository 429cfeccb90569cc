// Tessaly: prepares the daemon's Vault environment once per installation.
//     Tessaly -CredFilePath <file> -VaultFilePath <file> -ProductType <ZEL|RUX> [...]
// Its account of the run goes to "Tessaly.log" in the product's log folder;
// the exit code is 0 when every step succeeded, minus the number of failed
// steps otherwise, and -1 (255) when an error stopped the run.
#include <cstdio>
#include <memory>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/SQZGLogRetentionParms.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "TessalyCPP/Tessaly.h"
#include "TessalyCPP/TessalyParms.h"

namespace {

char const kLogName[] = "Tessaly.log";

}  // namespace

// Creates (or checks) the log folder, owner-only, and opens and registers
// the tool's log in it.
void OpenInstallLog(std::unique_ptr<CQZGLogger>& log, MuscleString const& folder,
                    MuscleString const& oldFolder) {
    Tessaly::EnsureFolder(folder.Cstr());
    Tessaly::EnsureFolder(oldFolder.Cstr());
    SQZGLogRetentionParms retention;
    retention.m_nSizeLimitMB = 16;
    retention.m_nRecyclePeriodMinutes = 0;
    log = std::make_unique<CQZGLogger>(
        retention, nullptr, CQZGUnixFSFileName(folder.Cstr()), CQZGUnixFSFileName(kLogName),
        CQZGUnixFSFileName(oldFolder.Cstr()), 2, MuscleString(" "), 0);
    CQZGLogsMgr::GetInstance()->RegisterLog(log.get(), Tessaly::kLogCategories, eNimbetLogDaemon);
    if (!log->IsOpen())
        throw CQZGException("Tessaly Exception", "Main", "Error opening log file", -1, -1, __FILE__,
                            __LINE__);
}

int main(int argc, char** argv) {
    auto tessaly = std::make_unique<Tessaly>();
    std::unique_ptr<CQZGLogger> log;
    int result = 0;
    try {
        TessalyParms::ParseCommandLine(argc, argv);
    } catch (CQZGException const& e) {
        std::printf("%s\n", e.GetMessage().c_str());
        return -1;
    }
    try {
        MuscleString const folder =
            Tessaly::GetLogFolder(TessalyParms::GetParameter("ProductType"));
        MuscleString old(folder);
        old += MuscleString("/old");
        OpenInstallLog(log, folder, old);
        auto parameter = [](char const* name) { return TessalyParms::GetParameter(name); };
        tessaly->Init(parameter("DAXConfigurationSafe"), parameter("ProductType"),
                      parameter("PreviousInstallationType"), parameter("OverrideExistingConfFile"),
                      parameter("KeywardUserLocation"), parameter("KeywardUser"),
                      parameter("MainKeywardConfFilePath"), parameter("KeywardConfSafe"),
                      parameter("CredFilePath"));
        result = tessaly->Run();
    } catch (CQZGException const& e) {
        std::string const line =
            StFormatMsg("Error occurred while trying to create Vault environment. Reason: %s",
                        e.GetMessage().c_str());
        Tessaly::LogMessage(line.c_str());
        // Without a log the reason is shown here.
        if (!log || !log->IsOpen())
            std::printf("%s\n", line.c_str());
        result = -1;
    }
    tessaly->Disconnect();
    tessaly.reset();
    if (log) {
        CQZGLogsMgr::GetInstance()->UnRegisterLog(log.get());
        log.reset();
    }
    if (result != 0)
        std::printf(
            "Error occurred while trying to create Vault environment. For more details check the "
            "%s%s%s file\n Or the %s%s%s file.\n",
            "/var/tmp/zel-install-logs", "/", kLogName, "/var/tmp/rux-install-logs", "/", kLogName);
    return result;
}
