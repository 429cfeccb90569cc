#pragma once
// The Unicode layer started with ISO-8859-1 as the operative code page for the
// structure tests, and the calling thread's error stack emptied.

#include <gtest/gtest.h>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

class StructsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SQZGI18NGlobal settings;
        settings.m_strCodepageName = "ISO-8859-1";
        CQZGI18NString::s_I18NGlobal = settings;
        CQZGI18NString::Init(settings);
        g_ThreadError.GetRef().ClearError();
    }
    void TearDown() override {
        if (CQZGI18NString::s_bInitialized) {
            CQZGI18NString::Term();
        }
        CQZGI18NString::s_I18NGlobal = SQZGI18NGlobal();
    }
    static MuscleString LastError() { return g_ThreadError.GetRef().GetLastErrorMessage(); }
};
