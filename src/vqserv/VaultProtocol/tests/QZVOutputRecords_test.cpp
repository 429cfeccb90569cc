// The answer records against bytes written out by hand from their layouts,
// at the peer versions where their forms change; each record read back
// through its host form at several versions; short, cut and lying input
// refused; the old-peer rewrites of types 54 and 88.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "vqserv/VaultProtocol/QZVOutputConfigRecords.h"
#include "vqserv/VaultProtocol/QZVOutputEngine.h"
#include "vqserv/VaultProtocol/QZVOutputFileRecords.h"
#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"
#include "vqserv/VaultProtocol/QZVOutputProcessRecords.h"
#include "vqserv/VaultProtocol/QZVOutputRequestRecords.h"
#include "vqserv/VaultProtocol/QZVOutputRuleRecords.h"
#include "vqserv/VaultProtocol/QZVOutputSafeRecords.h"
#include "vqserv/VaultProtocol/QZVOutputUserRecords.h"
#include "vqserv/VaultProtocol/tests/VaultProtocolTestSupport.h"

namespace {

class QZVOutputRecordsTest : public VaultProtocolFixture {};

BINVERSIONINFO const kVersion3_20_119{{3, 20, 119, 0}};
BINVERSIONINFO const kVersion7_10_50{{7, 10, 50, 0}};

struct SGolden {
    char const* what;
    std::function<std::unique_ptr<QZVOutputRecordBase>()> make;
    BINVERSIONINFO const* peer;
    std::string hex;
};

template <class TRecord>
std::function<std::unique_ptr<QZVOutputRecordBase>()> Filled(
    std::function<void(QZVOutputRecordBase&)> fill) {
    return [fill] {
        auto record = std::make_unique<TRecord>();
        fill(*record);
        return std::unique_ptr<QZVOutputRecordBase>(std::move(record));
    };
}

void Nothing(QZVOutputRecordBase&) {}

std::string Repeat(char const* hexByte, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += hexByte;
    }
    return out;
}

// "Root" in the Unicode form: the 27-byte text header, then UTF-16LE.
std::string const kRootUnicode =
    "BA000000 2300 1B00 0100 0300 0000000000 0000000000 04 00000008 52006F006F007400";

// The body of an empty file-list record (type 12) at 9.80, field by field in
// wire order: an empty Unicode text is one zero byte, every number travels
// big-endian at its own width. The find-files record (type 13) starts with
// the same 129 fields. Split before "i64SafeId" so that a test can fill the
// last fields.
std::string const kEmptyFilesListHead980 =
    "00 00000000 00 00000000 00 "          // FileName, Dir, FileTableName, CreationDate, CreatedBy
    "00000000 00 00000000 00 "             // DeletionDate, DeletedBy, LastUsedDate, LastUsedBy
    "0000000000000000 00000000 00000000 "  // FileSize (64), History, Expdt
    "0000 0000 00000000 00 "    // FileWasAccessed, OwnerFlags (16 each), LockDate, LockedBy
    "0000 00000000 0000 0000 "  // ObjectType, FileNumber, bDraft, bRetrieveLock
    "00000000 00 00000000 00 00000000 "  // FileCreationDate, FileCreatedBy,
                                         // CIFSFileAttributes, AgentLockedBy, Options
    "00 00000000 00 00000000 00 00000000 00 00000000 "         // SMBLocks1-4, each with its options
    "00 00000000 00 00000000 00 00000000 00 00000000 "         // SMBLocks5-8
    "0000000000000000 0000000000000000 00000000 "              // i64LockedByUser/AgentObjectId,
                                                               // iNeedConfirmStatus
    "0000000000000000 00000000 0000000000000000 00 00000000 "  // i64ObjectVersionId,
                                                               // LastRetrieveDate,
                                                               // i64LastRetrievedByID,
                                                               // LastRetrievedBy, its user type
    "00000000 00000000 "                          // iCreatedByUserTypeID, iLastUsedByUserTypeID
    "0000 00000000 0000 00000000 0000 00000000 "  // bDeletedByHuman, its user type,
                                                  // bLockedByHuman, its user type,
                                                  // bFileCreationByHuman, its user type
    "00000000 0000000000000000 00 00000000 "      // HumanCreation: date, id, name, user type
    "00000000 0000000000000000 00 00000000 "      // HumanLastUsed
    "00000000 0000000000000000 00 00000000 "      // HumanLastRetrieved
    "00000000 0000000000000000 00 00000000 "      // ComponentCreation
    "00000000 0000000000000000 00 00000000 "      // ComponentLastUsed
    "00000000 0000000000000000 00 00000000 ";     // ComponentLastRetrieved
