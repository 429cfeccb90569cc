// The metadata-cache decisions: each "no" with its exact line, in the order
// of the tests (the first that applies decides), and the late tests asked
// only when every earlier one passed.

#include <gtest/gtest.h>

#include <string>

#include "Nimbet/NimbetServer/CQZSMDCDecisions.h"

namespace {

constexpr unsigned long long kDefault = 0x228;  // the default SessionOptions: cache on
constexpr unsigned long long kCacheOff = 0x220;
constexpr unsigned long long kFilesOff = 0x228 | 0x10;

QZSMDCFacts LoggedOn(unsigned long long options = kDefault) {
    QZSMDCFacts facts;
    facts.sessionOptions = options;
    facts.logonCalled = true;
    return facts;
}

struct Case {
    char const* name;
    QZSMDCFacts facts;
    bool owner;     // the owner test of MDCFiles
    bool cache;     // the Safes part exists
    bool personal;  // the personal Safes list is usable
    char const* files;
    char const* safes;
};

QZSMDCFacts With(QZSMDCFacts facts, bool QZSMDCFacts::*flag) {
    facts.*flag = true;
    return facts;
}

QZSMDCFacts NoLogon() {
    QZSMDCFacts facts = LoggedOn();
    facts.logonCalled = false;
    facts.parentLogonMissing = true;  // the logon test comes first
    return facts;
}

Case const kCases[] = {
    {"everything allows", LoggedOn(), true, true, true, "", ""},
    {"cache option off, even in a bundle", With(LoggedOn(kCacheOff), &QZSMDCFacts::bundleOpen),
     true, true, true, qzs_mdc::kFilesOff, qzs_mdc::kSafesOff},
    {"files option off", LoggedOn(kFilesOff), true, true, true, qzs_mdc::kFilesDontUse, ""},
    {"bundle open", With(LoggedOn(), &QZSMDCFacts::bundleOpen), true, true, true,
     qzs_mdc::kFilesBundle, qzs_mdc::kSafesBundle},
    {"disabled once", With(LoggedOn(), &QZSMDCFacts::disabledOnce), true, true, true,
     qzs_mdc::kFilesDisabled, qzs_mdc::kSafesDisabled},
    {"files disabled once", With(LoggedOn(), &QZSMDCFacts::filesDisabledOnce), true, true, true,
     qzs_mdc::kFilesDisabled, ""},
    {"not logged on", NoLogon(), true, true, true, qzs_mdc::kFilesNoLogon, qzs_mdc::kSafesNoLogon},
    {"agent not logged on", With(LoggedOn(), &QZSMDCFacts::parentLogonMissing), true, true, true,
     qzs_mdc::kFilesNoAgent, qzs_mdc::kSafesNoAgent},
    {"no Safes part", LoggedOn(), true, false, true, "", qzs_mdc::kSafesNoCache},
    {"no personal list", LoggedOn(), true, true, false, "", qzs_mdc::kSafesNoPersonal},
};

TEST(MDCDecisions, EachRefusalHasItsLineAndTheFirstApplies) {
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        int ownerAsked = 0;
        QZSMDCDecision const files = QZSDecideUseMDCFiles(c.facts, "S1", [&] {
            ++ownerAsked;
            return c.owner;
        });
        EXPECT_EQ(files.reason, c.files);
        EXPECT_EQ(files.use, *c.files == '\0');
        EXPECT_EQ(ownerAsked, *c.files == '\0' ? 1 : 0);

        int cacheAsked = 0;
        int personalAsked = 0;
        QZSMDCDecision const safes = QZSDecideUseMDCSafes(
            c.facts, false,
            [&] {
                ++cacheAsked;
                return c.cache;
            },
            [&](bool checkOnly) {
                EXPECT_FALSE(checkOnly);
                ++personalAsked;
                return c.personal;
            });
        EXPECT_EQ(safes.reason, c.safes);
        EXPECT_EQ(safes.use, *c.safes == '\0');
        bool const reachedCache = *c.safes == '\0' ||
                                  std::string(c.safes) == qzs_mdc::kSafesNoCache ||
                                  std::string(c.safes) == qzs_mdc::kSafesNoPersonal;
        EXPECT_EQ(cacheAsked, reachedCache ? 1 : 0);
    }
}

TEST(MDCDecisions, TheOwnerLineNamesTheSafeAndTheCheckOnlyNoIsSilent) {
    auto const notOwner = [] { return false; };
    EXPECT_EQ(QZSDecideUseMDCFiles(LoggedOn(), "Passwords", notOwner).reason,
              "Transaction will not use MDCFiles, because user is not an owner of this safe "
              "[Passwords].");
    EXPECT_EQ(QZSDecideUseMDCFiles(LoggedOn(), nullptr, notOwner).reason,
              "Transaction will not use MDCFiles, because user is not an owner of this safe [].");

    bool passed = false;
    QZSMDCDecision const silent = QZSDecideUseMDCSafes(
        LoggedOn(), true, [] { return true; },
        [&](bool checkOnly) {
            passed = checkOnly;
            return false;
        });
    EXPECT_FALSE(silent.use);
    EXPECT_TRUE(silent.reason.empty());
    EXPECT_TRUE(passed);
}

TEST(MDCDecisions, UpdateLooksAtTheOptionAndTheBundleOnly) {
    struct UpdateCase {
        unsigned long long options;
        bool bundle;
        bool ignoreBundle;
        char const* reason;
    } const cases[] = {
        {kDefault, false, false, ""},
        {kDefault, true, true, ""},
        {kDefault, true, false, qzs_mdc::kUpdateBundle},
        {kCacheOff, false, true, qzs_mdc::kUpdateOff},
        {kCacheOff, true, false, qzs_mdc::kUpdateOff},
    };
    for (UpdateCase const& c : cases) {
        QZSMDCFacts facts;  // not logged on, disabled: neither counts here
        facts.sessionOptions = c.options;
        facts.bundleOpen = c.bundle;
        facts.disabledOnce = true;
        QZSMDCDecision const d = QZSDecideUpdateMDC(facts, c.ignoreBundle);
        EXPECT_EQ(d.reason, c.reason) << c.options << c.bundle << c.ignoreBundle;
        EXPECT_EQ(d.use, *c.reason == '\0');
    }
    EXPECT_STREQ(qzs_mdc::kUpdateBundle,
                 "Transaction will not update MDC, because bundle was started. (MDC Update will "
                 "occur in BundleExecute.)");
}

TEST(MDCDecisions, TransactionNameDropsTheServicePrefixOnly) {
    EXPECT_STREQ(QZSTransactionName(MuscleString("VQSVCFileStore")).Cstr(), "FileStore");
    EXPECT_STREQ(QZSTransactionName(MuscleString("BundledTransactionsExecute")).Cstr(),
                 "BundledTransactionsExecute");
    EXPECT_STREQ(QZSTransactionName(MuscleString("VQSVC")).Cstr(), "");
}

}  // namespace
