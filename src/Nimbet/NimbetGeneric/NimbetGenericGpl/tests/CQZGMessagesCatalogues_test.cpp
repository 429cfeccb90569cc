// The six built-in catalogues: their codes in insertion order, the type
// letters, and texts as the registry hands them out.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "LoadMessage.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesClient.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesGenGpl.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesGenPrivate.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesI18N.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesSedes.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesServer.h"

namespace {

using Rows = std::span<CQZGMessagesLoader::SRow const>;

struct Catalogue {
    char const* name;
    Rows (*rows)();
    char const* codes;               // insertion order, blank-separated
    std::map<char, int> typeCounts;  // type letter -> number of codes
};

// Names the catalogue in test output.
void PrintTo(Catalogue const& catalogue, std::ostream* out) {
    *out << catalogue.name;
}

std::vector<std::string> Split(char const* text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

Catalogue const kCatalogues[] = {
    {"Sedes",
     &CQZGMessagesSedes::Rows,
     "GXFMT001E GXFMT002E GXFMT003E GXFMT004E GXFMT005E GXFMT008I GXFMT009S GXFMT010I GXFMT011E "
     "GXFMT012E GXFMT015E GXFMT016E GXFMT017E GXFMT018E GXFMT019E GXFMT031E GXFMT032E GXFMT071E "
     "GXFMT072E GXFMT073E GXFMT074E GXFMT075E GXFMT076E GXFMT101E GXFMT102E GXFMT103E GXFMT111E "
     "GXFMT112E GXFMT113E GXFMT114E GXFMT115E GXFMT116E GXFMT117E GXFMT118E GXFMT119E GXFMT120E "
     "GXFMT121E GXFMT122E GXFMT123E GXFMT124E GXFMT125E GXFMT131E GXFMT132E GXFMT133E",
     {{'E', 41}, {'I', 2}, {'S', 1}}},
    {"I18N",
     &CQZGMessagesI18N::Rows,
     "QZS8N001E QZS8N002E QZS8N003E QZS8N004E QZS8N005E QZS8N009S QZS8N010I QZS8N011E QZS8N012E "
     "QZS8N013I QZS8N014I QZS8N015E QZS8N016E QZS8N017I QZS8N019S QZS8N021E QZS8N022E QZS8N023E "
     "QZS8N024E QZS8N025E QZS8N026I QZS8N027E QZS8N028E QZS8N029E QZS8N030E QZS8N031E QZS8N032E "
     "QZS8N033E QZS8N034E QZS8N051E QZS8N052E QZS8N053E QZS8N054E QZS8N055E QZS8N056E QZS8N057E "
     "QZS8N058E QZS8N059E QZS8N060E QZS8N061E QZS8N062E QZS8N063E QZS8N064E QZS8N102E QZS8N103E "
     "QZS8N104E QZS8N105E QZS8N106E QZS8N107E QZS8N108E QZS8N109E QZS8N110E QZS8N111E QZS8N201E "
     "QZS8N202E QZS8N203E QZS8N204E QZS8N205E QZS8N206E QZS8N207E",
     {{'E', 53}, {'I', 5}, {'S', 2}}},
    {"Server",
     &CQZGMessagesServer::Rows,
     "QZSAG001I QZSAG002I QZSAG003I QZSGN999E QZSGN001E QZSGN002E QZSGN003E QZSGN004E QZSGN005E "
     "QZSGN006E QZSGN234E QZSGN007E QZSGN008E QZSGN009E QZSGN011W QZSGN012W QZSSR001E QZSSM001E "
     "QZSSM002E QZSSM003E QZSSM004E QZSSM005E QZSSM006E QZSSM007W QZSSM008E QZSSI001E QZSVM001W "
     "QZSVM002E QZSVM003W QZSVM004E QZSVM005E QZSVM005W QZSVM006E QZSVM011E QZSVM012E QZSVM031E "
     "QZSVM032E QZSVM041E QZSVM042E QZSVM023E QZSVM024E QZSVM025E QZSVM033E QZSVM034E QZSVM035E "
     "QZSVM036E QZSVM037E QZSVM038E QZSVM039E QZSVM040E QZSTM001E QZSTM002E QZSTM003E QZSTM000S "
     "QZSTM004E QZSTM005I QZSTM006E QZSTM007E QZSTM008E QZSTM009E QZSTM010E QZSTM021E QZSTM022E "
     "QZSTM023E QZSTM024E QZSTM025E QZSTM026E QZSTM027E QZSTM029E QZSTM121E QZSTM122E QZSTM120E "
     "QZSTM123E QZSTM124E QZSTM028E QZSTM030E QZSTM031E QZSTM032E QZSTM033E QZSTM601E QZSTM611E "
     "QZSTM612E QZSTM613E QZSTM621E QZSTM622E QZSTM623E QZSTM041E QZSTM042E QZSTM043E QZSTM044E "
     "QZSTM045E "
     "QZSTM051E QZSTM052E QZSTM053E QZSTM054E QZSTM055E QZSTM056E QZSTM057E QZSTM058E QZSTM059E "
     "QZSTM060E QZSTM061E QZSTM062E QZSTM063E QZSTM064E QZSTM065E QZSTM066E QZSTM067E QZSTM068E "
     "QZSTM069W QZSPK011E "
     "QZSPK021E "
     "QZSPK022E QZSPK023E QZSPK031E QZSPK032E QZSPK033E QZSPS021I QZSPS022I QZSPS023I QZSPS024E "
     "QZSCF001E QZSCF002E QZSCF003E QZSCF004E QZSCF005E QZSCF006E QZSCF007E QZSCF008E QZSCF009E "
     "QZSCF010E QZSCF011W QZSCF012E QZSCF034E QZSCF035E QZSCF036E QZSRS001I QZSRS002I QZSRS0091I "
     "QZSRS092I",
     {{'E', 120}, {'I', 11}, {'W', 8}, {'S', 1}}},
    {"Client",
     &CQZGMessagesClient::Rows,
     "QZSCS001E QZSCS002E QZSCS003E QZSCH001E QZSCH002E QZSCH003E QZSSE001E QZSRC001E QZSVL001E "
     "QZSVL002E QZSVL003E QZSVL004E QZSVL005E QZSVL006E QZSVL007E QZSVL008E QZSVL009E QZSVL010E "
     "QZSVL011E QZSVL012E QZSVL013E QZSVL014E QZSVL015E QZSVL016E QZSVL017E QZSVL018E QZSVL019E "
     "QZSVL020E QZSVL021E QZSVL022E QZSVL023E QZSVL024E QZSVL025E QZSVL026E QZSVL027E QZSVL028E "
     "QZSVL029E QZSVL030E QZSVL031E QZSAS011E QZSAS021E QZSAS022E QZSAS041E QZSAS031E QZSAS032E "
     "QZSAS012E QZSAS013E QZSAS015E QZSAS016E QZSAS017E QZSAS018E QZSAS019E",
     {{'E', 52}}},
    {"GenGpl",
     &CQZGMessagesGenGpl::Rows,
     "QZSIP001E QZSIP002E QZSPA922E QZSGG001E QZSGG002E QZSGG102E QZSGG003E QZSGG004E QZSGG005E "
     "QZSGG006E QZSPR001E QZSPR002W QZSLG001E QZSLG002E QZSLG003E QZSLG004E QZSLG005E QZSFB001E "
     "QZSFB002E QZSFB003E QZSFB004E QZSFB005E QZSFB006E QZSFB007E QZSFB009E QZSFB011E QZSFB012E "
     "QZSFB031W QZSFB032W QZSFB033E QZSFB034W QZSFB051E QZSFB052E QZSFB061E QZSFB063E QZSFB065E "
     "QZSFB066E QZSFB067E QZSFB068W QZSFB069E QZSFB070E QZSFB071E QZSFB072W QZSFB073E QZSFB074E "
     "QZSFB075E QZSFB076E QZSSS001E QZSSS002E QZSSS003E QZSSS004E QZSSS005E QZSSS006I QZSSS007I "
     "QZSSS008E QZSCO001E QZSCO002E QZSCO003E QZSCO004E QZSCO005E QZSCO006E QZSGE001E QZSGE002E "
     "QZSTP003E QZSWR001E QZSWR002E QZSWR003E QZSWR004E QZSWR005E QZSWR007E QZSWR008E QZSCV001E "
     "QZSCV002E QZSCV003E QZSCV004E QZSCV005E QZSCU001E QZSCU002E QZSCU003E QZSCU004E QZSCU005E "
     "QZSCU006E QZSCU007E QZSCU008E QZSCU009E QZSCU010E QZSCU011E QZSCU012E QZSCU013E QZSCU014E "
     "QZSCU015E QZSCU016E QZSCU017E QZSCU018E QZSCU019E QZSCU020E QZSCU021E QZSCU022E QZSCU023E "
     "QZSCU024E QZSCU025E QZSCU026E QZSCU027E QZSCU028E QZSCU029E QZSCU030E QZSCU031E QZSCU032E "
     "QZSCU033E QZSCU034E QZSCU035E QZSCU036E QZSCU037E QZSCU038E QZSCU039E QZSCU040E QZSCU041E "
     "QZSCU042E QZSCU043E QZSCU044E QZSCU045E QZSCU046E QZSCU047E QZSCU048E QZSCU049E QZSCU050E "
     "QZSCU051E QZSCU052E QZSCU053E QZSCU054E QZSCU055E QZSCU056E QZSCU057E QZSCU058E QZSCU059E "
     "QZSCU060E QZSCU061E QZSCU062E QZSCU063E QZSCU064E QZSCU065E QZSCU068E QZSCU069E QZSCU070E "
     "QZSCU071E QZSCU072E QZSCU073E QZSCU074E QZSCU076E QZSCU077E QZSCU078E QZSCU079E QZSCU080E "
     "QZSCU081E QZSCU082E QZSCU083E QZSCU084E QZSCU085E QZSCU086E QZSCU087E QZSCU088E QZSCU089E "
     "QZSCU090E QZSCU091E QZSCU092E QZSCU093E QZSCU094E QZSCU095E QZSCU096E QZSCU097E QZSCU098E "
     "QZSCU099E QZSCU100E QZSCU101E QZSCU102E QZSCU103E QZSCU104E QZSCU105E QZSCU106E QZSCU107E "
     "QZSCU108E QZSCU109E QZSCU110E QZSCU111E QZSCU112E QZSCU113E",
     {{'E', 178}, {'W', 6}, {'I', 2}}},
    {"GenPrivate",
     &CQZGMessagesGenPrivate::Rows,
     "QZSGE003E QZSGE004E QZSGE005E QZSGE006E QZSGE007E QZSGE008E QZSGE009E QZSGE010E QZSGE011E "
     "QZSGE012E QZSGE013E QZSGP001E QZSGP007E QZSGP008E QZSGP009E QZSGP010E QZSGP011E QZSGS001E "
     "QZSGS002E QZSGS014E QZSGS015E QZSGS016E QZSGS017E QZSGS018E QZSGS019E QZSGS020E QZSGS021E "
     "QZSGS022E QZSGS023E QZSGS024E QZSGS025E QZSGS026E QZSGS027E QZSGS028E QZSGS029E QZSGS030E "
     "QZSGS031E QZSGS032E QZSGS033E QZSGS034E QZSGS035E QZSGS036E QZSGS037E",
     {{'E', 43}}},
};

std::string StoredText(char const* code) {
    return CQZGMessages::GetInstance()->GetQZMessage(MuscleString(code)).Cstr();
}

class CQZGMessagesCataloguesTest : public testing::TestWithParam<Catalogue> {};

TEST_P(CQZGMessagesCataloguesTest, CodesAreThoseOfTheCatalogueInInsertionOrder) {
    Catalogue const& catalogue = GetParam();
    std::vector<std::string> codes;
    std::map<char, int> typeCounts;
    for (auto const& row : catalogue.rows()) {
        codes.emplace_back(row.code);
        ++typeCounts[codes.back().back()];
    }
    EXPECT_EQ(codes, Split(catalogue.codes));
    EXPECT_EQ(typeCounts, catalogue.typeCounts);
}

TEST_P(CQZGMessagesCataloguesTest, RegistryHoldsEveryRowBehindItsCodeWithProductNimb) {
    CQZGMessages* registry = CQZGMessages::GetInstance();
    for (auto const& row : GetParam().rows()) {
        char* text = nullptr;
        char const* product = nullptr;
        long number = registry->GetQZError(MuscleString(row.code), text, product);
        EXPECT_EQ(number, CQZGMessages::GetCode(MuscleString(row.code))) << row.code;
        EXPECT_NE(number, -1) << row.code;
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), std::string(row.code) + " " + row.text);
        ASSERT_NE(product, nullptr);
        EXPECT_STREQ(product, "Nimb");
    }
}

