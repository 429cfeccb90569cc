#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWordsEngine.h"

// Constant-initialised: null until the first Instance call, whenever it comes.
VQSVCKeyWordsEngine* VQSVCKeyWordsEngine::singlton = nullptr;

VQSVCKeyWordsEngine* VQSVCKeyWordsEngine::Instance() {
    if (singlton == nullptr) {
        singlton = new VQSVCKeyWordsEngine();
    }
    return singlton;
}

void VQSVCKeyWordsEngine::Register(VQSVCKEYWORD_ASSIGN_CLASS_BASE* keyword) {
    m_KeyWords.push_back(keyword);
    VQSVCSetKeyWordName(keyword->GetId(), keyword->GetText().c_str());
}

void VQSVCKeyWordsEnsureRegistered() {
    if (KeyWordsLastId >= 0) {
        return;
    }
    for (auto const& row : VQSVCKeyWordRows) {
        VQSVCSetKeyWordName(row.iId, row.pszText);
    }
}

// The keyword objects, in table order: the order of their construction, and so
// of their registration, before main.
#define VQSVC_KEYWORD_OBJECT(id, NAME, text, secret) \
    VQSVCKEYWORD_##NAME##_ASSIGN_CLASS               \
        VQSVCKEYWORD_##NAME##_ASSIGN_CLASS::Vqsvckeyword##NAME##Assign;
VQSVC_KEYWORD_TABLE(VQSVC_KEYWORD_OBJECT)
#undef VQSVC_KEYWORD_OBJECT
