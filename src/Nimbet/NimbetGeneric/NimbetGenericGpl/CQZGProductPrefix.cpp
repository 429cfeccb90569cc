#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"

#include <utility>

std::string CQZGProductPrefix::m_stProductPrefix = "UNKNOWN";
CQZGProductPrefix* CQZGProductPrefix::m_pProductPrefix = nullptr;

CQZGProductPrefix* CQZGProductPrefix::Instance() {
    if (m_pProductPrefix == nullptr)
        m_pProductPrefix = new CQZGProductPrefix;
    return m_pProductPrefix;
}

void CQZGProductPrefix::SetProductPrefix(std::string prefix) {
    m_stProductPrefix = std::move(prefix);
}

std::string CQZGProductPrefix::GetProductPrefix() {
    return m_stProductPrefix;
}