// i64SafeId, ConfirmedDate, ConfirmedBy.
std::string const kEmptyFilesListTail980 = "0000000000000000 00000000 00";

TEST_F(QZVOutputRecordsTest, WireFormsWrittenByHand) {
    std::string const sessionKey = Repeat("11", 80);
    std::string const ticket = Repeat("22", 16);
    std::string const vaultId = "5661756C7431" + Repeat("00", 34);
    auto const session = [](QZVOutputRecordBase& r) {
        r.SetNumber("User_Index", 5);
        std::string const key(80, '\x11');
        std::string const t(16, '\x22');
        r.SetBytes("Session_Key", key.data(), key.size());
        r.SetBytes("Ticket", t.data(), t.size());
        r.SetText("Vault_Id", "Vault1");
        r.SetNumber("InputTimestamp", 100);
        r.SetNumber("OutputTimestamp", 200);
        r.SetNumber("CipherSuiteVersion", 1);
    };
    auto const endBlock = [](QZVOutputRecordBase& r) {
        r.SetNumber("Length", 38);
        r.SetNumber("Request_id", 1);
        r.SetNumber("uiTransactionId", 7);
    };
    SGolden const cases[] = {
        {"41 at 4.60", Filled<FileCategoryOutputNG>([](QZVOutputRecordBase& r) {
             r.SetNumber("Id", 1);
             r.SetText("Name", "Policy");
             r.SetText("Value", "Yes");
         }),
         &VERSION_4_60, "00000029 00000001 00000000 506F6C69637900 59657300"},
        {"41 empty at 9.80", Filled<FileCategoryOutputNG>(Nothing), &VERSION_9_80,
         "00000029 00000000 00000000 00 00"},
        {"1 for S1 at 9.80", Filled<SafesListOutputNG>([](QZVOutputRecordBase& r) {
             r.SetText("SafeName", "S1");
             r.SetNumber("AccessLevel", 2);
             r.SetNumber("Opened", 1);
         }),
         &VERSION_9_80,
         "00000001 533100 00000002 00000001 00000000 00000000 0000 0000000000000000 00000000 0000 "
         "00000000 0000 0000 00000000 00000000 00000000 00 0000000000000000 0000000000000000 "
         "0000000000000000 0000"},
        {"7 at 9.80", Filled<UserSafesListOutputNG>([](QZVOutputRecordBase& r) {
             r.SetText("SafeName", "Pw");
             r.SetNumber("AccessLevel", 2);
         }),
         &VERSION_9_80, "00000007 507700 00000002 00000000 00000000"},
        {"69 at 9.80", Filled<UserSafeFilesListOutputNG>([](QZVOutputRecordBase& r) {
             r.SetText("Folder", "Root");
             r.SetNumber("FolderNumber", 1);
             r.SetText("FileName", "pw1");
             r.SetNumber("FileNumber", 7);
         }),
         &VERSION_9_80, "00000045 526F6F7400 00000001 70773100 00000007"},
        {"70 at 9.80", Filled<OlacObjectEffectivePermissionOutputNG>([](QZVOutputRecordBase& r) {
             r.SetNumber("AccessLevel", 2);
             r.SetNumber("Effect", 1);
         }),
         &VERSION_9_80, "00000046 00000002 0001 0000000000000000 00000000"},
        {"70 at 5.00", Filled<OlacObjectEffectivePermissionOutputNG>([](QZVOutputRecordBase& r) {
             r.SetNumber("AccessLevel", 2);
             r.SetNumber("Effect", 1);
         }),
         &VERSION_5_00, "00000046 00000002 0001 0000000000000000"},
        {"-1026 at 9.80", Filled<LogonSessionInfoNG>(session), &VERSION_9_80,
         "0500" + sessionKey + ticket + vaultId + "00000064 000000C8 01"},
        {"-1026 at 9.70", Filled<LogonSessionInfoNG>(session), &VERSION_9_70,
         "0500" + sessionKey + ticket + vaultId + "00000064 000000C8"},
        {"-1024 at 9.80", Filled<Db_process_end_block_NG>(endBlock), &VERSION_9_80,
         "26000000 01000000 00000000 00000000 00 00 00000000 00000000 00000000 00000000 00000007"},
        {"-1024 at 5.50", Filled<Db_process_end_block_NG>(endBlock), &VERSION_5_50,
         "26000000 01000000 00000000 00000000" + Repeat("00", 514) +
             "00000000 00000000 00000000 00000000 00000007"},
        {"78 at 9.80", Filled<UserSecuiryQuestionsOutputNG>([](QZVOutputRecordBase& r) {
             r.SetNumber("i64UserId", 3);
             r.SetNumber("i64QuestionId", 4);
             r.SetNumber("iOptions", 5);
         }),
         &VERSION_9_80, "0000004E 0000000000000003 0000000000000004 00000005"},
        {"78 at 5.50", Filled<UserSecuiryQuestionsOutputNG>(Nothing), &VERSION_5_50, "0000004E"},
        {"12 empty at 9.80", Filled<FilesListOutputNG>(Nothing), &VERSION_9_80,
         "0000000C" + kEmptyFilesListHead980 + kEmptyFilesListTail980},
        {"13 empty at 9.80", Filled<FindFilesListOutputNG>(Nothing), &VERSION_9_80,
         "0000000D" + kEmptyFilesListHead980 + kEmptyFilesListTail980 +
             "00 00 0000000000000000 00"},  // SafeName, FolderName, i64SafeObjectId,
                                            // FolderFileTableName
        {"13 at 9.80, the file-list part and the place behind it",
         Filled<FindFilesListOutputNG>([](QZVOutputRecordBase& r) {
             r.SetNumber("i64SafeId", 0x1112131415161718);
             r.SetNumber("ConfirmedDate", 0x21222324);
             r.SetText("FolderName", "Root");
             r.SetNumber("i64SafeObjectId", 0x0102030405060708);
         }),
         &VERSION_9_80,
         "0000000D" + kEmptyFilesListHead980 + "1112131415161718 21222324 00" + "00" +
             kRootUnicode + "0102030405060708 00"},
        {"16 empty at 9.80", Filled<SafeDetailsOutputNG>(Nothing), &VERSION_9_80,
         "00000010 "
         "00 00000000 00000000 00000000 00 "  // SafeDesc, SafeDelay, SafeLogRetPd, SafeKeyType,
                                              // SafeKeyFile
         "0000 00000000 00 00 00 00 00 "      // Flags (16), MaxSafeSize, FromHour, ToHour,
                                              // Daily-, Monthly-, YearlyVersions (8 each)
         "0000 0000 00000000 0000 "           // WSSecurityLevel, ReAuthenticateDuringOpen, Options,
                                              // DefaultDisplayAccessFlagsMask
         "00 00000000 0000000000000000 00 00000000 "  // i18nQuotaOwner, SafeObjectsRetPd,
                                                      // CurrSafeSize, i18nSafePath,
                                                      // ConfirmSupervisorsCount
         "00 00000000 0000000000000000 00 00 "        // i18nLocation, lRequestRetentionPeriod,
                                                      // i64MaxFileSize, i18nAllowedFileTypes,
                                                      // i18nCreatedBy
         "00000000 00000000"},  // CreationDate, iConfirmedVersionsRetentionCount
        {"16 at 9.80", Filled<SafeDetailsOutputNG>([](QZVOutputRecordBase& r) {
             r.SetText("SafeDesc", "Root");
             r.SetNumber("SafeDelay", 1);
             r.SetNumber("SafeLogRetPd", 30);
             r.SetNumber("Flags", 3);
             r.SetNumber("MaxSafeSize", 1000);
             r.SetNumber("FromHour", 7);
             r.SetNumber("ToHour", 19);
             r.SetNumber("YearlyVersions", 2);
             r.SetNumber("ReAuthenticateDuringOpen", 1);
             r.SetNumber("Options", 98305);
             r.SetNumber("DefaultDisplayAccessFlagsMask", 0xFFFF);
             r.SetNumber("CurrSafeSize", 0x100000000);
             r.SetNumber("iConfirmedVersionsRetentionCount", 5);
         }),
         &VERSION_9_80,
         "00000010" + kRootUnicode +
             "00000001 0000001E 00000000 00 "
             "0003 000003E8 07 13 00 00 02 "
             "0000 0001 00018001 FFFF "
             "00 00000000 0000000100000000 00 00000000 "
             "00 00000000 0000000000000000 00 00 "
             "00000000 00000005"},
        {"16 with Options at 4.60",
         Filled<SafeDetailsOutputNG>([](QZVOutputRecordBase& r) { r.SetNumber("Options", 98305); }),
         &VERSION_4_60, ""},
    };
    for (auto const& c : cases) {
        auto record = c.make();
        std::string const bytes = Written(*record, c.peer);
        if (!c.hex.empty()) {
            EXPECT_EQ(bytes, Hex(c.hex)) << c.what;
        }
    }
}

