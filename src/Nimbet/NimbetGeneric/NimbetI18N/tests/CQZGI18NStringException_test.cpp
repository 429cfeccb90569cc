// The exception family: what each class reports when caught as the base, and
// that every raise writes exactly one log record before the throw.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/SQZGI18NGlobal.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/tests/I18NLayerTestLog.h"

namespace {

// Raises exceptions with known arguments, catches them and compares what their getters report with
// values written out by hand. One table drives the check of the classes: a row holds a stored
// raise and its expected results, while thrower, file and line are the same for all rows. The
// logging tests call I18NLayerTestLog::Start right before the step they measure and count records
// from there. The settings structure is checked last, on its own.
constexpr char kFile[] = "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NContainer";
// This is how the Itanium C++ ABI spells the type name of a pointer to a class: P for the pointer,
// 17 for the length of the name, then the name.
constexpr char kThrower[] = "P17CQZGI18NContainer";

struct SRaiseCase {
    char const* className;
    std::function<void()> raise;
    char const* code;
    char const* text;  // the catalogue text filled in, written out by hand
    // std::type_info cannot be copied, so the row keeps a reference. The objects that typeid
    // yields live until the program ends.
    std::type_info const& type;
};

// Stores a raise to be run later. The exception class is named by the caller and the value types
// are deduced, so ("QZS8N102E", 3, 4) carries two ints. The capture is by value because the
// parameters are gone by the time the loop calls the function; references to them would dangle.
template <class E, class... V>
std::function<void()> Raiser(char const* code, V... values) {
    return [=] { RaiseI18NException<E>(kThrower, kFile, 42, code, values...); };
}

}  // namespace

TEST(CQZGI18NStringExceptionTest, EachClassReportsItsCatalogueEntryThroughTheBase) {
    SRaiseCase const cases[] = {
        {"CQZGI18NWrongUsageException", Raiser<CQZGI18NWrongUsageException>("QZS8N027E", 23),
         "QZS8N027E", "No such Collation (23).", typeid(CQZGI18NWrongUsageException)},
        {"CQZGI18NAssertionException", Raiser<CQZGI18NAssertionException>("QZS8N003E", 4),
         "QZS8N003E", "Unicode wrong encoding type (4).", typeid(CQZGI18NAssertionException)},
        {"CQZGI18NIcuException",
         Raiser<CQZGI18NIcuException>("QZS8N205E", 17, "U_FILE_ACCESS_ERROR", "Ascii", "x-none"),
         "QZS8N205E",
         "ICU UConverter open failed. code=17, reason [U_FILE_ACCESS_ERROR]. Encoding [Ascii] "
         "Codepage [x-none].",
         typeid(CQZGI18NIcuException)},
        {"CQZGI18NSerializationException", Raiser<CQZGI18NSerializationException>("QZS8N054E"),
         "QZS8N054E", "String was changed after calling to Serialize(NULL).",
         typeid(CQZGI18NSerializationException)},
        {"CQZGI18NDeserializationException",
         Raiser<CQZGI18NDeserializationException>("QZS8N060E", "bad"), "QZS8N060E",
         "I18N String conversion error during deserialization. Reason: bad",
         typeid(CQZGI18NDeserializationException)},
        {"CQZGI18NAssistBufferAssertionException",
         Raiser<CQZGI18NAssistBufferAssertionException>("QZS8N103E"), "QZS8N103E",
         "CQZGI18NAssistBuffer is missing its CQZGI18NContainer pointer value.",
         typeid(CQZGI18NAssistBufferAssertionException)},
        {"CQZGI18NAssistBufferOverflowException",
         Raiser<CQZGI18NAssistBufferOverflowException>("QZS8N102E", 3, 4), "QZS8N102E",
         "External buffer length [3] is not long enough to contain the string (length=4).",
         typeid(CQZGI18NAssistBufferOverflowException)},
        {"CQZGI18NAssistBufferWrongUsageException",
         Raiser<CQZGI18NAssistBufferWrongUsageException>("QZS8N108E", 5, 9), "QZS8N108E",
         "This external buffer length (5) differs than the length that has been specified "
         "earlier (9).",
         typeid(CQZGI18NAssistBufferWrongUsageException)},
    };
    for (SRaiseCase const& c : cases) {
        SCOPED_TRACE(c.className);
        try {
            c.raise();
            // This failure does not end the test, so the remaining rows still run.
            ADD_FAILURE() << "nothing thrown";
        } catch (CQZGI18NBaseException& e) {
            // Catching by reference keeps the object's real type, and typeid reports the derived
            // class. A catch by value would slice the object down to the base.
            EXPECT_EQ(typeid(e), c.type);
            EXPECT_EQ(e.GetExceptionName(), c.className);
            EXPECT_EQ(e.GetClassName(), kThrower);
            EXPECT_EQ(e.GetComponentPrefix(), "I18N");
            EXPECT_EQ(e.GetMessageCode(), c.code);
            // The number is looked up in the catalogue under the same code, so no numeric value is
            // fixed here beyond its being negative.
            EXPECT_EQ(e.GetCode(), CQZGMessages::GetCode(MuscleString(c.code)));
            EXPECT_LT(e.GetCode(), 0);
            // The text is searched for and not compared whole, so the message may carry more
            // around it.
            EXPECT_NE(e.GetMessage().find(c.text), std::string::npos) << e.GetMessage();
            EXPECT_EQ(e.GetFileName(), kFile);
            EXPECT_EQ(e.GetLine(), 42);
        }
    }
}

