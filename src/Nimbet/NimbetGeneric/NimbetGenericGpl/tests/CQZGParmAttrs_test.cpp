#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmAttrs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"

namespace {

std::vector<std::string> Choices(CQZGParmChoiceAttr const& attr) {
    std::vector<std::string> out;
    for (Stringic const& c : attr.GetChoices())
        out.emplace_back(c.Cstr());
    return out;
}

TEST(CQZGParmChoiceAttrTest, SplitsTheChoicesUntrimmed) {
    struct {
        char const* list;
        std::vector<std::string> items;
    } const cases[] = {
        {"Yes,No", {"Yes", "No"}}, {"Yes, No", {"Yes", " No"}}, {"a,,b", {"a", "", "b"}},
        {"a,b,", {"a", "b"}},      {",a", {"", "a"}},           {"", {}},
        {"one", {"one"}},
    };
    for (auto const& c : cases) {
        CQZGParmChoiceAttr attr(Stringic("P"), false, Stringic(c.list));
        EXPECT_EQ(Choices(attr), c.items) << c.list;
    }
}

TEST(CQZGParmChoiceAttrTest, ValidChoiceIgnoresCaseButNotBlanks) {
    CQZGParmChoiceAttr spaced(Stringic("P"), false, Stringic("Yes, No"));
    EXPECT_TRUE(spaced.IsValidChoice(Stringic(" no")));
    EXPECT_FALSE(spaced.IsValidChoice(Stringic("No")));

    CQZGParmChoiceAttr withEmpty(Stringic("P"), false, Stringic("a,,b"));
    EXPECT_FALSE(withEmpty.IsValidChoice(Stringic("")));
    EXPECT_TRUE(withEmpty.IsValidChoice(Stringic("B")));

    CQZGParmYesNoAttr yesNo(Stringic("P"), false, true);
    EXPECT_TRUE(yesNo.IsValidChoice(Stringic("yes")));
    EXPECT_EQ(std::string(yesNo.GetChoicesText().Cstr()), "Yes,No");
    EXPECT_EQ(yesNo.GetType(), CQZGParmAttribute::kYesNo);
}

TEST(CQZGParmAttributeTest, DefaultsAndTheirAbsence) {
    CQZGParmYesNoAttr yes(Stringic("P"), false, true);
    CQZGParmYesNoAttr no(Stringic("P"), false, false);
    Stringic text;
    bool flag = false;
    EXPECT_EQ(yes.GetDefault(text), 0);
    EXPECT_EQ(std::string(text.Cstr()), "Yes");
    EXPECT_EQ(yes.GetDefault(flag), 0);
    EXPECT_TRUE(flag);
    EXPECT_EQ(no.GetDefault(text), 0);
    EXPECT_EQ(std::string(text.Cstr()), "No");

    CQZGParmNumericAttr minusOne(Stringic("N"), false, -5, 5, -1, true);
    EXPECT_EQ(std::string(minusOne.GetDefaultText().Cstr()), "-1");
    // The longest 64-bit number keeps every digit in its default text.
    int64_t const lowest = std::numeric_limits<int64_t>::min();
    CQZGParmNumericAttr low(Stringic("N"), false, lowest, 0, lowest, true);
    EXPECT_EQ(std::string(low.GetDefaultText().Cstr()), "-9223372036854775808");
    int64_t number = 0;
    EXPECT_EQ(low.GetDefault(number), 0);
    EXPECT_EQ(number, lowest);

    struct Case {
        CQZGParmAttribute const* attr;
        char const* sourceClass;
        int which;  // 0 text, 1 numeric, 2 bool
    };
    CQZGParmStringAttr noText(Stringic("S"), false);
    CQZGParmNumericAttr noNumber(Stringic("N"), false, 0, 9, false);
    CQZGParmYesNoAttr noFlag(Stringic("Y"), false);
    Case const cases[] = {
        {&noText, typeid(CQZGParmAttribute const*).name(), 0},
        {&noNumber, typeid(CQZGParmNumericAttr const*).name(), 1},
        {&noFlag, typeid(CQZGParmYesNoAttr const*).name(), 2},
    };
    for (Case const& c : cases) {
        EXPECT_FALSE(c.attr->HasDefault());
        try {
            if (c.which == 0)
                c.attr->GetDefault(text);
            else if (c.which == 1)
                static_cast<CQZGParmNumericAttr const*>(c.attr)->GetDefault(number);
            else
                static_cast<CQZGParmYesNoAttr const*>(c.attr)->GetDefault(flag);
            ADD_FAILURE() << "no exception";
        } catch (CQZGParmsException const& e) {
            EXPECT_EQ(e.GetCode(), 0);
            EXPECT_EQ(e.GetMessage(), "Attribute has no default");
            EXPECT_EQ(e.GetClassName(), c.sourceClass);
        }
    }
}

TEST(CQZGParmsDescriptorTest, BindsSectionsByNameOrAnyName) {
    CQZGParmsDescriptor root(Stringic("Vault.conf"));
    EXPECT_EQ(root.GetKind(), 0);
    auto* named = new CQZGParmsDescriptor(Stringic("Main"), Stringic("Main"), 1);
    root.AddSectionDescriptor(named);
    EXPECT_EQ(root.FindSectionDescriptor(Stringic("MAIN")), named);
    EXPECT_EQ(root.FindSectionDescriptor(Stringic("Other")), nullptr);

    CQZGParmsDescriptor anyFirst(Stringic("Root"), Stringic(""), 0);
    auto* any = new CQZGParmsDescriptor(Stringic("Any"), Stringic(""), 3);
    anyFirst.AddSectionDescriptor(any);
    anyFirst.AddSectionDescriptor(new CQZGParmsDescriptor(Stringic("Main"), Stringic("Main"), 1));
    EXPECT_EQ(anyFirst.FindSectionDescriptor(Stringic("Main")), any);
}

TEST(CQZGParmsDescriptorTest, BuildersDeclareTypedAttributesAndMandatoryFlag) {
    CQZGParmsDescriptor root(Stringic("Root"), Stringic(""), 0);
    auto* section = new CQZGParmsDescriptor(Stringic("Main"), Stringic("Main"), 1);
    section->AddStringParm(Stringic("Name"), true)->SetMaxLength(255);
    EXPECT_TRUE(section->HasMandatoryParms());
    root.AddStringParm(Stringic("Optional"), false, Stringic("x"));
    EXPECT_FALSE(root.HasMandatoryParms());
    root.AddSectionDescriptor(section);
    EXPECT_TRUE(root.HasMandatoryParms());

    CQZGParmNumericAttr* port = root.AddNumericParm(Stringic("Port"), false, 1, 65535, 1858);
    EXPECT_FALSE(port->NegativesAllowed());
    EXPECT_EQ(std::string(port->GetDefaultText().Cstr()), "1858");
    EXPECT_TRUE(root.AddNumericParmFlagged(Stringic("Offset"), false, -9, 9)->NegativesAllowed());
    CQZGParmIPAttr* address = root.AddIPParm(Stringic("Address"), false, true);
    address->SetMaxValues(32);
    EXPECT_EQ(address->GetMaxValues(), 32u);
    EXPECT_EQ(root.AddChoiceParm(Stringic("Proxy"), false, Stringic("HTTP,SOCKS"))->GetType(),
              CQZGParmAttribute::kChoice);
    EXPECT_EQ(root.AddYesNoParm(Stringic("Debug"), false, false)->GetType(),
              CQZGParmAttribute::kYesNo);

    EXPECT_EQ(root.FindAttribute(Stringic("port")), port);
    EXPECT_EQ(root.FindAttribute(Stringic("Missing")), nullptr);
    EXPECT_EQ(root.GetAttributes().size(), 6u);
}

}  // namespace
