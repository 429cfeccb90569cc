#include "MultiPlatClient/VersionAdjust.h"

#include "Cryptolib/VQPKI/VQPKIUtil.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/ParmText.h"

#include <openssl/crypto.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

// Thresholds the named constants of BinVersionInfo.h do not hold.
constexpr std::uint16_t kAny = BINVERSION_ANY_PART;
const BINVERSIONINFO kV3_20_120{{3, 20, 120, kAny}};
const BINVERSIONINFO kV3_60{{3, 60, kAny, kAny}};
const BINVERSIONINFO kV4_60_84{{4, 60, 84, 0}};

// The request text being adapted, as pairs "<id>=<value><separator>".
struct Pair {
    std::string id;
    std::string value;
    bool hasEquals = true;
};

class Adaptation {
public:
    Adaptation(VersionAdjustInfo const* info, std::string text)
        : m_pInfo(info),
          m_text(std::move(text)),
          m_separator(m_text.find('\x1F') != std::string::npos ? '\x1F' : '\xFD') {}
    ~Adaptation() { OPENSSL_cleanse(m_text.data(), m_text.size()); }

    std::string& Text() { return m_text; }
    long Service() const { return m_pInfo->lServiceId; }
    bool ClientOlder(BINVERSIONINFO const& v) const {
        return BinVersionIsLess(&m_pInfo->ClientVersion, &v) != 0;
    }
    bool ClientEqual(BINVERSIONINFO const& v) const {
        return BinVersionIsEqual(&m_pInfo->ClientVersion, &v) != 0;
    }
    bool VaultOlder(BINVERSIONINFO const& v) const {
        return BinVersionIsLess(&m_pInfo->VaultVersion, &v) != 0;
    }
    // The decimal id of a keyword as the client version numbers it.
    std::string Id(char const* name, bool shift = true) const {
        char out[VQSVC_KEYWORD_ID_TEXT_SIZE] = {};
        char const* found = shift ? VQSVCGetKeyWordIDEX(name, &m_pInfo->ClientVersion, out)
                                  : VQSVCGetKeyWordID(name, out);
        return found != nullptr ? std::string(found) : std::string();
    }
    void Add(char const* name, char const* value, bool shift = true) {
        m_text += Id(name, shift);
        m_text += '=';
        m_text += value;
        m_text += m_separator;
    }
    std::vector<Pair> Pairs() const {
        std::vector<Pair> pairs;
        std::size_t start = 0;
        while (start < m_text.size()) {
            std::size_t end = m_text.find(m_separator, start);
            if (end == std::string::npos)
                end = m_text.size();
            std::string const item = m_text.substr(start, end - start);
            std::size_t const equals = item.find('=');
            Pair pair;
            if (equals == std::string::npos) {
                pair.id = item;
                pair.hasEquals = false;
            } else {
                pair.id = item.substr(0, equals);
                pair.value = item.substr(equals + 1);
            }
            pairs.push_back(std::move(pair));
            start = end + 1;
        }
        return pairs;
    }
    void SetPairs(std::vector<Pair> const& pairs) {
        OPENSSL_cleanse(m_text.data(), m_text.size());
        m_text.clear();
        for (Pair const& pair : pairs) {
            m_text += pair.id;
            if (pair.hasEquals)
                m_text += '=' + pair.value;
            m_text += m_separator;
        }
    }
    // The value of the first pair of a keyword; false when absent.
    bool Find(char const* name, std::string* value) const {
        std::string const id = Id(name);
        for (Pair const& pair : Pairs())
            if (pair.hasEquals && pair.id == id) {
                if (value != nullptr)
                    *value = pair.value;
                return true;
            }
        return false;
    }
    bool hadFindOutputOptions = false;

private:
    VersionAdjustInfo const* m_pInfo;
    std::string m_text;
    char m_separator;
};

struct AddPair {
    char const* name;
    char const* value;
    long onlyService;  // 0: every service of the rule
};

enum class Subject { Client, ClientEqual, Vault, ClientOrVault };

// Result of a rule's own step: false refuses the request.
using Special = bool (*)(Adaptation&);

struct Rule {
    long services[6];  // 0-terminated
    Subject subject;
    BINVERSIONINFO const* version;
    std::span<AddPair const> adds;
    Special special;
};