TEST(CQZGI18NStringExceptionTest, ARaiseLogsOnceEvenWhenCaughtAtOnce) {
    I18NLayerTestLog::Start();
    try {
        // The handler does nothing, so the single record has to come from the raise itself.
        RaiseI18NException<CQZGI18NIcuException>(kThrower, kFile, 7, "QZS8N204E");
    } catch (CQZGI18NIcuException const&) {
    }
    auto const& records = I18NLayerTestLog::Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].requestedMask, CQZGenGplLogger::LC_I18N_ABNORMAL);
    EXPECT_NE(records[0].text.find("ICU string is bogus."), std::string::npos);
    // The record names the exception's own source and base class as its origin, unlike GetFileName
    // and GetClassName, which give the place of the raise.
    EXPECT_EQ(records[0].sourceFile, "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException");
    EXPECT_EQ(records[0].sourceClass, "P21CQZGI18NBaseException");
}

TEST(CQZGI18NStringExceptionTest, CopyFromTheBaseKeepsCodesAndTextWithoutLoggingAgain) {
    try {
        RaiseI18NException<CQZGI18NIcuException>(kThrower, kFile, 9, "QZS8N027E", 23);
    } catch (CQZGI18NBaseException const& caught) {
        // Started after the raise, so that the raise's own record is not counted and a record
        // found below could come just from the copy.
        I18NLayerTestLog::Start();
        // The copy has another class than the exception raised, CQZGI18NIcuException: code, text
        // and origin carry over through the base, whatever the derived type was.
        CQZGI18NAssertionException const copy(caught);
        EXPECT_EQ(copy.GetMessageCode(), "QZS8N027E");
        EXPECT_EQ(copy.GetCode(), caught.GetCode());
        EXPECT_NE(copy.GetMessage().find("No such Collation (23)."), std::string::npos);
        EXPECT_EQ(copy.GetClassName(), kThrower);
        EXPECT_EQ(copy.GetComponentPrefix(), "I18N");
        EXPECT_EQ(copy.GetFileName(), kFile);
        EXPECT_EQ(copy.GetLine(), 9);
        EXPECT_TRUE(I18NLayerTestLog::Records().empty());
    }
}

TEST(SQZGI18NGlobalTest, DefaultsAndCopies) {
    SQZGI18NGlobal const defaults;
    EXPECT_EQ(defaults.m_iImplementationType, 1);
    EXPECT_EQ(defaults.m_iCodepageId, 0);
    EXPECT_TRUE(defaults.m_strI18NDataDirectory.empty());
    EXPECT_TRUE(defaults.m_strCodepageName.empty());

    SQZGI18NGlobal source;
    // The values differ from the defaults (0 against 1, 8859 against 0, a name against none), so a
    // member left out of a copy would show.
    source.m_iImplementationType = 0;
    source.m_iCodepageId = 8859;
    source.m_strCodepageName = "iso-8859-8";
    SQZGI18NGlobal const constructed(source);
    SQZGI18NGlobal assigned;
    // Kept apart from the declaration so that the assignment operator runs; an initialiser there
    // would call the copy constructor again.
    assigned = source;
    // The elements of a braced list must share one type, hence the cast that adds const to the
    // second pointer.
    for (SQZGI18NGlobal const* copy :
         {&constructed, static_cast<SQZGI18NGlobal const*>(&assigned)}) {
        EXPECT_EQ(copy->m_iImplementationType, 0);
        EXPECT_EQ(copy->m_iCodepageId, 8859);
        EXPECT_EQ(copy->m_strCodepageName, "iso-8859-8");
    }
}
