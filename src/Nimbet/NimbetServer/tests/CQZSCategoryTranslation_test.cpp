// The translation of category names into IDs: plain names kept, skipped
// entries without gaps, count mismatches and unknown categories refused
// before any Vault call, an earlier failure keeping its own code, and the
// names passed through unresolved inside a bundle.
#include "Nimbet/NimbetServer/CQZSCategoryTranslation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "ServerTestSupport.h"

namespace {

// Gives the numeric form of a message code, so the rows can name codes as text and still compare
// them with the long that the translation returns.
long Code(char const* code) {
    return CQZGMessages::GetCode(MuscleString(code));
}

// The Safe's categories: Size is 7, Owner is 12; Broken fails otherwise.
long Lookup(MuscleString const& safe, CQZGI18NString const& name, std::uint64_t& id) {
    static std::map<std::string, std::uint64_t> const known = {{"Size", 7}, {"Owner", 12}};
    std::string const text = name.GetUTF8();
    // The one failure here that pushes an error on the thread and returns its code, unlike an
    // unknown name, which returns a code only.
    if (text == "Broken")
        return g_ThreadError.GetRef().SetError("QZSTM121E", safe.Cstr());
    auto const it = known.find(text);
    if (it == known.end())
        return Code("QZSTM122E");  // quiet: nothing pushed
    id = it->second;
    return 0;
}

// One row of the table. Names and values are comma lists paired by position, and an empty code
// means that success is expected.
struct Case {
    char const* name;
    char const* safe;
    char const* names;
    char const* values;
    bool skip;
    char const* ids;        // expected
    char const* outValues;  // expected
    char const* code;       // expected error, empty: 0
};

// In the second row Size gives 7, Missing is unknown and Owner gives 12. With skip set, Missing
// drops out together with its value x, which leaves "7,12" and "3,o", still paired by position.
Case const kCases[] = {
    {"plain names and one ID", "S1", "Description,Size,Keywords", "d,3,k", false,
     "Description,7,Keywords", "d,3,k", ""},
    {"a skipped middle entry leaves no gap", "S1", "Size,Missing,Owner", "3,x,o", true, "7,12",
     "3,o", ""},
    {"a skipped first entry", "S1", "Missing,Owner", "x,o", true, "12", "o", ""},
    {"count mismatch", "S1", "Size,Owner,Keywords", "1,2", true, "", "", "QZSTM124E"},
    {"nothing known in a Safe", "S1", "A,B", "1,2", true, "", "", "QZSTM122E"},
    {"nothing known Vault-wide", "", "A,B", "1,2", true, "", "", "QZSTM120E"},
    {"an unknown name without skipping", "S1", "Size,Missing", "1,2", false, "7", "1", "QZSTM122E"},
    {"the first failure keeps its code", "S1", "Broken,Size", "1,2", true, "", "", "QZSTM121E"},
    {"values without names are dropped", "S1", "", "1,2", false, "", "", ""},
};

TEST(CategoryTranslation, NamesBecomeIDsWithoutGaps) {
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        // The error belongs to the thread and outlasts a row, so without this a code from an
        // earlier row could satisfy the TopErrorCode check below.
        g_ThreadError.GetRef().ClearError();
        QZSCategoryTranslation in;
        in.safeName = c.safe;
        CQZGI18NString const names = U(c.names);
        CQZGI18NString const values = U(c.values);
        // The input keeps pointers, so both strings must live until the call has returned.
        in.names = &names;
        in.values = &values;
        in.skipMissing = c.skip;
        // Both outputs start with old text, so a row that expects empty results passes only if the
        // call really clears them.
        CQZGI18NString ids = U("stale");
        CQZGI18NString outValues = U("stale");
        long const rc = QZSTranslateCategoriesNamesToIDs(in, ids, outValues, &Lookup);
        EXPECT_EQ(rc, *c.code == '\0' ? 0 : Code(c.code));
        bool const ok = *c.code == '\0';
        // A failure without skipping still has checked outputs: "Size,Missing" stops at Missing
        // with "7" and "1" already written. The outputs of a failed skipping call are not checked.
        if (ok || !c.skip) {
            EXPECT_EQ(std::string(ids.GetUTF8()), c.ids);
            EXPECT_EQ(std::string(outValues.GetUTF8()), c.outValues);
        }
        // A failed skipping call must also leave its code on the thread. For "Broken,Size" that is
        // the code Lookup pushed, although Size is known. The failure without skipping is left
        // out, since Lookup pushes nothing for an unknown name.
        if (!ok && c.skip) {
            EXPECT_EQ(TopErrorCode(), c.code);
        }
    }
}

TEST(CategoryTranslation, InABundleNamesPassUnresolved) {
    QZSCategoryTranslation in;
    in.bundleOpen = true;
    in.safeName = "S1";
    CQZGI18NString const names = U("Size,Owner");
    CQZGI18NString const values = U("1,2");
    in.names = &names;
    in.values = &values;
    int asked = 0;
    // Counts its calls and would report success without setting an ID, so the count of 0 below
    // shows that the names were passed on without any look-up.
    auto const counting = [&](MuscleString const&, CQZGI18NString const&, std::uint64_t&) {
        ++asked;
        return 0L;
    };
    CQZGI18NString ids;
    CQZGI18NString outValues;
    EXPECT_EQ(QZSTranslateCategoriesNamesToIDs(in, ids, outValues, counting), 0);
    EXPECT_EQ(std::string(ids.GetUTF8()), "Size,Owner");
    EXPECT_EQ(std::string(outValues.GetUTF8()), "1,2");
    EXPECT_EQ(asked, 0);

    // Values left in the copy's field without names.
    CQZGI18NString const none;
    // The values still point to "1,2". Inside a bundle this is a count mismatch, while the last
    // row of the table, outside a bundle, drops such values and returns 0.
    in.names = &none;
    EXPECT_EQ(QZSTranslateCategoriesNamesToIDs(in, ids, outValues, counting), Code("QZSTM124E"));
}

}  // namespace
