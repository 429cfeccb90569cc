#include "MultiPlatClient/MultiPlatClientInit.h"

#include "Cryptolib/VQPKI/VQSSL.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWordsEngine.h"
#include "Owbglbl/SafeString.h"

namespace {

// The connection layer's start: the keyword id texts and the TLS library.
long StartConnectionLayer(Comm_server_block* block) {
    VQSVCKeyWordsInit();
    if (VQSSL_AddAllAlgorithms() != 1) {
        SetCommErrorText(block, "%s", "The TLS library's algorithm tables could not be set up.");
        return -1;
    }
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
}

void MultiPlatClientDisableI18N() {
    CQZGI18NString::SetDontUseI18N();
}
