// Loaders share the descriptor of a section they both declare, and the
// supplier base compares parameter lists position by position.

#include <gtest/gtest.h>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "QZProviderEngine/QZConfLoaderBase.h"
#include "QZProviderEngine/QZConfSupplierBase.h"

namespace {

class MainOnlyLoader : public QZConfLoaderBase {
public:
    explicit MainOnlyLoader(char const* parameter) : m_parameter(parameter) {}
    void DescribeParameters(bool, SectionDescriptorMap& sections) override {
        GetSectionDescriptor("Main", sections)->AddStringParm(m_parameter, false);
    }
    bool DistributeParameters(bool, CQZGParmsStream*) override { return true; }
    bool IsLocalOverrideRejected(Stringic const&, Stringic const&) override { return false; }
    void PrintParameters(StringList&) override {}

private:
    char const* m_parameter;
};

TEST(ConfLoaderBase, LoadersDeclaringOneSectionShareItsDescriptor) {
    SectionDescriptorMap sections;
    MainOnlyLoader first("A");
    MainOnlyLoader second("B");
    first.DescribeParameters(false, sections);
    ASSERT_EQ(sections.size(), 1u);
    CQZGParmsDescriptor* const main = sections.begin()->second;
    second.DescribeParameters(false, sections);
    EXPECT_EQ(first.GetSectionDescriptor("MAIN", sections), main);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_NE(main->FindAttribute("A"), nullptr);
    EXPECT_NE(main->FindAttribute("b"), nullptr);
    EXPECT_EQ(main->GetKind(), 1);
    EXPECT_TRUE(main->GetSectionName() == Stringic("Main"));
    delete main;
}

TEST(ConfSupplierBase, ListsAreEqualPositionByPositionWithoutCase) {
    struct {
        StringList first;
        StringList second;
        bool equal;
    } const cases[] = {
        {{"a", "B"}, {"A", "b"}, true},  {{"a", "b"}, {"b", "a"}, false},
        {{"a"}, {"a", "a"}, false},      {{}, {}, true},
        {{"1", "2"}, {"1", "3"}, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(QZConfSupplierBase::AreListsEqual(c.first, c.second), c.equal);
}

}  // namespace