// 0 or 3 -> 4, 1 -> 7, 2 -> 5, anything else 0.
std::string MapConfirmation(std::string const& value) {
    if (value == "0" || value == "3")
        return "4";
    if (value == "1")
        return "7";
    if (value == "2")
        return "5";
    return "0";
}

bool DistinguishedNameIsPlain(Adaptation& a) {
    std::string value;
    if (!a.Find("DistinguishedName", &value))
        return true;
    if (value.size() > 1022 || value.size() % 2 != 0)
        return false;
    std::string decoded;
    for (std::size_t i = 0; i < value.size(); i += 2) {
        char byte[3] = {value[i], value[i + 1], 0};
        char* end = nullptr;
        long const number = std::strtol(byte, &end, 16);
        if (end != byte + 2)
            return false;
        decoded.push_back(static_cast<char>(number));
    }
    int found = 0;
    return VQPKI_UnescapeUnicode(decoded.c_str(), nullptr, 0, &found) >= 0 && found == 0;
}

bool NoTemplateUser(Adaptation& a) {
    std::string value;
    return !a.Find("TemplateUser", &value) || value.empty() || value[0] != 'Y';
}

bool NoExternalGroupName(Adaptation& a) {
    std::string value;
    return !a.Find("ExternalGroupName", &value) || value.empty();
}

bool AllowConfirmationToHandling(Adaptation& a) {
    std::string const from = a.Id("AllowConfirmation");
    std::string const to = a.Id("ConfirmationHandling");
    std::vector<Pair> pairs = a.Pairs();
    for (Pair& pair : pairs)
        if (pair.hasEquals && pair.id == from) {
            pair.id = to;
            pair.value = MapConfirmation(pair.value);
        }
    a.SetPairs(pairs);
    return true;
}

bool MapConfirmationHandling(Adaptation& a) {
    std::string const id = a.Id("ConfirmationHandling");
    std::vector<Pair> pairs = a.Pairs();
    for (Pair& pair : pairs)
        if (pair.hasEquals && pair.id == id)
            pair.value = MapConfirmation(pair.value);
    a.SetPairs(pairs);
    return true;
}

bool FilterCodesToClientId(Adaptation& a) {
    std::string const from = a.Id("LogSumFilterMsgCodes");
    std::string const to = a.Id("FilterByClientID");
    if (from.size() != to.size())
        return false;
    std::vector<Pair> pairs = a.Pairs();
    for (Pair& pair : pairs)
        if (pair.hasEquals && pair.id == from)
            pair.id = to;
    a.SetPairs(pairs);
    return true;
}

bool SubFoldersAsNumber(Adaptation& a) {
    std::string const sub = a.Id("SubFolders");
    std::string const list = a.Id("ListFolders");
    std::vector<Pair> pairs = a.Pairs();
    for (Pair& pair : pairs)
        if (pair.hasEquals && (pair.id == sub || pair.id == list)) {
            pair.id = sub;
            // One character set in place (an assignment from a literal trips
            // the optimiser's overlap warning on the string's own buffer).
            pair.value.assign(1, pair.value == "Y" ? '1' : '0');
        }
    a.SetPairs(pairs);
    a.Add("ShowDeletedFiles", "Y");
    return true;
}

bool DropFinalSeparator(Adaptation& a) {
    if (!a.Text().empty())
        a.Text().pop_back();
    return true;
}

bool ConfirmAtPositionThree(Adaptation& a) {
    std::vector<Pair> const pairs = a.Pairs();
    if (pairs.size() <= 3)
        return true;
    std::string const& value = pairs[3].value;
    return !(value.size() == 1 && (value[0] == 'N' || value[0] == 'n'));
}

bool FindListDefaults(Adaptation& a) {
    a.hadFindOutputOptions = a.Find("FindOutputOptions", nullptr);
    if (a.hadFindOutputOptions)
        return true;
    for (char const* name :
         {"FindOutputOptions", "SearchInAllAction", "SearchInAllValues", "SearchInAllCategoyList",
          "CategoyNamesToSum", "FindDeletedObjectsOption"})
        a.Add(name, "0");
    a.Add("FindTopVersion", "N");
    return true;
}