TEST_F(QZVOutputRecordsTest, LengthsOfEmptyAndFixedRecords) {
    struct {
        char const* what;
        int type;
        BINVERSIONINFO const* peer;
        std::size_t length;
    } const cases[] = {
        {"12 empty at 9.80", 12, &VERSION_9_80, 300},
        {"13 empty at 9.80", 13, &VERSION_9_80, 311},
        {"16 empty at 9.80", 16, &VERSION_9_80, 80},
        {"41 empty at 9.80", 41, &VERSION_9_80, 14},
        {"-1026 at 9.80", -1026, &VERSION_9_80, 147},
        {"-1026 at 9.70", -1026, &VERSION_9_70, 146},
        {"-1026 at 3.00", -1026, &VERSION_3_00, 0},
        {"88 at 9.80", 88, &VERSION_9_80, 4 + 314},
        {"88 at 6.00", 88, &VERSION_6_00, 4 + 80},
        {"24 at 5.50", 24, &VERSION_5_50, 4 + 157},
        {"24 at 4.50", 24, &VERSION_4_50, 4 + 149},
        {"44 at 7.10.20", 44, &VERSION_7_10, 4 + 16},
        {"44 at 7.10.30", 44, &VERSION_7_13, 4 + 48},
        {"45 at 9.80", 45, &VERSION_9_80, 4 + 178},
        {"17 at 4.50", 17, &VERSION_4_50, 3064},
        {"17 at 3.10", 17, &VERSION_3_10, 1729},
        {"6 at 3.10", 6, &VERSION_3_10, 4 + 358},
        {"6 at 4.00", 6, &VERSION_4_00, 4 + 1478},
        {"6 at 4.50", 6, &VERSION_4_50, 4 + 1482},
        {"5 at 3.50", 5, &VERSION_3_50, 4 + 29},
        {"5 at 3.51", 5, &VERSION_3_51, 4 + 37},
        {"7 at 4.60", 7, &VERSION_4_60, 4 + 37},
        {"69 at 4.60", 69, &VERSION_4_60, 4 + 350},
        {"69 at 4.00", 69, &VERSION_4_00, 4},
        {"70 at 4.00", 70, &VERSION_4_00, 4},
        {"47 at 3.20 patch 119", 47, &kVersion3_20_119, 4},
        {"47 at 3.50", 47, &VERSION_3_50, 4 + 261 + 4 + 2 + 8},
        {"-1 at 5.00", -1, &VERSION_5_00, 915},
        {"3 at 3.50", 3, &VERSION_3_50, 4 + 29 + 129 + 30 + 30 + 16},
        {"91 at 7.10.50", 91, &kVersion7_10_50, 4},
    };
    for (auto const& c : cases) {
        std::unique_ptr<QZVOutputRecordBase> record;
        if (c.type == -1) {
            record = std::make_unique<UserPersonalDetailsOutputNG>();
        } else if (c.type == -1024) {
            record = std::make_unique<Db_process_end_block_NG>();
        } else {
            record.reset(QZVOutputEngine::CreateOutputRecord(nullptr, c.type));
        }
        ASSERT_NE(record, nullptr) << c.what;
        EXPECT_EQ(Written(*record, c.peer).size(), c.length) << c.what;
    }
}

