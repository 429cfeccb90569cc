// Fuzz target of the credential-file reader: the input is written as a
// credential file and opened through the factory, which recognises the kind,
// checks it, converts a legacy file (writing the new file and its ".old"
// copy beside it) and builds the kind's object; the object's values are then
// read and, for the kinds whose secret lives in the file, deciphered.
// Token files are not opened: their module path would be loaded.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileProxy.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileToken.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"

namespace {

std::string g_folder;
std::string g_path;

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CQZGI18NString::Init(SQZGI18NGlobal());
    CQZGCryptoSvcs::SetFIPSMode(false);
    CQZGCryptoSvcs::GetInstance();
    // Scratch files in a memory file system where there is one: a long run
    // then waits on no disk write-back.
    std::error_code ignored;
    std::string folder = std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "/tmp";
    folder += "/credfile_fuzz_XXXXXX";
    if (mkdtemp(folder.data()) != nullptr) {
        g_folder = folder;
        g_path = g_folder + "/input.cred";
        std::atexit(RemoveFolder);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (g_path.empty())
        return 0;
    std::ofstream(g_path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
    unlink((g_path + ".old").c_str());
    CQZGCredFileFactory factory;
    CQZGCredFile* loaded = nullptr;
    factory.LoadCredFile(CQZGUnixFSFileName(g_path.c_str()), loaded, true);
    std::unique_ptr<CQZGCredFile> const file(loaded);
    if (file) {
        file->LoadVerificationAttributes();
        file->GetLogonUserName();
        file->GetCredFileVersion();
        switch (file->GetCredFileType()) {
            case EQZGCredFileTypes::eProxy: {
                destructablestring password;
                static_cast<CQZGCredFileProxy&>(*file).GetProxyPassword(password);
                break;
            }
            case EQZGCredFileTypes::eToken: {
                destructablestring pin;
                static_cast<CQZGCredFileToken&>(*file).GetPin(pin);
                break;
            }
            default: {
                CQZGI18NDestructibleString password;
                static_cast<CQZGCredFilePassword&>(*file).GetPassword(password);
                static_cast<CQZGCredFilePassword&>(*file).GetNewPassword(password);
                break;
            }
        }
        MuscleString text;
        file->SetOutputText(&text);
        file->Serialize();
    }
    g_ThreadError.GetRef().ClearError();
    return 0;
}