bool FindListOptionFilter(Adaptation& a) {
    if (!a.hadFindOutputOptions)
        for (char const* name : {"FileOptionToFilter", "FileOptionValue", "FileOptionCondition"})
            a.Add(name, "0");
    a.Add("PatternLangOptions", "0");
    return true;
}

bool RenameAtPositionTwo(Adaptation& a) {
    struct Rename {
        long service;
        char const* from;
        char const* to;
    } static constexpr kRenames[] = {{141, "SafeName", "TargetSafeName"},
                                     {190, "SafeName", "NewSafeName"},
                                     {191, "UserName", "NewUserName"},
                                     {192, "GroupName", "NewGroupName"},
                                     {193, "Department", "NewDepartment"}};
    for (Rename const& r : kRenames) {
        if (r.service != a.Service())
            continue;
        std::vector<Pair> pairs = a.Pairs();
        if (pairs.size() > 2 && pairs[2].id == a.Id(r.from, false))
            pairs[2].id = a.Id(r.to, false);
        a.SetPairs(pairs);
    }
    return true;
}

bool FileCloseSummary(Adaptation& a) {
    std::string const size = a.Id("Size");
    std::string const locks = a.Id("SmbLockOptions");
    std::string const token = a.Id("OpenFileToken");
    std::vector<Pair> pairs = a.Pairs();
    std::vector<Pair> out;
    bool sizeSeen = false;
    bool inserted = false;
    for (Pair pair : pairs) {
        if (pair.id == size)
            sizeSeen = true;
        if (pair.id == locks && !sizeSeen && !inserted) {
            out.push_back({size, "0", true});
            out.push_back({a.Id("SendFileSummary"), std::string(424, '0'), true});
            inserted = true;
        }
        if (pair.id == token) {
            if (a.ClientOlder(VERSION_2_50))
                pair.value += std::string(220, '0');
            else if (a.ClientOlder(VERSION_3_10))
                pair.value += std::string(132, '0');
        }
        out.push_back(std::move(pair));
    }
    a.SetPairs(out);
    return true;
}

bool CanUserLogonOptions(Adaptation& a) {
    a.Add("Options", "0", false);
    return true;
}

constexpr AddPair kUserBackup[] = {
    {"BackupMetadata", "", 0}, {"RestoreAll", "", 0}, {"LogAuditor", "", 0}};
constexpr AddPair kUserTemplate[] = {{"UseLDAPBranchesAsLocations", "", 0},
                                     {"TemplateAppliesToUsers", "", 0},
                                     {"TemplateAppliesToGroups", "", 0}};
constexpr AddPair kUserTypes[] = {{"UserTypeID", "0", 0},
                                  {"NonAllowedClients", "", 0},
                                  {"UserFieldsToUpdateFlag", "0", 5},
                                  {"UserApplicationMetadata", "", 0}};
constexpr AddPair kUserOptions[] = {{"UserOptions", "0", 0}};
constexpr AddPair kSafeRetention[] = {{"RequestRetPeriod", "30", 0}};
constexpr AddPair kSafeReason[] = {{"RequireReasonOnGetFile", "N", 6},
                                   {"RequireReasonOnGetFile", "", 8}};
constexpr AddPair kSafeValidation[] = {{"RequireContentValidation", "N", 6},
                                       {"RequireContentValidation", "", 8},
                                       {"LockPasswordObjects", "N", 6},
                                       {"LockPasswordObjects", "", 8}};
constexpr AddPair kSafeOptions[] = {{"SafeOptions", "0", 0}};
constexpr AddPair kSafeExtended[] = {{"ExtendedOptions", "0", 0}, {"ExtendedOptionsMask", "0", 0}};
constexpr AddPair kSafeLimits[] = {{"SafeMaxSizeLimitation", "0", 0},
                                   {"SafeFileTypesLimitation", "", 0}};
constexpr AddPair kRequestAccess[] = {
    {"RequestAccessType", "0", 0}, {"RequestPeriodFrom", "0", 0}, {"RequestPeriodTo", "0", 0}};
