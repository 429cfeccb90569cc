// The fill table of a service call's input record: what lands in each
// member (pointers into the parameters, flags as 1 and 0, numbers narrowed),
// and the compile-time check that every member is filled once.

#include "Nimbet/NimbetServer/QZSInputFill.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "MultiPlatClient/UITSServ.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

// The records' field lists specialise a template of the global namespace.
struct FillProbeNested {
    int value = 0;
};

// clang-format off
#define TEST_INPUTS(R, F)                                                                          \
    R(FillProbeInfoNG,                                                                             \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(char const*, pszSafeName)                                                                  \
      F(std::int32_t, iFlag)                                                                       \
      F(std::uint16_t, usEffect)                                                                   \
      F(FillProbeNested const*, pNested)                                                                    \
      F(std::int64_t, lAction)                                                                     \
      F(std::int64_t, lDoubled)                                                                    \
      F(std::int64_t, lLeft)                                                                       \
      F(UITSOutput*, pOutput))                                                                     \
    R(NoCollectorInfoNG,                                                                           \
      F(char const*, pszSafeName))
// clang-format on
VQSVC_INPUT_RECORDS(TEST_INPUTS)

namespace {

struct ProbeBase {
    MuscleString SafeName;
};
struct ProbeParms : ProbeBase {
    CQZGI18NString UserNameI18N;
    bool bOption = false;
    std::int64_t i64Effect = 0;
    FillProbeNested Details;
    std::int64_t i64Count = 0;
    CQZGI18NString const& GetUserNameI18N() const { return UserNameI18N; }
};

std::int64_t Doubled(ProbeParms const& parms) {
    return parms.i64Count * 2;
}

using I = FillProbeInfoNG;
using P = ProbeParms;
using ProbeFills =
    QZSFills<QZSFrom<&I::pUserName, &P::GetUserNameI18N>, QZSFrom<&I::pszSafeName, &P::SafeName>,
             QZSFrom<&I::iFlag, &P::bOption>, QZSFrom<&I::usEffect, &P::i64Effect>,
             QZSFrom<&I::pNested, &P::Details>, QZSSet<&I::lAction, 3023>,
             QZSOwn<&I::lDoubled, &Doubled>, QZSLeft<&I::lLeft>>;

template <class... TEntries>
constexpr bool kComplete = qzs_fill_detail::kComplete<I, VQSVCInputFields<I>::Members, TEntries...>;

// All but lLeft, as a group the cases below add to.
using AllButLeft = QZSFills<QZSFrom<&I::pUserName, &P::GetUserNameI18N>,
                            QZSFrom<&I::pszSafeName, &P::SafeName>, QZSFrom<&I::iFlag, &P::bOption>,
                            QZSFrom<&I::usEffect, &P::i64Effect>, QZSFrom<&I::pNested, &P::Details>,
                            QZSSet<&I::lAction, 3023>, QZSOwn<&I::lDoubled, &Doubled>>;

// The full table is taken, also as groups; one that misses a member, fills
// one twice, names the collector, the size or a member of another record
// is refused.
static_assert(kComplete<AllButLeft, QZSLeft<&I::lLeft>>);
static_assert(kComplete<ProbeFills>);
static_assert(!kComplete<AllButLeft>, "a member without an entry");
static_assert(!kComplete<ProbeFills, QZSSet<&I::lAction, 3021>>, "a member filled twice");
static_assert(!kComplete<ProbeFills, QZSLeft<&I::pOutput>>, "the collector is the object's own");
static_assert(!kComplete<ProbeFills, QZSSet<&I::lSize, 8>>, "the size is the object's own");
static_assert(!kComplete<ProbeFills, QZSLeft<&NoCollectorInfoNG::pszSafeName>>,
              "a member of another record");

TEST(QZSInputFill, EveryKindLandsFromTheParametersOwnStorage) {
    ProbeParms parms;
    parms.SafeName = MuscleString("Safe1");
    parms.UserNameI18N.SetUTF8("user1", -2);
    parms.i64Effect = 0x10002;  // narrowed to the record's 16 bits
    parms.i64Count = 21;
    UITSOutput collector{};
    for (bool const option : {true, false}) {
        parms.bOption = option;
        FillProbeInfoNG input{};
        input.lLeft = 0;
        ProbeFills::Fill(input, parms, &collector);
        EXPECT_EQ(input.pUserName, &parms.UserNameI18N);
        EXPECT_EQ(input.pszSafeName, parms.SafeName.Cstr());
        EXPECT_EQ(input.iFlag, option ? 1 : 0);
        EXPECT_EQ(input.usEffect, 2);
        EXPECT_EQ(input.pNested, &parms.Details);
        EXPECT_EQ(input.lAction, 3023);
        EXPECT_EQ(input.lDoubled, 42);
        EXPECT_EQ(input.lLeft, 0);
        EXPECT_EQ(input.pOutput, &collector);
        EXPECT_EQ(input.lSize, 0) << "the size is the service object's to set";
    }
}

TEST(QZSInputFill, WithoutAnAnswerTheCollectorIsNull) {
    ProbeParms parms;
    FillProbeInfoNG input{};
    input.pOutput = reinterpret_cast<UITSOutput*>(&parms);
    ProbeFills::Fill(input, parms, nullptr);
    EXPECT_EQ(input.pOutput, nullptr);
}

}  // namespace