// Every record class, with a distinct value in every primary, written for a
// peer, converted into host form and read back: each value that travels to
// the peer comes back, each that does not reads empty; the two flattening
// passes agree and take exactly the written bytes. Then every shorter input
// is refused without a read past it.
std::vector<int> AllTypes() {
    std::vector<int> types{-1024, -1, 8, 38};
    for (std::size_t i = 0; i < QZVOutputEngine::GetTypeCount(); ++i) {
        types.push_back(QZVOutputEngine::GetType(i));
    }
    return types;
}

std::unique_ptr<QZVOutputRecordBase> Make(int type) {
    switch (type) {
        case -1024:
            return std::make_unique<Db_process_end_block_NG>();
        case -1:
            return std::make_unique<UserPersonalDetailsOutputNG>();
        case 8:
            return std::make_unique<ActiveUsersOutputNG>();
        case 38:
            return std::make_unique<RulesListOutputNG>();
        default:
            return std::unique_ptr<QZVOutputRecordBase>(
                QZVOutputEngine::CreateOutputRecord(nullptr, type));
    }
}

void FillDistinct(QZVOutputRecordBase& record) {
    for (std::size_t i = 0; i < record.GetFieldCount(); ++i) {
        QZVOutputFieldBase* field = record.GetField(i);
        if (field->GetReferencedField() != nullptr) {
            continue;
        }
        std::string const text = "t" + std::to_string(i);
        std::string const bytes(field->GetSize(), static_cast<char>(i + 1));
        if (!field->SetNumber(static_cast<std::int64_t>(i) + 1) && !field->SetText(text.c_str()) &&
            !field->SetText("t")) {
            ASSERT_TRUE(field->SetBytes(bytes.data(), bytes.size())) << field->GetName();
        }
    }
}

