#pragma once
// Puts back, when it goes, the process-wide configuration values a test
// changes: the basic file's values kept by the parameters manager and every
// engine value (each key of QZEngineConfKeys.h). The tests of one program
// share these instances; values a test leaves behind would be what the next
// test starts from.

#include <vector>

#include "QZProviderEngine/CKWDParametersManager.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"

class ConfigurationStateGuard {
public:
    ConfigurationStateGuard() : m_parameters(*CKWDParametersManager::GetInstance()) {
        for (size_t i = 0; i < kQZEngineKeyCount; ++i) {
            QZEngineKey const key = QZEngineKey::At(i);
            m_values.push_back(
                {Supplier().Number(key), Supplier().Text(key), Supplier().Values(key)});
        }
    }
    ~ConfigurationStateGuard() {
        *CKWDParametersManager::GetInstance() = m_parameters;
        for (size_t i = 0; i < kQZEngineKeyCount; ++i) {
            QZEngineKey const key = QZEngineKey::At(i);
            Supplier().SetNumber(key, m_values[i].number);
            Supplier().SetText(key, m_values[i].text);
            Supplier().SetValues(key, m_values[i].values);
        }
    }
    ConfigurationStateGuard(ConfigurationStateGuard const&) = delete;
    ConfigurationStateGuard& operator=(ConfigurationStateGuard const&) = delete;

private:
    struct Value {
        int64_t number;
        CQZGUnixFSFileName text;
        StringList values;
    };
    static QZEngineConfSupplier& Supplier() { return *QZEngineConfSupplier::GetInstance(); }

    CKWDParametersManager const m_parameters;
    std::vector<Value> m_values;
};
