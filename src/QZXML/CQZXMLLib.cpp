#include "QZXML/CQZXMLLib.h"

#include "QZXML/CQZXMLThreadObjects.h"
#include "QZXML/CQZXMLWipingMemoryManager.h"
#include "QZXML/QZXMLRaise.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

namespace {
char const kFile[] = "QZXML/QZXMLLib";
char const kStatic[] = "STATIC";
}  // namespace

bool CQZXMLLib::m_bInit = false;
unsigned char const CQZXMLLib::BOM[4] = {0xEF, 0xBB, 0xBF, 0x00};

CQZXMLLib::CQZXMLLib(bool bInit) {
    if (bInit && !m_bInit) {
        Init();
        m_bStartedHere = true;
    }
}

CQZXMLLib::~CQZXMLLib() {
    if (m_bStartedHere && m_bInit) {
        try {
            Term();
        } catch (CQZXMLException const&) {
            // Nothing left to give back; the flag stays set (see the header).
        }
    }
}

void CQZXMLLib::Init() {
    QZXMLRun(QZXML_HERE(kStatic, kFile), [] {
        // The wiping manager in place of the library's own: documents and
        // texts of protocol messages hold passwords.
        xercesc::XMLPlatformUtils::Initialize(xercesc::XMLUni::fgXercescDefaultLocale, nullptr,
                                              nullptr, CQZXMLWipingMemoryManager::Instance());
    });
    CQZXMLThreadObjects::LibraryStarted();
    m_bInit = true;
}

void CQZXMLLib::Term() {
    // The objects threads keep go first; a thread still using its objects
    // makes the stop refused rather than pulled from under it.
    if (!CQZXMLThreadObjects::DestroyAll())
        QZXMLRaise(0, 0, QZXML_HERE(kStatic, kFile),
                   "a thread still uses the XML layer: the library keeps running");
    try {
        QZXMLRun(QZXML_HERE(kStatic, kFile), [] { xercesc::XMLPlatformUtils::Terminate(); });
    } catch (...) {
        CQZXMLThreadObjects::LibraryStarted();
        throw;
    }
    m_bInit = false;
}

int CQZXMLLib::GetBOMSize() {
    return static_cast<int>(sizeof(BOM));
}

bool CQZXMLLib::isBOMExist(std::string const& text) {
    return text.size() >= 3 && static_cast<unsigned char>(text[0]) == BOM[0] &&
           static_cast<unsigned char>(text[1]) == BOM[1] &&
           static_cast<unsigned char>(text[2]) == BOM[2];
}

std::string CQZXMLLib::RemoveBOMFromString(std::string const& text) {
    if (!isBOMExist(text))
        return text;
    return text.substr(static_cast<std::string::size_type>(GetBOMSize() - 1));
}

void CQZXMLLib::RemoveBOM(char* /*buffer*/) {}
