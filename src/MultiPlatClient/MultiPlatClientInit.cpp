#include "MultiPlatClient/MultiPlatClientInit.h"

#include "Cryptolib/VQPKI/VQSSL.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UICallbacks.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWordsEngine.h"
#include "Owbglbl/SafeString.h"
#include "contentscan/ContentCheckers.h"
#include "contentscan/ContentScan.h"
#include "contentscan/KnownFileTypes.h"

namespace {

// The scan's suffix list comes from the calling thread's user interface.
FileTypeSuffixItem* ScanSuffixes(void* context, void* connection, int* count) {
    return UIGetAlternateSuffixes(static_cast<UIContext*>(context),
                                  static_cast<Comm_server_block*>(connection), count);
}

void ScanFree(void* list) {
    UIFree(list);
}

const ContentScanUI kScanUI{&ScanSuffixes, &ScanFree};

// The connection layer's start: the keyword id texts, the content checkers
// of the known file types, the TLS library and the content scanner.
long StartConnectionLayer(Comm_server_block* block) {
    VQSVCKeyWordsInit();
    for (char const* extension : {"TXT", "LOG", ""})
        SetFileTypeChecker(extension, &ascmagicDrv);
    SetFileTypeChecker("VQL", &VQLScan);
    SetContentScanUI(&kScanUI);
    if (VQSSL_AddAllAlgorithms() != 1) {
        SetCommErrorText(block, "%s", "The TLS library's algorithm tables could not be set up.");
        return -1;
    }
    ContentScanStartup();
    return 0;
}

}  // namespace

long MultiPlatClientInit(char* errorText) {
    Comm_server_block block;
    QZVaultProtocol::Init(0);
    VQSVCKeyWordsEngine::Instance();
    if (StartConnectionLayer(&block) != 0) {
        if (errorText != nullptr)
            SafeStrncpy(errorText, block.szErrorText, COMM_ERROR_TEXT_SIZE);
        return -1;
    }
    return 0;
}

void MultiPlatClientTerminate() {
    Comm_server_block block;
    block.szErrorText[0] = '\0';
    ContentScanShutdown();
}

void MultiPlatClientDisableI18N() {
    CQZGI18NString::SetDontUseI18N();
}
