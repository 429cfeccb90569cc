// Whole answers as a Vault sends them, converted record by record into one
// host-form buffer (class form where the factory has a class, the versioned
// descriptors otherwise) and nested: found files with their categories, a
// user's Safes with their files and permissions; records out of their
// context refused with the service call's text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "OwbglblWire/VQAnswerRecordLayouts.h"
#include "vqserv/VaultProtocol/QZVAnswerConverter.h"
#include "vqserv/VaultProtocol/QZVAnswerNesting.h"
#include "vqserv/VaultProtocol/QZVOutputFileRecords.h"
#include "vqserv/VaultProtocol/QZVOutputRuleRecords.h"
#include "vqserv/VaultProtocol/QZVOutputUserRecords.h"
#include "vqserv/VaultProtocol/tests/VaultProtocolTestSupport.h"

namespace {

// Runs whole answers along the road from wire bytes to nested items. Convert turns the bytes into
// one host buffer with a list of items and their types, the types go to QZVNestAnswerItems, which
// gives the index of each item's parent, and Load reads one item back into a record object. The
// three share one index: 3 names the same record in items, in types and in the nesting.
class QZVAnswerTest : public VaultProtocolFixture {
protected:
    // The base fixture is set up first. The layouts installed after it are what records without a
    // class, such as type 22 below, are converted by.
    void SetUp() override {
        VaultProtocolFixture::SetUp();
        VQ_InstallAnswerRecordLayouts();
    }