// The value of a primary as text, for comparing.
std::string ValueOf(QZVOutputFieldBase const& field) {
    std::int64_t number = 0;
    std::string text;
    if (field.GetNumber(&number)) {
        return std::to_string(number);
    }
    if (field.GetText(&text)) {
        return text;
    }
    text.assign(field.GetSize(), '\0');
    field.GetBytes(text.data(), text.size());
    return text;
}

BINVERSIONINFO const* const kPeers[] = {&VERSION_9_80, &VERSION_7_10, &VERSION_7_00, &VERSION_6_00,
                                        &VERSION_5_50, &VERSION_5_00, &VERSION_4_60, &VERSION_4_50,
                                        &VERSION_4_00, &VERSION_3_51, &VERSION_3_50, &VERSION_3_10};

TEST_F(QZVOutputRecordsTest, EveryRecordReadsBackAtEveryPeer) {
    for (int type : AllTypes()) {
        auto written = Make(type);
        ASSERT_NE(written, nullptr) << type;
        FillDistinct(*written);
        auto empty = Make(type);
        for (BINVERSIONINFO const* peer : kPeers) {
            std::string const what = std::string(written->GetName()) + " at " +
                                     std::to_string(peer->parts[0]) + "." +
                                     std::to_string(peer->parts[1]);
            std::string const wire = Written(*written, peer);
            std::vector<char> arrived(wire.begin(), wire.end());
            char const* data = arrived.empty() ? "" : arrived.data();
            auto flattener = Make(type);
            std::uint64_t network = 0;
            std::uint64_t host = 0;
            flattener->DirectFlatten(peer, data, arrived.size(), nullptr, &network, &host);
            ASSERT_EQ(network, wire.size()) << what;
            std::vector<char> form(host + 1);
            std::uint64_t network2 = 0;
            std::uint64_t host2 = 0;
            flattener->DirectFlatten(peer, data, arrived.size(), form.data(), &network2, &host2);
            ASSERT_EQ(host2, host) << what;
            auto back = Make(type);
            ASSERT_EQ(back->LoadHostForm(peer, form.data(), host), host) << what;
            for (std::size_t i = 0; i < back->GetFieldCount(); ++i) {
                QZVOutputFieldBase const* field = back->GetField(i);
                if (field->GetReferencedField() != nullptr) {
                    continue;
                }
                bool const travels = field->IsActive(peer);
                EXPECT_EQ(ValueOf(*field),
                          ValueOf(travels ? *written->GetField(i) : *empty->GetField(i)))
                    << what << " " << field->GetName();
            }
            // The same through Deserialize, where the role allows it.
            auto read = Make(type);
            EXPECT_EQ(read->Deserialize(peer, data, arrived.size(), false), wire.size()) << what;
        }
    }
}

