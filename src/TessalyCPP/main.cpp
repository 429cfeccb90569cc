// Tessaly: prepares the daemon's Vault environment once per installation.
//     Tessaly -CredFilePath <file> -VaultFilePath <file> -ProductType <ZEL|RUX> [...]
// Its account of the run goes to "Tessaly.log" in the product's log folder;
// the exit code is 0 when every step succeeded, minus the number of failed
// steps otherwise, and -1 (255) when an error stopped the run.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/SQZGLogRetentionParms.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "TessalyCPP/ParametersManager/TessalyFiles.h"
#include "TessalyCPP/Tessaly.h"
#include "TessalyCPP/TessalyParms.h"

namespace {

char const kLogName[] = "Tessaly.log";
char const kZelLogs[] = "/var/tmp/zel-install-logs";
char const kRuxLogs[] = "/var/tmp/rux-install-logs";

// `value` as one word of a shell command line.
std::string ShellWord(std::string const& value) {
    if (!value.empty() &&
        value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                "0123456789_./:=,+-") == std::string::npos)
        return value;
    std::string quoted = "'";
    for (char const c : value)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command that gives the existing provider user a new password and
// this host its credential file: this run's options (as given or answered),
// the Vault definition where the run keeps it, and
// -PreviousInstallationType ALL.
std::string NewCredFileCommand(int productType) {
    std::string command = "Tessaly";
    auto option = [&command](char const* name, std::string const& value) {
        if (!value.empty())
            command += std::string(" -") + name + " " + ShellWord(value);
    };
    auto parameter = [](char const* name) {
        return std::string(TessalyParms::GetParameter(name).Cstr());
    };
    option("CredFilePath", parameter("CredFilePath"));
    option("VaultFilePath", std::string(Tessaly::UNIX_VAULT_FILE_PATH.Cstr()) + "/" +
                                (productType == Tessaly::kProductRux ? Tessaly::VaultFileNameRUX
                                                                     : Tessaly::VaultFileName)
                                    .Cstr());
    for (char const* name :
         {"ProductType", "KeywardUser", "KeywardConfSafe", "MainKeywardConfFilePath",
          "OverrideExistingConfFile", "DAXConfigurationSafe", "KeywardUserLocation"})
        option(name, parameter(name));
    option("PreviousInstallationType", "ALL");
    return command;
}

// The run's last line, on standard output and in the log: how many steps
// were done or failed (one failed step and a stopped run both exit with
// 255), and what a host without the provider's credential file still needs,
// since that run exits with 0 and the daemon does not start without it.
std::string ClosingLine(std::string const& stopped, std::vector<std::string> const& failed,
                        int result, MuscleString const& missingCredFile,
                        MuscleString const& providerUser, int productType) {
    if (!stopped.empty())
        return "The run stopped before its steps ended (exit code 255): " + stopped;
    std::string line;
    if (failed.empty()) {
        line = StFormatMsg("%d of %d steps done.", Tessaly::kStepCount, Tessaly::kStepCount);
    } else {
        std::string names;
        for (std::string const& name : failed)
            names += (names.empty() ? "" : ", ") + name;
        line = StFormatMsg("%zu of %d steps failed (exit code %d): %s.", failed.size(),
                           Tessaly::kStepCount, result & 0xFF, names.c_str());
    }
    if (missingCredFile.Length() > 0)
        line += StFormatMsg(
            " This host still needs the credential file [%s] of the provider user [%s]: the "
            "daemon does not start without it (039E). Make it with: %s (the user gets a new "
            "password; a host that uses its old file then needs the new one)",
            missingCredFile.Cstr(), providerUser.Cstr(), NewCredFileCommand(productType).c_str());
    return line;
}

}  // namespace

// Opens and registers the tool's log in the product's log folder, made (or
// checked) owner-only; the folder used. Anyone may create names in
// /var/tmp, so a folder planted there under that name, which the tool
// refuses, would stop every run: the log then goes to a new private folder
// beside it, and the refusal, naming that folder, is shown and logged.
std::string OpenInstallLog(std::unique_ptr<CQZGLogger>& log, MuscleString const& folder) {
    std::string refusal;
    std::string const used = tessaly_files::PrivateFolderOrNew(folder.Cstr(), refusal);
    if (!refusal.empty())
        std::printf("%s\n", refusal.c_str());
    std::string const old = used + "/old";
    Tessaly::EnsureFolder(old.c_str());
    Tessaly::SetLogFolder(MuscleString(used.c_str()));
    SQZGLogRetentionParms retention;
    retention.m_nSizeLimitMB = 16;
    retention.m_nRecyclePeriodMinutes = 0;
    log = std::make_unique<CQZGLogger>(retention, nullptr, CQZGUnixFSFileName(used.c_str()),
                                       CQZGUnixFSFileName(kLogName),
                                       CQZGUnixFSFileName(old.c_str()), 2, MuscleString(" "), 0);
    CQZGLogsMgr::GetInstance()->RegisterLog(log.get(), Tessaly::kLogCategories, eNimbetLogDaemon);
    if (!log->IsOpen())
        throw CQZGException("Tessaly Exception", "Main", "Error opening log file", -1, -1, __FILE__,
                            __LINE__);
    if (!refusal.empty())
        Tessaly::LogMessage(refusal.c_str());
    return used;
}

int main(int argc, char** argv) {
    auto tessaly = std::make_unique<Tessaly>();
    std::unique_ptr<CQZGLogger> log;
    std::string zelLogs = kZelLogs;
    std::string ruxLogs = kRuxLogs;
    int result = 0;
    // What stopped the run (empty: it ran its steps), for the closing line.
    std::string stopped;
    try {
        if (int const answered = TessalyParms::ParseCommandLine(argc, argv); answered != 0)
            return answered > 0 ? 0 : -1;
    } catch (CQZGException const& e) {
        std::printf("%s\n", e.GetMessage().c_str());
        return -1;
    }
    try {
        MuscleString const folder =
            Tessaly::GetLogFolder(TessalyParms::GetParameter("ProductType"));
        std::string const used = OpenInstallLog(log, folder);
        // The closing message names the folder the log went to.
        (folder == MuscleString(kZelLogs) ? zelLogs : ruxLogs) = used;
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
        stopped = e.GetMessage();
        result = -1;
    }
    std::string const closing =
        ClosingLine(stopped, tessaly->FailedSteps(), result, tessaly->MissingCredFile(),
                    tessaly->GetProviderUser(), tessaly->GetProductType());
    tessaly->Disconnect();
    tessaly.reset();
    if (log) {
        Tessaly::LogMessage(closing.c_str());
        CQZGLogsMgr::GetInstance()->UnRegisterLog(log.get());
        log.reset();
    }
    if (result != 0)
        std::printf(
            "Error occurred while trying to create Vault environment. For more details check the "
            "%s%s%s file\n Or the %s%s%s file.\n",
            zelLogs.c_str(), "/", kLogName, ruxLogs.c_str(), "/", kLogName);
    std::printf("%s\n", closing.c_str());
    return result;
}