    // The answer converted as the transport does: a measuring pass, then the
    // writing pass into a buffer of the measured size.
    struct SConverted {
        // Host forms of the answer's records; an item's offset and length point into this buffer,
        // so the two must be kept together.
        std::vector<char> host;
        std::vector<QZVAnswerItem> items;
        // The type of each item at the same index, kept apart because the nesting takes a plain
        // list of types.
        std::vector<int> types;
    };
    // Runs the answer twice, each time with a new converter, so the writing pass cannot lean on
    // anything the measuring pass left behind in the object.
    static SConverted Convert(std::string const& answer, BINVERSIONINFO const* peer) {
        // The bytes are copied to a vector of exactly their length. A std::string has a zero byte
        // behind its text, which would hide a read one past the end.
        std::vector<char> arrived(answer.begin(), answer.end());
        SConverted out;
        std::uint64_t size = 0;
        {
            QZVAnswerConverter measuring(peer);
            for (std::uint64_t at = 0; at < arrived.size();) {
                std::uint64_t taken = 0;
                QZVAnswerItem item;
                // A null host with capacity 0 asks for measuring. The size runs on from record to
                // record, while taken is set anew to the wire bytes of this one.
                EXPECT_EQ(measuring.ConvertRecord(arrived.data() + at, arrived.size() - at, nullptr,
                                                  0, &size, &taken, &item),
                          QZVAnswerConverter::Result::Converted);
                // The step is the wire length with the type number: a type 22 record takes 4 + 16
                // = 20 bytes, so the record behind it starts at 20.
                at += taken;
            }
        }
        // The size is rounded up to a multiple of 8, so 16 stays 16 and 17 becomes 24. The buffer
        // may therefore be up to 7 bytes larger than measured, and the comparison of position with
        // size below shows a pass that wrote into that slack.
        out.host.assign((size + 7) / 8 * 8, '\0');
        QZVAnswerConverter writing(peer);
        std::uint64_t position = 0;
        for (std::uint64_t at = 0; at < arrived.size();) {
            std::uint64_t taken = 0;
            QZVAnswerItem item;
            // The result is not looked at here: the same bytes have just been accepted by the
            // measuring pass, and a difference shows in the final position.
            writing.ConvertRecord(arrived.data() + at, arrived.size() - at, out.host.data(),
                                  out.host.size(), &position, &taken, &item);
            out.items.push_back(item);
            out.types.push_back(item.type);
            at += taken;
        }
        EXPECT_EQ(position, size) << "both passes agree";
        return out;
    }
    // Reads one converted item into a record of the matching class. The type is asserted first,
    // since another type's host form would be read through the wrong fields, and the read must use
    // up the item's whole length. The assertion leaves this helper alone; the calling test goes
    // on.
    template <class TRecord>
    static void Load(TRecord& record, SConverted const& answer, std::size_t index,
                     BINVERSIONINFO const* peer) {
        QZVAnswerItem const& item = answer.items.at(index);
        ASSERT_EQ(item.type, TRecord::kOutputId);
        EXPECT_EQ(record.LoadHostForm(peer, answer.host.data() + item.offset, item.length),
                  item.length);
    }
};

// The wire bytes of one found file (type 13) for the peer. Fields not set here keep their initial
// values and still take their place in the bytes.
std::string File(char const* safe, char const* folder, char const* name,
                 BINVERSIONINFO const* peer) {
    FindFilesListOutputNG file;
    file.SetText("SafeName", safe);
    file.SetText("FolderName", folder);
    file.SetText("FileName", name);
    file.SetNumber("ObjectType", 1);
    file.SetNumber("CreationDate", 1700000000);
    return Written(file, peer);
}

// The wire bytes of one category (type 41); in an answer it belongs to the file record ahead of
// it.
std::string Category(int id, char const* name, char const* value, BINVERSIONINFO const* peer) {
    FileCategoryOutputNG category;
    category.SetNumber("Id", id);
    category.SetText("Name", name);
    category.SetText("Value", value);
    return Written(category, peer);
}

// The same five records are tried at three peers, since the lengths on the wire change with the
// version while the types, the nesting and the values read back must not.
TEST_F(QZVAnswerTest, FoundFilesCarryTheirCategories) {
    for (BINVERSIONINFO const* peer : {&VERSION_9_80, &VERSION_5_50, &VERSION_4_60}) {
        std::string const answer =
            File("S1", "Root", "o1", peer) + Category(1, "Owner", "alice", peer) +
            Category(2, "Env", "prod", peer) + File("S1", "Root\\sub", "o2", peer) +
            Category(1, "Owner", "bob", peer);
        SConverted const converted = Convert(answer, peer);
        ASSERT_EQ(converted.types, (std::vector<int>{13, 41, 41, 13, 41}));
        // An item's entry is the index of its parent, or -1 at the top. Categories 1 and 2 belong
        // to file 0, and category 4 to file 3, the latest file ahead of it.
        EXPECT_EQ(QZVNestAnswerItems(kFileFindListNesting, converted.types),
                  (std::vector<std::ptrdiff_t>{-1, 0, 0, -1, 3}));

        FindFilesListOutputNG second;
        // Items 3 and 2 are read rather than item 0, so that the offsets must be right behind
        // records of varying length.
        Load(second, converted, 3, peer);
        EXPECT_EQ(second.GetText("SafeName"), "S1");
        EXPECT_EQ(second.GetText("FolderName"), "Root\\sub");
        EXPECT_EQ(second.GetText("FileName"), "o2");
        EXPECT_EQ(second.GetNumber("CreationDate"), 1700000000);
        FileCategoryOutputNG category;
        Load(category, converted, 2, peer);
        EXPECT_EQ(category.GetNumber("Id"), 2);
        EXPECT_EQ(category.GetText("Name"), "Env");
        EXPECT_EQ(category.GetText("Value"), "prod");
    }
}

// Nesting works from the types alone, so these cases need no record bytes. The error names the
// service call, the item and the parent it lacks.
TEST_F(QZVAnswerTest, RecordsOutOfContextAreProtocolErrors) {
    struct {
        QZVAnswerNesting const* nesting;
        std::vector<int> types;
        char const* text;
    } const cases[] = {
        {&kFileFindListNesting,
         {41, 13},
         "VQSVCFileFindList output error: item [FileCategory] out of [File] context."},
        {&kUserSafesListNesting,
         {69},
         "VQSVCUserSafesList output error: item [FileMinDetails] out of [SafeMinDetails] "
         "context."},
        {&kUserSafesListNesting,
         {7, 70},
         "VQSVCUserSafesList output error: item [OlacObjectEffectivePermission] out of "
         "[FileMinDetails] context."},
        // A new Safe ends the context of the previous Safe's file.
        {&kUserSafesListNesting,
         {7, 69, 7, 70},
         "VQSVCUserSafesList output error: item [OlacObjectEffectivePermission] out of "
         "[FileMinDetails] context."},
        {&kOlacGetObjectRulesNesting,
         {75},
         "VQSVCOlacGetObjectRules output error: item [OlacObjectRuleResourceBag] out of "
         "[OlacObjectRuleDetails] context."},
        {&kFindUserNesting,
         {91, 71},
         "VQSVCFindUser output error: item [ExtendMetaData] out of [FindUser] context."},
        {&kLDAPConfigurationNesting,
         {64, 65, 66},
         "VQSVCGetLDAPConfigurationData output error: item [LDAPHost] out of [LDAPDirectory] "
         "context."},
        {&kControlVaultConfigurationNesting,
         {84, 85},
         "VQSVCControlVaultConfiguration output error: item [LDAPHostConfTestDetails] out of "
         "[LDAPDirectoryConfTestDetails] context."},
        // The configuration's outcome ends the current directory.
        {&kControlVaultConfigurationNesting,
         {86, 85, 84, 85},
         "VQSVCControlVaultConfiguration output error: item [LDAPHostConfTestDetails] out of "
         "[LDAPDirectoryConfTestDetails] context."},
        {&kDecryptTicketsNesting,
         {103, 102},
         "VQSVCDecryptTickets output error: item [DecryptedTicketField] out of "
         "[DecryptedTicket] context."},
        {&kDecryptTicketsNesting,
         {101},
         "VQSVCDecryptTickets output error: item [DecryptionKeyInfo] out of [DecryptedTicket] "
         "context."},
        {&kKeyCacheOperationNesting,
         {101, 104},
         "VQSVCKeyCacheOperation output error: item [DecryptionKeyInfo] out of "
         "[KeyCacheDomainInfo] context."},
        {&kGetProvisionedUserTasksNesting,
         {93, 95},
         "VQSVCGetProvisionedUserTasks output error: item [ProvisionedUserDetails] out of "
         "[ProvisionedUserTaskDetailsEx] context."},
        {&kGetProvisionedUserTasksNesting,
         {41},
         "VQSVCGetProvisionedUserTasks output error: item [FileCategory] out of "
         "[ProvisionedUserTaskDetailsEx] context."},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(ProtocolError([&] { QZVNestAnswerItems(*c.nesting, c.types); }), c.text);
    }
    // The chain goes down 7, 69, 70, 68, with 75 and 77 both under the rule at index 3. The next
    // 69 climbs back to the Safe at 0, and the second 7 opens a new one, so the last file belongs
    // to 7.
    EXPECT_EQ(QZVNestAnswerItems(kUserSafesListNesting,
                                 std::vector<int>{7, 69, 70, 68, 75, 77, 69, 7, 69}),
              (std::vector<std::ptrdiff_t>{-1, 0, 1, 2, 3, 3, 0, -1, 7}));
    // An 84 may stand at the top next to the directories: the hosts (85) at 2 and 3 belong to the
    // 86 at 1, and the host at 5 to the 86 at 4.
    EXPECT_EQ(QZVNestAnswerItems(kControlVaultConfigurationNesting,
                                 std::vector<int>{84, 86, 85, 85, 86, 85}),
              (std::vector<std::ptrdiff_t>{-1, -1, 1, 1, -1, 4}));
    EXPECT_EQ(QZVNestAnswerItems(kDecryptTicketsNesting, std::vector<int>{102, 103, 101, 102, 101}),
              (std::vector<std::ptrdiff_t>{-1, 0, 0, -1, 3}));
    // Categories (41) hang on the task (95) at 0, not on the user record (93) that stands between
    // them.
    EXPECT_EQ(QZVNestAnswerItems(kGetProvisionedUserTasksNesting,
                                 std::vector<int>{95, 93, 41, 41, 95, 93}),
              (std::vector<std::ptrdiff_t>{-1, 0, 0, 0, -1, 4}));
}

// The answer of a user's Safes, written out by hand at 9.80 (a Safe "Pw",
// its file Root\pw1 and the file's permission), through the whole road.
TEST_F(QZVAnswerTest, UserSafesAnswerFromHandWrittenBytes) {
    // Each line starts with the type number in big-endian order: 7, then hex 45 for 69 and hex 46
    // for 70. Narrow texts end with a zero byte, so 507700 is "Pw".
    std::string const answer =
        Hex("00000007 507700 00000002 00000000 00000000"
            "00000045 526F6F7400 00000001 70773100 00000007"
            "00000046 00000002 0001 0000000000000000 00000000");
    SConverted const converted = Convert(answer, &VERSION_9_80);
    ASSERT_EQ(converted.types, (std::vector<int>{7, 69, 70}));
    EXPECT_EQ(QZVNestAnswerItems(kUserSafesListNesting, converted.types),
              (std::vector<std::ptrdiff_t>{-1, 0, 1}));
    UserSafesListOutputNG safe;
    Load(safe, converted, 0, &VERSION_9_80);
    EXPECT_EQ(safe.GetText("SafeName"), "Pw");
    EXPECT_EQ(safe.GetNumber("AccessLevel"), 2);
    UserSafeFilesListOutputNG file;
    Load(file, converted, 1, &VERSION_9_80);
    EXPECT_EQ(file.GetText("Folder"), "Root");
    EXPECT_EQ(file.GetText("FileName"), "pw1");
    EXPECT_EQ(file.GetNumber("FileNumber"), 7);
    OlacObjectEffectivePermissionOutputNG permission;
    Load(permission, converted, 2, &VERSION_9_80);
    EXPECT_EQ(permission.GetNumber("AccessLevel"), 2);
    EXPECT_EQ(permission.GetNumber("Effect"), 1);
}

TEST_F(QZVAnswerTest, ClasslessTypesUseTheVersionedLayouts) {
    // Type 22 (four numbers) has no class: its 1.50 layout serves 9.80.
    std::string const answer =
        Hex("00000016 00000001 00000002 00000003 00000004") + Category(9, "n", "v", &VERSION_9_80);
    SConverted const converted = Convert(answer, &VERSION_9_80);
    ASSERT_EQ(converted.types, (std::vector<int>{22, 41}));
    // The host form leaves the type number out: 20 wire bytes give four 32-bit numbers in 16
    // bytes, and the last reads 4 only if the byte order was turned.
    std::int32_t numbers[4];
    std::memcpy(numbers, converted.host.data() + converted.items[0].offset, sizeof numbers);
    EXPECT_EQ(numbers[3], 4);
    EXPECT_EQ(converted.items[0].length, 16u);

    // One converter serves the rest of the test, so it also has to stay usable after a refusal.
    QZVAnswerConverter manager(&VERSION_9_80);
    // Hex 17 is type 23, which has neither a class nor a layout. That is reported as a result, not
    // thrown.
    std::string const unknown = Hex("00000017 00000000");
    std::uint64_t position = 0;
    std::uint64_t taken = 0;
    QZVAnswerItem item;
    EXPECT_EQ(
        manager.ConvertRecord(unknown.data(), unknown.size(), nullptr, 0, &position, &taken, &item),
        QZVAnswerConverter::Result::NoLayout);
    // A record of a negative type never travels in an answer stream.
    std::string const session = Hex("FFFFFBFE 0500");
    // FFFFFBFE is -1026. The factory does have a class for that number, but the converter still
    // answers NoLayout.
    EXPECT_EQ(
        manager.ConvertRecord(session.data(), session.size(), nullptr, 0, &position, &taken, &item),
        QZVAnswerConverter::Result::NoLayout);
    // Type 22 needs 16 bytes behind its number and has 6 here. The second call gives 3 bytes, too
    // few even for the type number.
    std::string const cut = Hex("00000016 00000001 0000");
    EXPECT_THROW(
        manager.ConvertRecord(cut.data(), cut.size(), nullptr, 0, &position, &taken, &item),
        QZVaultOutputDeserializationException);
    EXPECT_THROW(manager.ConvertRecord(cut.data(), 3, nullptr, 0, &position, &taken, &item),
                 QZVaultOutputDeserializationException);
    // A host buffer too small for the record: refused before anything is written.
    std::string const four = Hex("00000016 00000001 00000002 00000003 00000004");
    // One byte less than the 16 the host form needs, filled with a pattern so that a partial write
    // would show.
    std::vector<char> small(15, '\x5A');
    // The position is where the next host form goes, so it is set back to the start of the small
    // buffer.
    position = 0;
    EXPECT_EQ(ProtocolError([&] {
                  manager.ConvertRecord(four.data(), four.size(), small.data(), small.size(),
                                        &position, &taken, &item);
              }),
              "GXFMT076E VaultProtocol record [answer record 22] field [] direct flatten was "
              "failed. Reason: the record's host form does not fit the host buffer.");
    EXPECT_EQ(small, std::vector<char>(15, '\x5A'));
    EXPECT_EQ(manager.GetRecord(41), manager.GetRecord(41)) << "one object per type";
    // Asking for type 22, which has no class, gives null and must not drop the object held for
    // type 41.
    QZVOutputRecordBase* category = manager.GetRecord(41);
    EXPECT_EQ(manager.GetRecord(22), nullptr);
    EXPECT_EQ(manager.GetRecord(41), category);
}

}  // namespace