constexpr AddPair kOwnersPattern[] = {{"UserPattern", "*", 0}};
constexpr AddPair kLogFilters[] = {{"FileName", "", 0},
                                   {"LogSumOptions", "0", 0},
                                   {"LogSumFilterMsgCodes", "", 0},
                                   {"MaxRecordsToOutput", "-1", 0},
                                   {"FilterByClientID", "", 0}};
constexpr AddPair kUserTypesRegExp[] = {{"UserTypesRegExp", "", 0}};
constexpr AddPair kLogCategories[] = {{"VaultFileCategories", "", 0},
                                      {"VaultFileCategoriesNamesFilter", "", 0},
                                      {"VaultFileCategoriesValuesFilter", "", 0},
                                      {"VaultFileCategoriesFilterType", "0", 0},
                                      {"SafeFileCategories", "", 0},
                                      {"SafeFileCategoriesNamesFilter", "", 0},
                                      {"SafeFileCategoriesValuesFilter", "", 0},
                                      {"SafeFileCategoriesFilterType", "0", 0},
                                      {"FetchNewerThan", "", 0},
                                      {"RequestID", "-1", 0}};
constexpr AddPair kFetchConfirmation[] = {{"ConfirmationHandling", "1", 0},
                                          {"OperationReason", "", 0}};
constexpr AddPair kGetOptions[] = {{"GetOptions", "0", 0}};
constexpr AddPair kFileOptions[] = {{"FileOptions", "0", 0}};
constexpr AddPair kLocationPattern[] = {{"LocationPattern", "", 0}};
constexpr AddPair kRequestList[] = {
    {"SafePattern", "", 0},          {"ObjectsPattern", "", 0},
    {"RequestMyOrIncoming", "0", 0}, {"RequestorName", "", 0},
    {"RequestStateMask", "15", 0},   {"ShowOnlyRequestsUserShouldHandle", "Y", 0},
    {"ShowInvalidRequests", "0", 0}, {"RequestID", "0", 0}};
constexpr AddPair kRequestObjectType[] = {{"ReqObjectType", "7", 0}};
constexpr AddPair kRequestConfirm[] = {{"RequestConfirm", "Y", 0}, {"OperationReason", "", 0}};
constexpr AddPair kSetPassAuthType[] = {{"AuthType", "1", 0}};
constexpr AddPair kAreaOptions[] = {{"AreaOptions", "0", 0}};
constexpr AddPair kFindXmlFilter[] = {{"XMLFilter", "", 0}};
constexpr AddPair kFindLimits[] = {{"SafeOptions", "0", 0}, {"MaxFilesNumber", "0", 0}};
constexpr AddPair kFindVersions[] = {{"ObjectVersionId", "0", 0},
                                     {"ServiceBehaviourOptions", "0", 0}};
constexpr AddPair kGroupOptions[] = {{"GroupOptions", "0", 0}};
constexpr AddPair kUserSafesList[] = {
    {"UserSafesList", "0", 0}, {"SafePattern", "", 0}, {"FilePattern", "", 0}};
constexpr AddPair kUserSafesAuth[] = {{"UserSafesListReportAuth", "0", 0}};
constexpr AddPair kCategoryPattern[] = {{"FileCategoryPattern", "", 0}};
constexpr AddPair kCategoryOptions[] = {{"FileCategoriesOptions", "0", 0}};
constexpr AddPair kEventAdd[] = {{"EventVersion", "0", 0}, {"EventOptions", "0", 0}};
constexpr AddPair kEventList[] = {{"ToTime", "-1", 0},           {"FilterByClientID", "", 0},
                                  {"EventMinVersion", "0", 0},   {"EventDataRegExp", "", 0},
                                  {"NewerThanEventId", "0", 0},  {"EventOptions", "0", 0},
                                  {"EventsQueryOptions", "0", 0}};
constexpr AddPair kBackupOptions[] = {{"GenerateBackupOptions", "0", 0}};
constexpr AddPair kLdapGroupMatch[] = {{"LdapGroupMatch", "", 0}};
constexpr AddPair kRuleOptions[] = {{"RuleOptions", "0", 0}};
constexpr AddPair kUserIds[] = {{"UserIDs", "", 0}};
constexpr AddPair kFindUserRegExps[] = {{"UserTypesRegExp", "", 0},
                                        {"UserApplicationMetadataRegExp", "", 0}};
