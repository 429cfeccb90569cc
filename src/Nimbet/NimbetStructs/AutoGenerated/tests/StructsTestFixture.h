#pragma once
// The Unicode layer started with ISO-8859-1 as the operative code page for the
// structure tests, and the calling thread's error stack emptied; the table of
// checks the structure tests share, and the structure that names one object.

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

// A row of a table of checks: what is checked, the check (a CheckValid's
// result), and the message it leaves on the error stack: null for a check
// that passes (returns 0); else the check fails (returns below 0) with that
// message (or one that holds it, as the table says).
struct StructCheck {
    char const* what;
    std::function<int()> check;
    char const* message;
};

// How a row's message meets the one the check left: held in it, or all of it.
enum class StructMessage { Holds, Is };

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

    // CheckValid's result on an empty error stack, as a text: "" when it
    // passes (returns 0), else the message it left (a failure returns below 0;
    // one that leaves no message reads as such).
    template <class T>
    static std::string Check(T const& parms) {
        g_ThreadError.GetRef().ClearError();
        int const result = parms.CheckValid();
        if (result == 0) {
            return "";
        }
        EXPECT_LT(result, 0);
        std::string const message = LastError().Cstr();
        return message.empty() ? "(failed without a message)" : message;
    }

    // Runs each row's check on an empty error stack; a failure names its row.
    static void ExpectChecks(std::span<StructCheck const> rows,
                             StructMessage compare = StructMessage::Holds) {
        for (StructCheck const& row : rows) {
            SCOPED_TRACE(row.what);
            g_ThreadError.GetRef().ClearError();
            int const result = row.check();
            std::string const error = LastError().Cstr();
            if (row.message == nullptr) {
                EXPECT_EQ(result, 0) << error;
            } else {
                EXPECT_LT(result, 0);
                if (compare == StructMessage::Holds) {
                    EXPECT_NE(error.find(row.message), std::string::npos) << error;
                } else {
                    EXPECT_EQ(error, row.message);
                }
            }
        }
    }

    // A structure of type T that names the object `name` in `folder` of the
    // Safe `safe`.
    template <class T>
    static T Named(std::string const& safe, std::string const& folder, std::string const& name) {
        T parms;
        parms.SafeName = safe.c_str();
        parms.Folder = folder.c_str();
        parms.FileName = name.c_str();
        return parms;
    }
};
