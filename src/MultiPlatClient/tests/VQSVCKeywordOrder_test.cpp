// Every row of the service tables against the keywords the Vault expects of
// its service, in their order, written out by hand from the protocol: a
// keyword under the wrong id, a missing or an extra one, or two swapped, and
// the row's service id. Every row has its expected line and every line its
// row, so a new service comes with its keywords.
#include "MultiPlatClient/VQSVCTables.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Expected {
    char const* service;
    long id;
    std::vector<int> keywords;
};

#define K(name) VQSVCKEYWORD_ID_##name

// clang-format off
const std::vector<int> kSafeProperties = {
    K(SAFENAME), K(DESCRIPTION), K(DELAY), K(RETPD), K(KEYTYPE), K(KEYFILENAME), K(FLAGS),
    K(DAILYVERSIONS), K(MONTHLYVERSIONS), K(YEARLYVERSIONS), K(SIZE), K(FROMHOUR), K(TOHOUR),
    K(SECLEVEL), K(FLAGSMASK), K(VIRUSFREE), K(COMPRESSFILES), K(EMAILKEYS),
    K(FORCEFILECATEGORIES), K(READONLYDEFAULT), K(OBJECTSRETPD), K(SAFESHAREOPTIONS),
    K(CONFIRMSUPERVISORSCOUNT), K(DEPARTMENT), K(DIRECTACCESSTYPE), K(REQUESTRETPERIOD),
    K(REQUIRE_REASON_ON_GETFILE), K(REQUIRE_CONTENT_VALIDATION), K(LOCK_PASSWORD_OBJECTS),
    K(SAFEOPTIONS), K(EXTENDEDOPTIONS), K(EXTENDEDOPTIONSMASK), K(SAFE_MAX_FILE_SIZE_LIMITATION),
    K(SAFE_FILE_TYPES_LIMITATION), K(CONFIRMEDVERSIONSRETENTIONCOUNT)};
const std::vector<int> kSafeOwner = {K(SAFENAME), K(USERNAME), K(AUTHSMASK), K(EXPDT),
    K(READONLYDEFAULT), K(ACTIVE_FROM)};

const Expected kSafes[] = {
    {"SafesList", 15, {K(DEPARTMENT), K(INCLUDESUBLOCATION)}},
    {"AddSafe", 6, kSafeProperties},
    {"UpdSafe", 8, kSafeProperties},
    {"AddDir", 25, {K(SAFENAME), K(FOLDERNAME)}},
    {"DelDir", 26, {K(SAFENAME), K(FOLDERNAME)}},
    {"OneSafeListServ", 72, {K(SAFENAME), K(LISTSAFES)}},
    {"ResetFileFlags", 42, {K(SAFENAME), K(FLAGS)}},
    {"OpenSafe", 10, {K(SAFENAME), K(REQUESTID), K(ALLOWDELAYEDSAFE), K(CONFIRMATION_HANDLING),
                      K(CHECKSAFECLEARHIST), K(OPERATION_REASON), K(REQUESTACCESSTYPE),
                      K(REQUESTPERIODFROM), K(REQUESTPERIODTO)}},
    {"DelSafeHistory", 27, {K(SAFENAME)}},
    {"CloseSafe", 11, {K(SAFENAME)}},
    {"DelSafe", 7, {K(SAFENAME)}},
    {"UnuseServ", 66, {K(SAFENAME)}},
    {"SafeDetails", 30, {K(SAFENAME)}},
    {"UpdUserSafeOptsServ", 68, {K(SAFENAME), K(FLAGSMASK), K(READONLYDEFAULT)}},
    {"SafeLog", 34, {K(SAFENAME), K(LOGDAYS), K(LOGALERT)}},
    {"OwnersList", 16, {K(SAFEPATTERN), K(USERPATTERN), K(INCLUDEGROUPMEMBERS)}},
    {"AddOwner", 12, kSafeOwner},
    {"UpdOwner", 14, kSafeOwner},
    {"DelOwner", 13, {K(SAFENAME), K(USERNAME)}},
    {"CompressSafeServ", 85, {K(SAFENAME)}},
    {"ReqList", 48, {K(SAFEPATTERN), K(OBJECTSPATTERN), K(REQUESTMYORINCOMING), K(REQUESTORNAME),
                     K(REQUESTSTATEMASK), K(SHOW_ONLY_REQUESTS_USER_SHOULD_HANDLE),
                     K(SHOW_INVALID_REQUESTS), K(REQUESTID), K(REQ_OBJECT_TYPE)}},
    {"AddNoteServ", 103, {K(SAFENAME), K(NOTETEXT)}},
    {"GetNotesServ", 104, {K(SAFENAME), K(FROMDATE)}},
};
// clang-format on

#undef K

std::string Names(std::vector<int> const& ids) {
    std::string text;
    for (int id : ids) {
        char name[VQSVC_KEYWORD_NAME_SIZE] = {};
        VQSVCGetKeyWordName(std::to_string(id).c_str(), name);
        text += (text.empty() ? "" : " ") + std::string(name[0] != '\0' ? name : "?");
    }
    return text;
}

std::vector<int> KeywordsOf(VQSVCRow const& row) {
    std::vector<int> ids;
    for (VQSVCStep const& step : row.steps)
        if (step.eKind != VQSVCKind::Output)
            ids.push_back(step.iKeyword);
    return ids;
}

struct Family {
    char const* name;
    std::span<VQSVCRow const> (*rows)();
    std::span<Expected const> expected;
};

const Family kFamilies[] = {
    {"Safes", &VQSVCSafeRows, kSafes},
};

TEST(ServiceKeywords, EveryRowWritesTheKeywordsOfItsServiceInOrder) {
    for (Family const& family : kFamilies) {
        std::set<std::pair<std::string, long>> matched;
        for (VQSVCRow const& row : family.rows()) {
            Expected const* expected = nullptr;
            for (Expected const& e : family.expected)
                if (row.szService == std::string(e.service) && row.lServiceId == e.id)
                    expected = &e;
            if (expected == nullptr) {
                ADD_FAILURE() << family.name << ": no expected keywords for " << row.szService
                              << " (" << row.lServiceId << ")";
                continue;
            }
            matched.emplace(expected->service, expected->id);
            EXPECT_EQ(Names(KeywordsOf(row)), Names(expected->keywords))
                << family.name << ": " << row.szService << " (" << row.lServiceId << ")";
        }
        for (Expected const& e : family.expected)
            EXPECT_TRUE(matched.count({e.service, e.id}) == 1)
                << family.name << ": no row serves " << e.service << " (" << e.id << ")";
    }
}

}  // namespace