constexpr AddPair kFindUserLimit[] = {{"FindUserLimitResultsNumber", "0", 0}};

using enum Subject;

// The rules, in the order they apply.
const Rule kRules[] = {
    {{3, 5}, Client, &VERSION_3_50, {}, &DistinguishedNameIsPlain},
    {{3, 5}, Client, &VERSION_4_00, kUserBackup, nullptr},
    {{3, 5}, ClientOrVault, &VERSION_4_00, {}, &NoTemplateUser},
    {{3, 5}, Client, &VERSION_4_00, kUserTemplate, nullptr},
    {{3, 5}, Client, &VERSION_5_00, kUserTypes, nullptr},
    {{3, 5}, Client, &VERSION_6_00, kUserOptions, nullptr},
    {{6, 8}, Client, &VERSION_3_50, kSafeRetention, nullptr},
    {{6, 8}, Client, &kV3_60, kSafeReason, nullptr},
    {{6, 8}, Client, &VERSION_4_10, kSafeValidation, nullptr},
    {{6, 8}, Client, &VERSION_4_50, kSafeOptions, nullptr},
    {{6, 8}, Client, &VERSION_5_00, kSafeExtended, nullptr},
    {{6, 8}, Client, &VERSION_5_50, kSafeLimits, nullptr},
    {{10}, Client, &VERSION_3_50, kRequestAccess, nullptr},
    {{10}, Client, &kV3_60, {}, &AllowConfirmationToHandling},
    {{16}, ClientEqual, &VERSION_4_1, kOwnersPattern, nullptr},
    {{18}, Client, &VERSION_4_60, kLogFilters, nullptr},
    {{18}, Client, &VERSION_5_00, kUserTypesRegExp, nullptr},
    {{18}, Client, &VERSION_5_50, kLogCategories, nullptr},
    {{18}, Client, &VERSION_6_00, {}, &FilterCodesToClientId},
    {{20}, Client, &kV3_20_120, kFetchConfirmation, nullptr},
    {{20}, Client, &VERSION_3_50, kRequestAccess, nullptr},
    {{20}, Client, &kV3_60, {}, &MapConfirmationHandling},
    {{20}, Client, &VERSION_5_00, kGetOptions, nullptr},
    {{21}, Client, &VERSION_5_00, kFileOptions, nullptr},
    {{23}, Client, &VERSION_3_50, {}, &SubFoldersAsNumber},
    {{47}, Client, &VERSION_3_50, kLocationPattern, nullptr},
    {{48}, ClientEqual, &VERSION_3_50, {}, &DropFinalSeparator},
    {{48}, ClientEqual, &VERSION_3_51, {}, &DropFinalSeparator},
    {{48}, Client, &VERSION_3_50, kRequestList, nullptr},
    {{48}, Client, &kV3_60, kRequestObjectType, nullptr},
    {{50}, Vault, &VERSION_3_50, {}, &ConfirmAtPositionThree},
    {{50}, Client, &VERSION_3_50, kRequestConfirm, nullptr},
    {{51}, Client, &VERSION_5_00, kSetPassAuthType, nullptr},
    {{56, 57}, Client, &VERSION_5_00, kAreaOptions, nullptr},
    {{71}, Client, &kV3_60, {}, &FindListDefaults},
    {{71}, Client, &VERSION_4_10, {}, &FindListOptionFilter},
    {{71}, Client, &VERSION_4_50, kFindXmlFilter, nullptr},
    {{71}, Client, &kV4_60_84, kFindLimits, nullptr},
    {{71}, Client, &VERSION_5_00, kFindVersions, nullptr},
    {{96, 97}, ClientOrVault, &VERSION_4_00, {}, &NoExternalGroupName},
    {{96, 97}, Client, &VERSION_4_50, kGroupOptions, nullptr},
    {{102}, Client, &VERSION_4_50, kUserSafesList, nullptr},
    {{102}, Client, &kV4_60_84, kUserSafesAuth, nullptr},
    {{115, 124}, Client, &VERSION_3_50, kCategoryPattern, nullptr},
    {{120, 121, 122}, Client, &VERSION_6_00, kCategoryOptions, nullptr},
    {{141, 190, 191, 192, 193}, Client, &VERSION_7_00, {}, &RenameAtPositionTwo},
    {{148}, Client, &VERSION_3_50, kRequestAccess, nullptr},
    {{148}, Client, &kV3_60, {}, &MapConfirmationHandling},
    {{148}, Client, &VERSION_5_00, kFileOptions, nullptr},
    {{150}, Client, &VERSION_3_50, {}, &FileCloseSummary},
    {{220}, Client, &VERSION_4_60, kEventAdd, nullptr},
    {{221}, Client, &VERSION_4_60, kEventList, nullptr},
    {{223, 224}, Client, &VERSION_5_50, kBackupOptions, nullptr},
    {{226, 227}, Client, &VERSION_5_50, kLdapGroupMatch, nullptr},
    {{238, 239, 240}, Client, &VERSION_4_60, kRuleOptions, nullptr},
    {{242}, Client, &kV4_60_84, kUserIds, nullptr},
    {{242}, Client, &VERSION_5_00, kFindUserRegExps, nullptr},
    {{242}, Client, &VERSION_5_50, kFindUserLimit, nullptr},
    {{247}, Client, &VERSION_6_00, {}, &CanUserLogonOptions},
};