INSTANTIATE_TEST_SUITE_P(All, CQZGMessagesCataloguesTest, testing::ValuesIn(kCatalogues),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(CQZGMessagesCataloguesAllTest, FiveHundredTwentyFiveMessagesWithDistinctNumbers) {
    std::set<long> numbers;
    size_t rows = 0;
    for (Catalogue const& catalogue : kCatalogues) {
        for (auto const& row : catalogue.rows()) {
            ++rows;
            numbers.insert(CQZGMessages::GetCode(MuscleString(row.code)));
        }
    }
    EXPECT_EQ(rows, 525u);
    EXPECT_EQ(numbers.size(), 525u);
}

TEST(CQZGMessagesCataloguesAllTest, TextsAsTheCataloguesGiveThem) {
    struct Case {
        char const* code;
        char const* stored;
    };
    Case const cases[] = {
        {"GXFMT073E",
         "GXFMT073E VaultProtocol record [%s] field [%s] serialization has failed. "
         "Reason: %s"},
        {"GXFMT123E",
         "GXFMT123E Input parameter [%s] value [%lld] can only specify the following "
         "flags [%lld]."},
        {"QZS8N010I",
         "QZS8N010I Initializing CQZGI18NString class. The operative codepage is: "
         "[%s] = [%s]."},
        {"QZS8N029E",
         "QZS8N029E SmartSprintf format error: code=%d, reason [%s], line [%d] "
         "offset [%d]. Pattern=\"%s\"."},
        {"QZSTM000S", "QZSTM000S Transaction failed in the client side: "},
        {"QZSPS021I", "QZSPS021I V2V file retrieval [%s\\%s]."},
        {"QZSSI001E",
         "QZSSI001E Failed locking CQZSSessionInstance [0x%08x]. It's already locked "
         "by another thread [tid=%lu]."},
        {"QZSVL002E", "QZSVL002E Invalid characters in Folder Name. [%c] is not allowed."},
        {"QZSVL029E",
         "QZSVL029E This password repeats one of the previous passwords of the "
         "object."},
        {"QZSVL030E", "QZSVL030E %s must be between 0 and %d."},
        {"QZSVL031E", "QZSVL031E %s holds a character that an audit record does not allow."},
        {"QZSPA922E", "QZSPA922E Parameters file [%s] line [%d]: Missing separator outside quotes"},
        {"QZSGG004E", "QZSGG004E Buffer is empty. Can't reference void*"},
        {"QZSCU029E",
         "QZSCU029E  Failed to initialize terminal properties. Reason: failed to get "
         "terminal properties. Error code: %d,%d."},
        {"QZSCU054E", "QZSCU054E Timeout has expired."},
        {"QZSCU108E", "QZSCU108E Failed to get %s for user %d. Error code: %d"},
        {"QZSGS018E", "QZSGS018E Cannot Create Credential File, Reason(%ld)."},
        {"QZSGS035E", "QZSGS035E Faild destroying key handle, Code: %d."},
    };
    for (Case const& c : cases)
        EXPECT_EQ(StoredText(c.code), c.stored) << c.code;
}

TEST(CQZGMessagesCataloguesAllTest, SameTextsUnderDifferentCodesAreSeparateEntries) {
    struct Pair {
        char const* first;
        char const* second;
    };
    Pair const pairs[] = {
        {"QZS8N009S", "GXFMT009S"}, {"QZSVM005E", "QZSVM005W"}, {"QZSAS011E", "QZSAS021E"},
        {"GXFMT018E", "GXFMT019E"}, {"QZSCU034E", "QZSCU080E"}, {"QZSCU088E", "QZSCU096E"},
    };
    for (Pair const& p : pairs) {
        EXPECT_NE(CQZGMessages::GetCode(MuscleString(p.first)),
                  CQZGMessages::GetCode(MuscleString(p.second)));
        EXPECT_EQ(StoredText(p.first).substr(10), StoredText(p.second).substr(10)) << p.first;
    }
    EXPECT_EQ(CQZGMessages::GetCode(MuscleString("QZSVM005W")), 2579005);
    EXPECT_EQ(CQZGMessages::GetCode(MuscleString("QZSVM005E")), -2579005);
}

TEST(CQZGMessagesCataloguesAllTest, CodesMissingFromTheCataloguesAnswerWithTheMissText) {
    for (char const* code :
         {"GXFMT006E", "GXFMT007E", "GXFMT013E", "GXFMT014E", "QZSCU066E", "QZSGE001W"}) {
        EXPECT_EQ(StoredText(code), std::string("Code message [") + code + "] does not exist.");
    }
}

TEST(CQZGMessagesCataloguesAllTest, PlaceholdersFormatWithTheirOwnTypes) {
    EXPECT_EQ(LoadMessage(256, "QZSCU005E", 0u, 4294967295u, 7u, 1),
              "QZSCU005E Failed to set real UID [0], effective UID [4294967295] and saved UID "
              "[7]. Error code: 1");
    EXPECT_EQ(LoadMessage(256, "QZSGS018E", -5000000000L),
              "QZSGS018E Cannot Create Credential File, Reason(-5000000000).");
    EXPECT_EQ(LoadMessage(256, "QZSVL006E", '/'),
              "QZSVL006E Invalid characters in object name. [/] is not allowed.");
    EXPECT_EQ(LoadMessage(256, "QZSPS023I", "Root\\Safe", "file.txt"),
              "QZSPS023I Retrieve: resuming from last file retrieval that failed "
              "[Root\\Safe\\file.txt].");
}

}  // namespace