TEST_F(QZVOutputRecordsTest, CutInputIsRefused) {
    for (int type : AllTypes()) {
        auto written = Make(type);
        FillDistinct(*written);
        for (BINVERSIONINFO const* peer : {&VERSION_9_80, &VERSION_5_50, &VERSION_4_60}) {
            std::string const wire = Written(*written, peer);
            std::size_t const step = wire.size() > 300 ? wire.size() / 150 : 1;
            for (std::size_t length = 0; length < wire.size(); length += step) {
                std::vector<char> cut(wire.begin(), wire.begin() + length);
                char const* data = cut.empty() ? "" : cut.data();
                auto record = Make(type);
                std::uint64_t network = 0;
                std::uint64_t host = 0;
                EXPECT_THROW(record->DirectFlatten(peer, data, length, nullptr, &network, &host),
                             QZVaultOutputDeserializationException)
                    << record->GetName() << " " << length;
                EXPECT_THROW(record->Deserialize(peer, data, length, false),
                             QZVaultOutputDeserializationException)
                    << record->GetName() << " " << length;
            }
        }
    }
}

TEST_F(QZVOutputRecordsTest, FactoryRowsAndHeldNames) {
    for (std::size_t i = 0; i < QZVOutputEngine::GetTypeCount(); ++i) {
        int const type = QZVOutputEngine::GetType(i);
        std::unique_ptr<QZVOutputRecordBase> a(QZVOutputEngine::CreateOutputRecord(nullptr, type));
        std::unique_ptr<QZVOutputRecordBase> b(QZVOutputEngine::CreateOutputRecord("x", type));
        ASSERT_NE(a, nullptr) << type;
        EXPECT_EQ(a->GetOutputId(), type);
        EXPECT_NE(a.get(), b.get());
    }
    for (int type : {-1028, -1027, -1025, -1024, -1, 0,  8,  9,   10,  11,
                     14,    15,    18,    20,    22, 38, 40, 108, 259, 260}) {
        EXPECT_EQ(QZVOutputEngine::CreateOutputRecord(nullptr, type), nullptr) << type;
    }
    struct {
        int type;
        char const* name;
        std::size_t fields;
    } const cases[] = {
        {47, "BackupFilesListOutputNameListOu", 5},
        {70, "OlacObjectEffectivePermissionsL", 4},
        {91, "FindUserExtendMetaDataListOutpu", 1},
        {17, "UserDetailsOutputNameListOutput", 104},
        {71, "FindUserOutputNameListOutput", 105},
        {12, "FilesListOutput", 129},
        {13, "FindFilesListOutput", 139},
        {41, "FileCategoriesListOutput", 9},
        {6, "GroupDetailsOutputNameListOutpu", 21},
        {69, "UserSafeFilesListOutputNameList", 6},
        {76, "OlacObjectRuleEnvironmentBagOut", 5},
        {1, "SafesListOutputNameListOutput", 24},
        {16, "SafeDetailsOutput", 40},
    };
    for (auto const& c : cases) {
        std::unique_ptr<QZVOutputRecordBase> r(
            QZVOutputEngine::CreateOutputRecord(nullptr, c.type));
        EXPECT_STREQ(r->GetName(), c.name);
        EXPECT_EQ(r->GetFieldCount(), c.fields) << c.name;
    }
    EXPECT_STREQ(UserPersonalDetailsOutputNG().GetName(), "UserPersonalDetailsOutputNameLi");
}

