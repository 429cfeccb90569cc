#pragma once
// Shared set-up of the Unicode string tests: the layer started once per test
// program with a pinned environment (LANG=C.UTF-8) and a pinned operative code
// page, so that code-page results do not depend on the machine: code-page id
// 8859, the list's "iso-8859-8" (Hebrew; U+05D0 is the byte E0, U+00E9 has no
// byte and becomes "?"). The id is used rather than a default converter name
// because this ICU is built with UTF-8 as its fixed default charset.

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDataProbe.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"

class CQZGI18NStringTestBase : public ::testing::Test {
protected:
    static constexpr int kCodepageId = 8859;

    static void SetUpTestSuite() {
        setenv("LANG", "C.UTF-8", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        // Other suites of the same program may have started the layer with
        // other settings (or a replaced data probe): start it afresh.
        if (!CQZGI18NString::s_bInitialized ||
            CQZGI18NString::s_I18NGlobal.m_iCodepageId != kCodepageId ||
            CQZGI18NContainer::s_pCollatorOperative == nullptr) {
            if (CQZGI18NString::s_bInitialized) {
                CQZGI18NString::Term();
            }
            SetI18NDataProbe(nullptr);
            SQZGI18NGlobal settings;
            settings.m_iCodepageId = kCodepageId;
            CQZGI18NString::Init(settings);
        }
        CQZGI18NString::SetVaultEncodingType(I18N_ENCODING_UTF8);
    }
    // The layer is stopped again, so that suites which expect it stopped (its
    // start and stop) also pass when the whole program runs in one process.
    static void TearDownTestSuite() {
        if (CQZGI18NString::s_bInitialized) {
            CQZGI18NString::Term();
        }
        CQZGI18NString::s_I18NGlobal = SQZGI18NGlobal();
    }
    void SetUp() override {
        CQZGI18NString::s_I18NGlobal.m_iImplementationType = SQZGI18NGlobal::kImplementationIcu;
        CQZGI18NString::s_bDontUseI18N = false;
    }
    void TearDown() override {
        CQZGI18NString::s_I18NGlobal.m_iImplementationType = SQZGI18NGlobal::kImplementationIcu;
    }

    // A string from a UTF-8 literal.
    static CQZGI18NString U8(char const* text, int mode = 0) {
        return CQZGI18NString(I18N_ENCODING_UTF8, text, mode);
    }
    static std::string Utf8Of(CQZGI18NString const& s) { return s.GetUTF8(); }
};

// The message code of the I18N exception that `action` raises, or "<none>".
template <class TAction>
std::string I18NCodeOf(TAction action) {
    try {
        action();
    } catch (CQZGI18NBaseException const& e) {
        return e.GetMessageCode();
    }
    return "<none>";
}

// Expects `statement` to raise the I18N exception with `code`; streamable.
#define EXPECT_I18N_CODE(statement, code) EXPECT_EQ(I18NCodeOf([&] { statement; }), code)
