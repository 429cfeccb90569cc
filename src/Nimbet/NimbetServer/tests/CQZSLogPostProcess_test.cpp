// The post-processing of an activity-log list: pairs of an opening and a
// closing record merged, unparsable records dropped, a trailing unmatched
// opening dropped, the unique key by the Vault's version, and EndOfData.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Log.h"
#include "Owbglbl/BinVersionInfo.h"

namespace {

struct Entry {
    std::int32_t code;
    char const* text;
};

SQZGLogOutputList List(std::vector<Entry> const& entries) {
    SQZGLogOutputList list;
    std::int64_t id = 0;
    for (Entry const& e : entries) {
        auto record = std::make_unique<SQZGLogOutput>();
        record->RecordId = ++id;
        record->Time = 1000 + id;
        record->MsgCode = e.code;
        record->Msg.SetUTF8(e.text, -2);
        list.LogOutputs.Append(std::move(record));
    }
    return list;
}

// Each remaining record as "<RecordId>:<Info1>><Info2>".
std::vector<std::string> Shown(SQZGLogOutputList const& list) {
    std::vector<std::string> shown;
    for (SQZGLogOutput const* r : list.LogOutputs)
        shown.push_back(std::to_string(r->RecordId) + ":" + r->Info1.GetUTF8() + ">" +
                        (r->Info2.IsEmpty() ? "" : r->Info2.GetUTF8()));
    return shown;
}

TEST(LogPostProcess, PairsMergeAndWhatCannotStandGoes) {
    struct Case {
        char const* what;
        std::vector<Entry> entries;
        std::int32_t options;  // LogSumOptions; -1: no summary-log input
        std::vector<std::string> expected;
    };
    Case const cases[] = {
        {"an opening and its closing become one, keyed by the closing record",
         {{121, "U=ann/S=S1/F=a"}, {123, "U=ann/S=S1/F=b"}, {51, "U=ann/S=S1/F=o1/I=7"}},
         -1,
         {"2:a>b", "3:o1>"}},
        {"closing first when the summary log says so",
         {{123, "U=ann/S=S1/F=b"}, {121, "U=ann/S=S1/F=a"}},
         1,
         {"1:a>b"}},
        {"the halves of two users stay apart",
         {{121, "U=ann/S=S1/F=a"}, {123, "U=bob/S=S1/F=b"}, {51, "U=ann/S=S1/F=o1/I=7"}},
         -1,
         {"1:a>", "2:b>", "3:o1>"}},
        {"an unparsable record goes, the next one is still read",
         {{51, "U=ann/S=S1/F=o1/I=7"}, {9999, "junk"}, {51, "U=ann/S=S1/F=o2/I=8"}},
         -1,
         {"1:o1>", "3:o2>"}},
        {"an opening left without its closing at the end goes",
         {{51, "U=ann/S=S1/F=o1/I=7"}, {121, "U=ann/S=S1/F=a"}},
         -1,
         {"1:o1>"}},
        {"a lone opening is kept when it is the only record",
         {{121, "U=ann/S=S1/F=a"}},
         -1,
         {"1:a>"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        SQZGLogOutputList list = List(c.entries);
        SQZGSumLogParms parms;
        parms.LogSumOptions = c.options < 0 ? 0 : c.options;
        PostProcessLogOutputList(list, c.options < 0 ? nullptr : &parms, &VERSION_9_80);
        EXPECT_EQ(Shown(list), c.expected);
    }
}

TEST(LogPostProcess, TheUniqueKeyNeedsFiveFiftyAndEndOfDataTheWholeAnswer) {
    SQZGLogOutputList list = List({{51, "U=ann/S=S1/F=o1/I=7"}});
    PostProcessLogOutputList(list, nullptr, &VERSION_5_50);
    EXPECT_EQ(std::string(list.LogOutputs[0]->RecordUniqueID.Cstr()), "0,1001,1");
    EXPECT_STREQ(list.LogOutputs[0]->UserName.GetUTF8(), "ann");
    EXPECT_EQ(list.LogOutputs[0]->RequestId, 7);
    EXPECT_FALSE(list.EndOfData);  // only a summary log knows its end

    SQZGLogOutputList older = List({{51, "U=ann/S=S1/F=o1/I=7"}});
    PostProcessLogOutputList(older, nullptr, &VERSION_5_00);
    EXPECT_EQ(std::string(older.LogOutputs[0]->RecordUniqueID.Cstr()), "");

    struct Case {
        std::int32_t limit;
        std::vector<Entry> entries;
        bool endOfData;
    };
    Case const cases[] = {
        {-1, {{51, "U=ann/S=S1/F=o1/I=7"}}, true},
        {5, {{51, "U=ann/S=S1/F=o1/I=7"}}, true},
        {1, {{51, "U=ann/S=S1/F=o1/I=7"}}, false},
        {5, {{51, "U=ann/S=S1/F=o1/I=7"}, {9999, "junk"}}, false},
    };
    for (Case const& c : cases) {
        SQZGLogOutputList sum = List(c.entries);
        SQZGSumLogParms parms;
        parms.MaxRecordsToOutput = c.limit;
        PostProcessLogOutputList(sum, &parms, &VERSION_9_80);
        EXPECT_EQ(sum.EndOfData, c.endOfData) << c.limit << " " << c.entries.size();
    }
}

}  // namespace
