/*
 * Builds section trees in memory and checks how they find, rename, refuse and validate their
 * entries. The tests start at the stream's root section, add subsections and values by hand, and
 * look them up again by position or by name. What a name means comes from the descriptor tree
 * given to the stream, which decides the class of a value and whether a section passes validation.
 * No test here loads or saves, so the stream's path matters only as text in the expected messages.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsSection.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmVals.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "ParmsTestFolder.h"

namespace {

// googletest builds a new fixture for each test, so sections added in one test are not seen by the
// next.
class CQZGParmsSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* main = new CQZGParmsDescriptor(Stringic("Main"), Stringic("Main"), 1);
        main->AddYesNoParm(Stringic("Debug"), false);
        main->AddNumericParm(Stringic("Port"), false, 1, 65535);
        main->AddIPParm(Stringic("Address"), false, false);
        main->AddChoiceParm(Stringic("Proxy"), false, Stringic("HTTP,SOCKS"));
        main->AddStringParm(Stringic("Name"), false);
        m_root.AddSectionDescriptor(main);
        // The descriptor is in place before a test adds its first section; the value classes and
        // the validation checked below depend on it.
        m_stream->SetDescriptor(&m_root);
    }

    // Declared before m_stream, so it is destroyed after the stream that was given its address.
    // Keep this order.
    CQZGParmsDescriptor m_root{Stringic("Root"), Stringic(""), 0};
    std::unique_ptr<CQZGParmsStreamFile> m_stream = ParmsTestFolder::Stream("/none/s.ini", true);
};

TEST_F(CQZGParmsSectionTest, IndexesCountFromOne) {
    CQZGParmsSection* root = m_stream->GetRootSection();
    CQZGParmsSection* main = root->AddSubSection(Stringic("Main"));
    CQZGParmValue* raw = main->AddRawLine(Stringic(""));
    // Positions run from 1 to the count; 0 and count + 1 give null rather than an exception. A raw
    // line takes a position among the values like a named one.
    EXPECT_EQ(root->GetSubSection(0), nullptr);
    EXPECT_EQ(root->GetSubSection(1), main);
    EXPECT_EQ(root->GetSubSection(2), nullptr);
    EXPECT_EQ(main->GetValue(0), nullptr);
    EXPECT_EQ(main->GetValue(1), raw);
    EXPECT_EQ(main->GetValue(2), nullptr);
    EXPECT_TRUE(raw->IsRawLine());
    EXPECT_EQ(root->FindSubSection(Stringic("MAIN")), main);
}

// The look-up by name over many sections: names compare without regard to
// case, the sections keep their file order, and a renamed section (its end
// line names it again) is found by its new name only; a name two sections
// hold after a rename finds the first in file order.
TEST_F(CQZGParmsSectionTest, SectionsAreFoundByNameInAnyCaseAndKeepTheirOrder) {
    CQZGParmsSection* root = m_stream->GetRootSection();
    std::vector<CQZGParmsSection*> added;
    for (int i = 0; i < 2000; ++i)
        added.push_back(root->AddSubSection(Stringic(("Sect" + std::to_string(i)).c_str())));
    ASSERT_EQ(root->GetSubSectionsCount(), 2000u);
    for (int i = 0; i < 2000; ++i) {
        // The vector counts from 0 and the section from 1, so added[0] is expected at position 1
        // and added[1999] at 2000.
        EXPECT_EQ(root->GetSubSection(static_cast<unsigned long>(i) + 1), added[i]);
        std::string const upper = "SECT" + std::to_string(i);
        ASSERT_EQ(root->FindSubSection(Stringic(upper.c_str())), added[i]) << upper;
    }
    EXPECT_EQ(root->FindSubSection(Stringic("Sect2000")), nullptr);
    // A mere prefix of existing names must not match; the whole name has to.
    EXPECT_EQ(root->FindSubSection(Stringic("Sect")), nullptr);
    EXPECT_EQ(root->FindSubSection(Stringic("")), nullptr);
    EXPECT_THROW(root->AddSubSection(Stringic("sECT1999")), CQZGParmsException);

    struct Rename {
        int section;
        char const* to;
        char const* find;
        int found;  // -1: none
    } const renames[] = {
        {7, "Other", "other", 7},   // found by the new name
        {7, "Other", "Sect7", -1},  // and no more by the old one
        {9, "OTHER", "Other", 7},   // the first of two in file order
        {7, "sect7", "Other", 9},   // the earlier one is named back
        {7, "sect7", "SECT7", 7},   // a rename in case only
        {9, "Sect9", "other", -1},
    };
    // The rows build on each other, as renames are not undone between them. After row three both 7
    // and 9 answer to "other", so 7 is found; row four takes 7 away and the same name must now
    // lead to 9.
    for (Rename const& r : renames) {
        SCOPED_TRACE(std::string(r.to) + " / " + r.find);
        // Unlike AddSubSection, SetNames accepts a name that another section already holds.
        added[r.section]->SetNames(MuscleString(r.to), MuscleString(""));
        EXPECT_EQ(root->FindSubSection(Stringic(r.find)), r.found < 0 ? nullptr : added[r.found]);
    }
    // The name keeps the letter case of the last rename, although look-ups ignore case.
    EXPECT_STREQ(added[7]->GetName().Cstr(), "sect7");
    // Renaming does not move a section: added[7] is still at position 8.
    EXPECT_EQ(root->GetSubSection(8), added[7]);
}

// Many renames in one large table, so that names taken out of the index
// stand where others were probed past them: after each round every name is
// found exactly where it is, and no name that was given away is found.
TEST_F(CQZGParmsSectionTest, RenamesInALargeTableKeepEveryOtherNameFound) {
    CQZGParmsSection* root = m_stream->GetRootSection();
    constexpr int kSections = 3000;
    std::vector<CQZGParmsSection*> added;
    for (int i = 0; i < kSections; ++i)
        added.push_back(root->AddSubSection(Stringic(("S" + std::to_string(i)).c_str())));
    auto const nameOf = [](int i, bool renamed) {
        return (renamed ? "R" : "S") + std::to_string(i);
    };
    // The first round renames every third section from S to R, 1000 in all, and the second names
    // them back.
    for (bool const renamed : {true, false}) {
        for (int i = 0; i < kSections; i += 3)
            added[i]->SetNames(MuscleString(nameOf(i, renamed).c_str()), MuscleString(""));
        for (int i = 0; i < kSections; ++i) {
            // In round one, section 3 must be found as R3 and not as S3, while section 4 is still
            // S4 and R4 is unknown. In round two nothing counts as moved, so each R name must be
            // gone.
            bool const moved = renamed && i % 3 == 0;
            ASSERT_EQ(root->FindSubSection(Stringic(nameOf(i, moved).c_str())), added[i]) << i;
            ASSERT_EQ(root->FindSubSection(Stringic(nameOf(i, !moved).c_str())), nullptr) << i;
        }
    }
    EXPECT_EQ(root->GetSubSectionsCount(), static_cast<unsigned long>(kSections));
    EXPECT_THROW(root->AddSubSection(Stringic("s2999")), CQZGParmsException);
    // R0 was given up in the second round, so a new section may take it, while s2999 is still held
    // and is refused.
    EXPECT_NE(root->AddSubSection(Stringic("R0")), nullptr);
}

TEST_F(CQZGParmsSectionTest, DuplicateSectionNameIsRefusedWithCodeFortyAndTheTextOfThirtySeven) {
    CQZGParmsSection* root = m_stream->GetRootSection();
    root->AddSubSection(Stringic("Main"));
    try {
        root->AddSubSection(Stringic("main"));
        FAIL() << "no exception";
    } catch (CQZGParmsException const& e) {
        EXPECT_EQ(e.GetCode(), 40);
        // The message quotes the name as it was asked for, "main", not the "Main" already there.
        // The line is 0 because no start line was set on these sections.
        EXPECT_EQ(e.GetMessage(),
                  "Parms file [/none/s.ini] line [0]: Section with name [main] already exists");
        EXPECT_EQ(e.GetClassName(), typeid(CQZGParmsSection*).name());
    }
    // The refused section must not stay behind in the tree.
    EXPECT_EQ(root->GetSubSectionsCount(), 1u);
}

TEST_F(CQZGParmsSectionTest, ValuesTakeTheClassTheirAttributeAsksFor) {
    CQZGParmsSection* main = m_stream->GetRootSection()->AddSubSection(Stringic("Main"));
    // The attribute is found without regard to case: "debug" gets the class declared for "Debug".
    EXPECT_NE(dynamic_cast<CQZGParmYesNoValue*>(main->AddValue(Stringic("debug"))), nullptr);
    EXPECT_NE(dynamic_cast<CQZGParmNumericValue*>(main->AddValue(Stringic("Port"))), nullptr);
    EXPECT_NE(dynamic_cast<CQZGParmIPValue*>(main->AddValue(Stringic("Address"))), nullptr);
    CQZGParmValue* proxy = main->AddValue(Stringic("Proxy"));
    EXPECT_NE(dynamic_cast<CQZGParmChoiceValue*>(proxy), nullptr);
    EXPECT_EQ(dynamic_cast<CQZGParmYesNoValue*>(proxy), nullptr);
    CQZGParmValue* name = main->AddValue(Stringic("Name"));
    EXPECT_NE(dynamic_cast<CQZGParmStringValue*>(name), nullptr);
    // A declared string parameter and an undeclared name both give a string value; only the
    // attribute, null for the undeclared one, tells them apart.
    EXPECT_NE(name->GetAttribute(), nullptr);
    CQZGParmValue* unknown = main->AddValue(Stringic("Unknown"));
    EXPECT_NE(dynamic_cast<CQZGParmStringValue*>(unknown), nullptr);
    EXPECT_EQ(unknown->GetAttribute(), nullptr);

    // Two values of one name: lookups find the first.
    CQZGParmValue* second = main->AddValue(Stringic("Port"));
    // Starts at a value no look-up here could give, which shows that FindValue sets it. Port was
    // added second, after debug, so its position is 1 counted from zero, whereas GetValue counts
    // from one.
    unsigned long position = 99;
    EXPECT_NE(main->FindValue(MuscleString("PORT"), position), second);
    EXPECT_EQ(position, 1u);
}

TEST_F(CQZGParmsSectionTest, SectionWithoutDescriptorFailsValidation) {
    CQZGParmsSection* root = m_stream->GetRootSection();
    CQZGParmsSection* other = root->AddSubSection(Stringic("Other"));
    // Sets the line number that the validation message below must report, 3.
    other->SetStartLine(MuscleString("[Other]"), 3);
    // A section unknown to the descriptor can still be added and given values; it is refused only
    // when the tree is validated.
    EXPECT_EQ(other->GetDescriptor(), nullptr);
    other->AddValue(Stringic("X"))->AddStringValue(MuscleString("1"));
    try {
        root->ValidateTree();
        FAIL() << "no exception";
    } catch (CQZGParmsException const& e) {
        EXPECT_EQ(e.GetCode(), 36);
        EXPECT_EQ(e.GetMessage(),
                  "Parms file [/none/s.ini] line [3]: Section [Other] is not recognized");
    }
    // Renaming binds again by the new name.
    other->SetNames(MuscleString("Main"), MuscleString(""));
    EXPECT_EQ(std::string(other->GetDescriptorSectionName().Cstr()), "Main");
}

}  // namespace