// Below 4.00 an action through a group names the group as the supervisor.
TEST_F(QZVOutputRecordsTest, ConfirmationNamesTheGroupForOldPeers) {
    ConfirmationStatusListOutputNG record;
    record.SetText("i18nSupervisorName", "nobody");
    record.SetText("i18nGroupSupervisorName", "Auditors");
    record.SetNumber("i64SupervisorUserObjectId", -1);
    record.SetNumber("i64GroupSupervisorUserObjectId", 42);
    record.SetNumber("iAction", 2);
    std::string const at350 = Written(record, &VERSION_3_50);
    EXPECT_EQ(at350.substr(4, 28), "Auditors" + std::string(20, '\0'));
    EXPECT_EQ(at350.substr(4 + 56, 16), Hex("000000000000002A FFFFFFFFFFFFFFFF"));
    EXPECT_EQ(record.GetText("i18nGroupSupervisorName"), "");

    ConfirmationStatusListOutputNG other;
    other.SetText("i18nGroupSupervisorName", "Auditors");
    other.SetNumber("i64SupervisorUserObjectId", 5);
    other.SetNumber("iAction", 2);
    Written(other, &VERSION_3_50);
    EXPECT_EQ(other.GetText("i18nGroupSupervisorName"), "Auditors") << "unchanged";
}

// A password the peer's form cannot hold whole is refused, never cut.
TEST_F(QZVOutputRecordsTest, PasswordChangeRefusesPasswordsItWouldCut) {
    PasswordChangeLogonNG record;
    std::string const forty(40, 'p');
    record.SetText("Password", "old");
    record.SetText("New_Password", forty.c_str());
    std::string const at980 = Written(record, &VERSION_9_80);
    EXPECT_EQ(at980.substr(4, 157), "old" + std::string(154, '\0'));
    EXPECT_EQ(at980.substr(4 + 157, 41), forty + '\0');
    EXPECT_EQ(ProtocolError([&] { record.Serialize(&VERSION_6_00, nullptr, true); }),
              "GXFMT073E VaultProtocol record [PasswordChangeLogon] field [New_Password] "
              "serialization has failed. Reason: the password is longer than the 39 characters "
              "this Vault takes.");
    EXPECT_FALSE(record.FindField("Password")->SetText(std::string(157, 'p').c_str()));
    record.SetText("New_Password", "new");
    EXPECT_EQ(Written(record, &VERSION_6_00).size(), 4u + 80);
}

TEST_F(QZVOutputRecordsTest, SessionInfoReadInTheHandshake) {
    LogonSessionInfoNG record;
    std::string const wire =
        Hex("FEFF" + Repeat("00", 80 + 16 + 40) + "00000001 00000002" + "01" + "99");
    std::vector<char> arrived(wire.begin(), wire.end());
    EXPECT_EQ(record.Deserialize(&VERSION_9_70, nullptr, 0, true), 146u) << "the length pass";
    EXPECT_EQ(record.Deserialize(&VERSION_9_70, arrived.data(), arrived.size(), true), 146u);
    EXPECT_EQ(record.GetNumber("User_Index"), -2) << "host order: a refused logon";
    EXPECT_EQ(record.GetNumber("CipherSuiteVersion"), 0);
    EXPECT_EQ(record.Deserialize(&VERSION_9_80, arrived.data(), arrived.size(), false), 147u)
        << "never a type number";
    EXPECT_EQ(record.GetNumber("CipherSuiteVersion"), 1);
    EXPECT_EQ(record.GetNumber("OutputTimestamp"), 2);
}

}  // namespace