bool Applies(Rule const& rule, Adaptation const& a) {
    bool listed = false;
    for (long service : rule.services)
        listed = listed || (service != 0 && service == a.Service());
    if (!listed)
        return false;
    switch (rule.subject) {
        case Client:
            return a.ClientOlder(*rule.version);
        case ClientEqual:
            return a.ClientEqual(*rule.version);
        case Vault:
            return a.VaultOlder(*rule.version);
        case ClientOrVault:
            return a.ClientOlder(*rule.version) || a.VaultOlder(*rule.version);
    }
    return false;
}

// The adapted text of a block; false when a rule refuses it.
bool Adapt(VersionAdjustInfo const* info, Db_remcell_process_block const* block,
           std::string* adapted) {
    char const* text = block->Data + DB_REMCELL_DATA_PREFIX;
    Adaptation a(info, std::string(text));
    if (BinVersionIsEqual(&info->VaultVersion, &VERSION_4_1) && !a.Text().empty() &&
        a.Text()[0] == '0')
        a.Text()[0] = 'S';
    for (Rule const& rule : kRules) {
        if (!Applies(rule, a))
            continue;
        for (AddPair const& add : rule.adds)
            if (add.onlyService == 0 || add.onlyService == a.Service())
                a.Add(add.name, add.value);
        if (rule.special != nullptr && !rule.special(a))
            return false;
    }
    adapted->swap(a.Text());
    return true;
}

}  // namespace

int VersionAdjust_GetRequestSize(VersionAdjustInfo* info, Db_remcell_process_block* block,
                                 long* size) {
    if (info == nullptr || block == nullptr || block->Data == nullptr || size == nullptr)
        return -1;
    std::string adapted;
    if (Adapt(info, block, &adapted))
        block->DataLength = static_cast<std::int64_t>(DB_REMCELL_DATA_PREFIX + adapted.size() + 1);
    OPENSSL_cleanse(adapted.data(), adapted.size());
    *size = static_cast<long>(block->DataLength) + 65;
    return 0;
}

int VersionAdjust_AdjustRequest(VersionAdjustInfo* info, Db_remcell_process_block* block,
                                char* out) {
    if (info == nullptr || block == nullptr || block->Data == nullptr || out == nullptr)
        return -1;
    std::string adapted;
    if (!Adapt(info, block, &adapted))
        return -1;
    std::memcpy(out, block->Data, DB_REMCELL_DATA_PREFIX);
    std::memcpy(out + DB_REMCELL_DATA_PREFIX, adapted.data(), adapted.size());
    out[DB_REMCELL_DATA_PREFIX + adapted.size()] = '\0';
    out[DB_REMCELL_DATA_PREFIX + adapted.size() + 1] = '\0';
    block->DataLength = static_cast<std::int64_t>(DB_REMCELL_DATA_PREFIX + adapted.size() + 1);
    OPENSSL_cleanse(adapted.data(), adapted.size());
    return 0;
}
