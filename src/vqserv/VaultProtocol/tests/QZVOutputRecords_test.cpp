// The answer records against bytes written out by hand from their layouts,
// at the peer versions where their forms change; each record read back
// through its host form at several versions; short, cut and lying input
// refused; the old-peer rewrites of types 54 and 88.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "vqserv/VaultProtocol/QZVOutputConfigRecords.h"
#include "vqserv/VaultProtocol/QZVOutputDirectoryRecords.h"
#include "vqserv/VaultProtocol/QZVOutputEngine.h"
#include "vqserv/VaultProtocol/QZVOutputFileRecords.h"
#include "vqserv/VaultProtocol/QZVOutputLogRecords.h"
#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"
#include "vqserv/VaultProtocol/QZVOutputMetadataRecords.h"
#include "vqserv/VaultProtocol/QZVOutputNotificationRecords.h"
#include "vqserv/VaultProtocol/QZVOutputProcessRecords.h"
#include "vqserv/VaultProtocol/QZVOutputProvisioningRecords.h"
#include "vqserv/VaultProtocol/QZVOutputRequestRecords.h"
#include "vqserv/VaultProtocol/QZVOutputRuleRecords.h"
#include "vqserv/VaultProtocol/QZVOutputSafeRecords.h"
#include "vqserv/VaultProtocol/QZVOutputStationRecords.h"
#include "vqserv/VaultProtocol/QZVOutputTicketRecords.h"
#include "vqserv/VaultProtocol/QZVOutputUserRecords.h"
#include "vqserv/VaultProtocol/tests/VaultProtocolTestSupport.h"

namespace {

// The tests share a few helpers: Make builds an empty record from its type number, FillDistinct
// gives its primary fields values that can be told apart, Written from the test support gives the
// bytes for a peer, and ValueOf turns a field into text for comparing. The record tables are
// checked against literal bytes first and then against themselves by reading back.
class QZVOutputRecordsTest : public VaultProtocolFixture {};

// At this patch level a type 47 record is still its type number alone, 4 bytes; at 3.50 it has 4 +
// 261 + 4 + 2 + 8 = 279.
BINVERSIONINFO const kVersion3_20_119{{3, 20, 119, 0}};
// A peer for which type 91 is still sent as its type number alone.
BINVERSIONINFO const kVersion7_10_50{{7, 10, 50, 0}};
// Types 259 and 90 are sent here as their type number alone; type 90 gains its one byte with the
// next version in the length table.
BINVERSIONINFO const kVersion7_10_9{{7, 10, 9, 0}};
// A late 6.x peer: the length of type 173 here must still be the 381 bytes it has at 3.10.
BINVERSIONINFO const kVersion6_99{{6, 99, 0, 0}};
// The last two parts are as large as 16 bits allow. Versions compare part by part, so this still
// lies below 9.30, and types 96 and 98 must go out as a bare type number.
BINVERSIONINFO const kVersion9_29{{9, 29, 0xFFFF, 0xFFFF}};

// One case of the hand-written table: how to make the record, the peer to write it for and the
// bytes expected.
struct SGolden {
    char const* what;
    // A maker instead of a finished record, because a unique_ptr cannot be copied out of an
    // initializer list and a std::function can. The record is built when its case runs.
    std::function<std::unique_ptr<QZVOutputRecordBase>()> make;
    BINVERSIONINFO const* peer;
    // Expected bytes in hex, with the type number where the record has one. With an empty text the
    // record is still written but its bytes are not compared.
    std::string hex;
};

// Gives a maker that builds a TRecord and fills it. The fill function is captured by value, so the
// maker may outlive the expression that created it.
template <class TRecord>
std::function<std::unique_ptr<QZVOutputRecordBase>()> Filled(
    std::function<void(QZVOutputRecordBase&)> fill) {
    return [fill] {
        auto record = std::make_unique<TRecord>();
        fill(*record);
        // The pointer is converted to the base type by hand, since the lambda's return type is
        // deduced from this line.
        return std::unique_ptr<QZVOutputRecordBase>(std::move(record));
    };
}

// The fill for cases that want a record with its initial values.
void Nothing(QZVOutputRecordBase&) {}

// Repeats a piece of hex text. With one byte as the piece the count is in bytes: Repeat("00", 34)
// gives 68 digits, which are 34 zero bytes.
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

// Expected bytes come from the text below and not from a second run of the serializer, so an error
// made alike in writing and reading cannot cancel out.
TEST_F(QZVOutputRecordsTest, WireFormsWrittenByHand) {
    std::string const sessionKey = Repeat("11", 80);
    std::string const ticket = Repeat("22", 16);
    // The fixed 40-byte place: "Vault1" takes 6 bytes and 34 zero bytes fill the rest.
    std::string const vaultId = "5661756C7431" + Repeat("00", 34);
    auto const session = [](QZVOutputRecordBase& r) {
        // This number travels in the machine's own order, so 5 gives 0500, while the time stamps
        // behind it are big-endian: 100 gives 00000064.
        r.SetNumber("User_Index", 5);
        std::string const key(80, '\x11');
        std::string const t(16, '\x22');
        r.SetBytes("Session_Key", key.data(), key.size());
        r.SetBytes("Ticket", t.data(), t.size());
        r.SetText("Vault_Id", "Vault1");
        r.SetNumber("InputTimestamp", 100);
        r.SetNumber("OutputTimestamp", 200);
        // One byte at the end of the record at 9.80; at 9.70 the same value is set but has no
        // place, so the record ends with the time stamps.
        r.SetNumber("CipherSuiteVersion", 1);
    };
    auto const endBlock = [](QZVOutputRecordBase& r) {
        // The length is an ordinary field here, not computed. It is the block's own size at 9.80:
        // 16 bytes of leading numbers, 2 empty texts and 20 bytes of trailing numbers make 38, hex
        // 26. At 5.50 the two texts take 514 bytes and the same 38 is still written.
        r.SetNumber("Length", 38);
        r.SetNumber("Request_id", 1);
        // The leading numbers of the block are little-endian, as in 26000000, but this one is
        // big-endian and ends the block as 00000007.
        r.SetNumber("uiTransactionId", 7);
    };
    // Records with a type number above zero start with it in four big-endian bytes; those of -1026
    // and -1024 start with their first field. When no field exists for the peer, as with 78 at
    // 5.50, the type number still goes out. Cases often come in pairs on both sides of a version
    // at which the form changes.
    SGolden const cases[] = {
        {"41 at 4.60", Filled<FileCategoryOutputNG>([](QZVOutputRecordBase& r) {
             // Behind the 1 comes a second number that is left at zero, then the two texts, each
             // ended by a zero byte.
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
             // Set to 1 to mark its place: it is the third value behind the type number, after the
             // text and the access level.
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
             // The access level takes 32 bits and the effect 16. At 9.80 a 64-bit and a 32-bit
             // number follow.
             r.SetNumber("AccessLevel", 2);
             r.SetNumber("Effect", 1);
         }),
         &VERSION_9_80, "00000046 00000002 0001 0000000000000000 00000000"},
        {"70 at 5.00", Filled<OlacObjectEffectivePermissionOutputNG>([](QZVOutputRecordBase& r) {
             // The same values for 5.00: the record ends with the 64-bit number, 4 bytes shorter
             // than at 9.80.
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
             // Two 64-bit numbers and one of 32 bits. The next case shows that a 5.50 peer gets
             // none of them.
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
             // Every byte of this number differs from the others, so a swapped order, a wrong
             // width or a neighbour's place would change the expected text.
             r.SetNumber("i64SafeId", 0x1112131415161718);
             r.SetNumber("ConfirmedDate", 0x21222324);
             r.SetText("FolderName", "Root");
             // This value stands behind the Unicode folder name, so it also shows that the length
             // of that text was written right.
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
             // The hours are single bytes: 7 gives 07 and 19 gives hex 13.
             r.SetNumber("FromHour", 7);
             r.SetNumber("ToHour", 19);
             r.SetNumber("YearlyVersions", 2);
             r.SetNumber("ReAuthenticateDuringOpen", 1);
             // 98305 is hex 18001, one bit more than 16 bits can hold, so a field cut to 16 bits
             // would show as 8001.
             r.SetNumber("Options", 98305);
             r.SetNumber("DefaultDisplayAccessFlagsMask", 0xFFFF);
             // 2 to the power 32, the first value that needs more than 32 bits; a narrower field
             // would write zero.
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
        {"259 at 7.10.9: the type number alone",
         Filled<RunBLServiceOutput>([](QZVOutputRecordBase& r) { r.SetText("Result", "done"); }),
         &kVersion7_10_9, "00 00 01 03"},
        {"259 at 9.80",
         Filled<RunBLServiceOutput>([](QZVOutputRecordBase& r) { r.SetText("Result", "Root"); }),
         &VERSION_9_80, "00000103" + kRootUnicode},
        {"53 at 1.50", Filled<FileSizeChangesCounterOutputNG>([](QZVOutputRecordBase& r) {
             // Eight different bytes, written from the highest to the lowest.
             r.SetNumber("FileSizeChangesCounter", 0x0102030405060708);
         }),
         &VERSION_1_50, "00000035 0102030405060708"},
        {"49 at 1.50", Filled<DirectReadBlockOutputNG>([](QZVOutputRecordBase& r) {
             // Again 2 to the power 32, to show the 64-bit width. The record adds up to 264 bytes:
             // 32 up to the data length, 80 of key, 144 of untouched blocks and two numbers of 4.
             // The length table below expects the same 264.
             r.SetNumber("TotalTransferSize", 0x100000000);
             r.SetNumber("CompBlockOffset", 16);
             // 480 is hex 1E0.
             r.SetNumber("CompBlockLength", 480);
             r.SetNumber("DataLength", 10);
             std::string const key(80, '\x5A');
             r.SetBytes("FileKey", key.data(), key.size());
             r.SetNumber("ProductVersion", 9);
         }),
         &VERSION_1_50,
         "00000031 0000000100000000 00000010 000001E0 0000000000000000 0000000A" +
             Repeat("5A", 80) + Repeat("00", 64 + 64 + 16) + "00000000 00000009"},
        {"60 at 3.51: the fixed narrow forms",
         Filled<FoundFilesByCategoryValueSumOutputNG>([](QZVOutputRecordBase& r) {
             // At 3.51 the texts have fixed places: 29 bytes for the Safe, 29 for the category
             // name and 161 for the value. With the type number and the two numbers that makes 4 +
             // 29 + 4 + 29 + 161 + 8 = 235 bytes.
             r.SetText("szSafeName", "S");
             r.SetNumber("CategoryId", 2);
             r.SetText("szCategoryName", "C");
             r.SetText("szCategoryValue", "V");
             r.SetNumber("i64FoundFilesSum", 3);
         }),
         &VERSION_3_51,
         "0000003C 53" + Repeat("00", 28) + "00000002 43" + Repeat("00", 28) + "56" +
             Repeat("00", 160) + "0000000000000003"},
        {"60 at 7.00", Filled<FoundFilesByCategoryValueSumOutputNG>([](QZVOutputRecordBase& r) {
             // At 7.00 the texts take their own length and one zero byte, and the category name
             // left empty is a single 00.
             r.SetText("szSafeName", "S");
             r.SetText("szCategoryValue", "V");
         }),
         &VERSION_7_00, "0000003C 5300 00000000 00 5600 0000000000000000"},
        {"58 at 5.00: the event data narrow", Filled<SafeEventOutputNG>([](QZVOutputRecordBase& r) {
             r.SetNumber("i64EventInstanceId", 1);
             r.SetText("i18nIssuerUserName", "ann");
             r.SetText("szIssuerIP", "1.2.3.4");
             // Four 16-bit parts handed over as one block of 8 bytes in host order. On the wire
             // each part is big-endian by itself, 0009 0008 0000 0001, so the block is not copied
             // as it stands.
             std::uint16_t const version[4] = {9, 8, 0, 1};
             r.SetBytes("IssuerClientVersion", version, sizeof version);
             r.SetText("szEventData", "E=1");
         }),
         &VERSION_5_00,
         "0000003A 0000000000000001 00000000 00000000 00000000 0000000000000000 0000000000000000 "
         "616E6E00 0000000000000000 00 0000000000000000 00 0009 0008 0000 0001 312E322E332E3400 "
         "00000000 0000000000000000 00 453D3100"},
        {"39 at 7.00: ValidValues in the Unicode form",
         Filled<SafeFileCategoryOutputNG>([](QZVOutputRecordBase& r) {
             r.SetNumber("Id", 1);
             // Only this text takes the Unicode form at 7.00; the empty texts around it stay one
             // zero byte each.
             r.SetText("ValidValues", "Root");
         }),
         &VERSION_7_00, "00000027 00000001 00000000 00000000 00000000 00" + kRootUnicode + "00"},
        {"39 at 6.00: ValidValues narrow",
         Filled<SafeFileCategoryOutputNG>([](QZVOutputRecordBase& r) {
             r.SetText("Name", "N");
             // Below 7.00 the same field is narrow: "a,b" gives 612C6200.
             r.SetText("ValidValues", "a,b");
         }),
         &VERSION_6_00, "00000027 00000000 00000000 00000000 00000000 4E00 612C6200 00"},
        {"80 and 81 differ only in the type number",
         Filled<UnregisterMeForNotificationOutputNG>([](QZVOutputRecordBase& r) {
             r.SetNumber("i64RegistrationId", 7);
             r.SetText("SafeName", "Root");
             // 30 gives hex 1E at the end of the record. The next case sets the same three values,
             // and its bytes differ in the type number, hex 50 for 51.
             r.SetNumber("iRegistrationValidDays", 30);
         }),
         &VERSION_9_80,
         "00000051 0000000000000007 00000000 0000" + kRootUnicode +
             "0000000000000000 00 00 00000000 00 0000001E"},
        {"80", Filled<RegisterMeForNotificationOutputNG>([](QZVOutputRecordBase& r) {
             r.SetNumber("i64RegistrationId", 7);
             r.SetText("SafeName", "Root");
             r.SetNumber("iRegistrationValidDays", 30);
         }),
         &VERSION_9_80,
         "00000050 0000000000000007 00000000 0000" + kRootUnicode +
             "0000000000000000 00 00 00000000 00 0000001E"},
        {"89 below 7.00: the type number alone",
         Filled<NotificationDetailsOutputNG>(
             [](QZVOutputRecordBase& r) { r.SetNumber("i64NotificationStamp", 5); }),
         &VERSION_6_00, "00000059"},
        {"19 at 5.00: the description in 129 bytes",
         Filled<StationsListOutputNG>([](QZVOutputRecordBase& r) {
             r.SetText("AreaDesc", "A");
             r.SetNumber("FromHour", 8);
             // A negative 32-bit number travels in two's complement, here FFFFFFFF.
             r.SetNumber("Expdt", -1);
         }),
         &VERSION_5_00,
         "00000013 41" + Repeat("00", 128) + "00000000 00000000 0000 08 00 FFFFFFFF 0000"},
        {"19 at 7.00",
         Filled<StationsListOutputNG>([](QZVOutputRecordBase& r) { r.SetText("AreaDesc", "A"); }),
         &VERSION_7_00, "00000013 4100 00000000 00000000 0000 00 00 00000000 0000"},
        {"18 at 4.60: the user in 29 bytes", Filled<NotesListOutputNG>([](QZVOutputRecordBase& r) {
             // Three letters and 26 zero bytes fill the 29-byte place.
             r.SetText("FromUserName", "ann");
             r.SetNumber("NoteDate", 1);
         }),
         &VERSION_4_60, "00000012 616E6E" + Repeat("00", 26) + "00000001"},
        {"93 at 9.10: the file number ahead of the Safe",
         Filled<ProvisionedUserDetailsOutputNG>([](QZVOutputRecordBase& r) {
             r.SetText("UserName", "Root");
             r.SetNumber("i64FileNumber", 7);
             r.SetText("SafeName", "");
             r.SetNumber("i64ProvisionUnixID", 1001);
             // Set although 9.10 has no place for it: the expected bytes end with the provisioned
             // id, 1001 or hex 3E9.
             r.SetNumber("i64ExistingUnixID", 5);
         }),
         &VERSION_9_10, "0000005D" + kRootUnicode + "00000007 00 00000000000003E9"},
        {"95 at 9.10: the time stamp as its low 32 bits",
         Filled<ProvisionedUserTaskDetailsExOutputNG>([](QZVOutputRecordBase& r) {
             r.SetNumber("iTaskType", 1);
             r.SetNumber("iTaskRetries", 2);
             // Hex 180000000 is one bit wider than 32 bits. The top bit is lost and 80000000 is
             // sent, which reads back as 2147483648.
             r.SetNumber("TaskTimeStamp", 0x180000000);
         }),
         &VERSION_9_10, "0000005F 00000001 00000002 80000000"},
        {"94 at 9.10", Filled<ProvisionedUserTaskDetailsOutputNG>([](QZVOutputRecordBase& r) {
             // Minus two at the full 64-bit width.
             r.SetNumber("i64StatusCode", -2);
         }),
         &VERSION_9_10, "0000005E FFFFFFFFFFFFFFFE"},
        {"105 at 9.60", Filled<UserSSHPublicKeyDetailsOutputNG>([](QZVOutputRecordBase& r) {
             r.SetText("Fingerprint", "ab");
         }),
         &VERSION_9_60, "00000069 616200"},
        {"101 at 9.60: no cache id", Filled<DecryptionKeyInfoNG>([](QZVOutputRecordBase& r) {
             r.SetNumber("KeyType", 1);
             r.SetText("DomainFrom", "d");
             // Set to show that it is left out at 9.60. The bytes behind the three numbers are two
             // texts of 256 bytes: "d" with 255 zero bytes and an empty one with 256.
             r.SetText("CacheId", "c");
         }),
         &VERSION_9_60, "00000065 00000001 00000000 00000000 64" + Repeat("00", 255 + 256)},
        {"104 at 9.70", Filled<KeyCacheDomainInfoOutputNG>([](QZVOutputRecordBase& r) {
             // At 9.70 the texts of this record take their own length, unlike the 256-byte places
             // of type 101.
             r.SetNumber("OperationResult", 3);
             r.SetText("Domain", "d");
             r.SetText("CacheId", "c");
         }),
         &VERSION_9_70, "00000068 00000003 6400 6300"},
        {"102 below 9.60: the type number alone",
         Filled<DecryptTicketStatusNG>([](QZVOutputRecordBase& r) { r.SetNumber("CipherID", 5); }),
         &VERSION_9_30, "00000066"},
        {"9 at 9.80", Filled<LogSumOutputNG>([](QZVOutputRecordBase& r) {
             r.SetNumber("i64RecordId", 1);
             // 295 is hex 127, below the 299 at which codes are capped for old peers, and 9.80
             // takes it as it is.
             r.SetNumber("TsMsgCode", 295);
             r.SetText("TsMsgData", "Root");
             r.SetText("ExternalIdentifier", "");
         }),
         &VERSION_9_80,
         "00000009 0000000000000001 0000000000000000 00000000 00000127" + kRootUnicode +
             Repeat("00", 40) + "00 00000000 00000000 00000000 00 00"},
        {"92 at 8.50", Filled<UserNameToImpersonateDetailsOutputNG>([](QZVOutputRecordBase& r) {
             r.SetText("UserName", "Root");
         }),
         &VERSION_8_50, "0000005C" + kRootUnicode},
        {"92 at 7.20: the type number alone",
         Filled<UserNameToImpersonateDetailsOutputNG>(
             [](QZVOutputRecordBase& r) { r.SetText("UserName", "Root"); }),
         &VERSION_7_20, "0000005C"},
        {"84 at 7.00", Filled<ControlVaultConfigurationOutputNG>([](QZVOutputRecordBase& r) {
             // A status of -1 gives FFFFFFFF, followed by the message in the Unicode form.
             r.SetNumber("Status", -1);
             r.SetText("Message", "Root");
         }),
         &VERSION_7_00, "00000054 FFFFFFFF" + kRootUnicode},
        {"21 at 5.00", Filled<AreasListOutputNG>([](QZVOutputRecordBase& r) {
             r.SetText("AreaDesc", "A");
             r.SetNumber("WSSecurityLevel", 2);
             r.SetNumber("Options", 3);
         }),
         &VERSION_5_00, "00000015 4100 0002 00000003"},
        {"16 with Options at 4.60",
         Filled<SafeDetailsOutputNG>([](QZVOutputRecordBase& r) { r.SetNumber("Options", 98305); }),
         &VERSION_4_60, ""},
    };
    // A new record is made for each case, so a value set or rewritten for one peer cannot reach
    // the next.
    for (auto const& c : cases) {
        auto record = c.make();
        std::string const bytes = Written(*record, c.peer);
        // A case without expected bytes shows no more than that the record can be written for its
        // peer.
        if (!c.hex.empty()) {
            EXPECT_EQ(bytes, Hex(c.hex)) << c.what;
        }
    }
}

// Declared ahead because the length test uses it; the definition follows the list of types.
std::unique_ptr<QZVOutputRecordBase> Make(int type);

// Writes untouched records and compares their size alone, which is enough to catch a field that is
// added, dropped or widened at the wrong version. Neighbouring rows often take the same type just
// below and just above such a version.
TEST_F(QZVOutputRecordsTest, LengthsOfEmptyAndFixedRecords) {
    struct {
        char const* what;
        int type;
        BINVERSIONINFO const* peer;
        // Counts the type number, so 4 means that no field travels, and type -1026, which has
        // none, gives 0 at 3.00. Type 13 at 9.80 has the 300 bytes of type 12 and 11 more for its
        // last four fields: 1 + 1 + 8 + 1.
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
        {"49 at 1.50", 49, &VERSION_1_50, 264},
        {"49 at 9.80", 49, &VERSION_9_80, 264},
        {"51 at 1.50", 51, &VERSION_1_50, 748},
        {"51 at 9.80", 51, &VERSION_9_80, 748},
        {"53 at 1.50", 53, &VERSION_1_50, 12},
        {"53 at 9.80", 53, &VERSION_9_80, 12},
        {"173 at 3.10", 173, &VERSION_3_10, 381},
        {"173 at 6.99", 173, &kVersion6_99, 381},
        {"173 at 3.00", 173, &VERSION_3_00, 4},
        {"60 at 3.51", 60, &VERSION_3_51, 235},
        {"60 at 3.50", 60, &VERSION_3_50, 4},
        {"39 at 3.10", 39, &VERSION_3_10, 371},
        {"39 at 3.50", 39, &VERSION_3_50, 711},
        {"39 at 4.00", 39, &VERSION_4_00, 2211},
        {"39 at 3.00", 39, &VERSION_3_00, 4},
        {"40 at 3.10", 40, &VERSION_3_10, 4 + 6},
        {"58 at 3.50", 58, &VERSION_3_50, 684},
        {"58 at 4.00", 58, &VERSION_4_00, 1184},
        {"58 at 4.60", 58, &VERSION_4_60, 4191},
        {"58 at 3.10", 58, &VERSION_3_10, 4},
        {"64 at 4.00", 64, &VERSION_4_00, 5252},
        {"64 at 4.60", 64, &VERSION_4_60, 5380},
        {"64 at 3.51", 64, &VERSION_3_51, 4},
        {"66 at 4.00", 66, &VERSION_4_00, 1714},
        {"66 at 4.60", 66, &VERSION_4_60, 2739},
        {"66 at 3.51", 66, &VERSION_3_51, 4},
        {"65 at 4.00", 65, &VERSION_4_00, 526},
        {"65 at 3.51", 65, &VERSION_3_51, 4},
        {"21 at 3.10", 21, &VERSION_3_10, 4 + 131},
        {"62 at 4.00", 62, &VERSION_4_00, 4 + 2352},
        {"62 at 3.51", 62, &VERSION_3_51, 4},
        {"78 at 6.00", 78, &VERSION_6_00, 4 + 20},
        {"86 at 6.00", 86, &VERSION_6_00, 4},
        {"94 at 9.10", 94, &VERSION_9_10, 12},
        {"95 at 9.10", 95, &VERSION_9_10, 16},
        {"95 at 9.01", 95, &VERSION_9_01, 4},
        {"96 at 9.29", 96, &kVersion9_29, 4},
        {"98 at 9.29", 98, &kVersion9_29, 4},
        {"99 at 9.30", 99, &VERSION_9_30, 4},
        {"103 at 9.60", 103, &VERSION_9_60, 4 + 4 + 256},
        {"100 at 9.60", 100, &VERSION_9_60, 4 + 16},
        {"90 at 7.10.9", 90, &kVersion7_10_9, 4},
        {"90 at 7.10.10", 90, &VERSION_7_10, 5},
        {"106 at 9.70", 106, &VERSION_9_70, 4},
        {"107 at 9.70", 107, &VERSION_9_70, 4},
        {"9 at 3.50", 9, &VERSION_3_50, 4 + 4 + 4 + 501},
        {"9 at 4.60", 9, &VERSION_4_60, 4 + 8 + 8 + 4 + 4 + 1 + 40 + 11 + 4 + 4},
        {"14 at 3.10", 14, &VERSION_3_10, 4 + 29 + 4},
        {"20 at 3.10", 20, &VERSION_3_10, 4 + 129 + 32 + 4 + 32},
    };
    for (auto const& c : cases) {
        std::unique_ptr<QZVOutputRecordBase> record;
        record = Make(c.type);
        // Stops the test here, since the next line uses the record.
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
    // Types whose class the factory does not make. They are the ones Make builds by hand, so a
    // number added here needs a case there too, or Make asks the factory and returns null.
    std::vector<int> types{-1024, -1028, -1027, -1, 8, 14, 18, 20, 38, 40};
    // The rest comes from the factory's own table, so a new row is covered by the tests that loop
    // over this list without a change here.
    for (std::size_t i = 0; i < QZVOutputEngine::GetTypeCount(); ++i) {
        types.push_back(QZVOutputEngine::GetType(i));
    }
    return types;
}

// Builds an empty record for a type: by hand for classes without a factory row, by the factory
// otherwise. The result is null when neither knows the number.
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
        case -1028:
            return std::make_unique<DecryptTicketHeaderNG>();
        case -1027:
            return std::make_unique<DecryptTicketsInputNG>();
        case 14:
            return std::make_unique<PicturesListOutputNG>();
        case 18:
            return std::make_unique<NotesListOutputNG>();
        case 20:
            return std::make_unique<AddressesListOutputNG>();
        case 40:
            return std::make_unique<SafeFileCategoriesGeneralOutputNG>();
        default:
            // The factory returns a plain pointer and the unique_ptr takes ownership of it.
            return std::unique_ptr<QZVOutputRecordBase>(
                QZVOutputEngine::CreateOutputRecord(nullptr, type));
    }
}

// Gives each primary field a value derived from its index, so that two swapped fields can be told
// apart after reading back.
void FillDistinct(QZVOutputRecordBase& record) {
    for (std::size_t i = 0; i < record.GetFieldCount(); ++i) {
        QZVOutputFieldBase* field = record.GetField(i);
        // A field that refers to another is a further form of that primary and not a value of its
        // own, so it is passed over.
        if (field->GetReferencedField() != nullptr) {
            continue;
        }
        std::string const text = "t" + std::to_string(i);
        // Used for raw blocks: field 4 is filled with bytes of value 5. The value is never zero,
        // because the field counts checked below stay far under 255.
        std::string const bytes(field->GetSize(), static_cast<char>(i + 1));
        // The setters are tried in turn and return false when the field does not take the value.
        // Field 12 gets the number 13, or else the text "t12", or the shorter "t" if that does not
        // fit, and last a raw block. Number must come first, as ValueOf asks in the same order.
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

// From the newest peer down to the oldest, an order the next test depends on because it writes one
// record object for all of them.
BINVERSIONINFO const* const kPeers[] = {&VERSION_9_80, &VERSION_7_10, &VERSION_7_00, &VERSION_6_00,
                                        &VERSION_5_50, &VERSION_5_00, &VERSION_4_60, &VERSION_4_50,
                                        &VERSION_4_00, &VERSION_3_51, &VERSION_3_50, &VERSION_3_10};

// Takes each type along both reading roads. The wire bytes are flattened twice, to measure and to
// write, and the host form is loaded into a new record and compared field by field. Deserialize
// then reads the same bytes directly.
TEST_F(QZVOutputRecordsTest, EveryRecordReadsBackAtEveryPeer) {
    for (int type : AllTypes()) {
        auto written = Make(type);
        ASSERT_NE(written, nullptr) << type;
        // Filled once for all peers. Some records change their own values when written for an old
        // peer; with the newest peer first such a change cannot reach a newer one.
        FillDistinct(*written);
        // Stays untouched and supplies the expected value of fields that do not travel to the
        // peer.
        auto empty = Make(type);
        for (BINVERSIONINFO const* peer : kPeers) {
            std::string const what = std::string(written->GetName()) + " at " +
                                     std::to_string(peer->parts[0]) + "." +
                                     std::to_string(peer->parts[1]);
            // Written runs before the comparison below, so a value the record rewrote for this
            // peer is the value expected back.
            std::string const wire = Written(*written, peer);
            std::vector<char> arrived(wire.begin(), wire.end());
            // A record may write nothing at all, as -1027 does before 9.60. The data pointer of an
            // empty vector may be null, so an empty text stands in for it.
            char const* data = arrived.empty() ? "" : arrived.data();
            auto flattener = Make(type);
            std::uint64_t network = 0;
            std::uint64_t host = 0;
            // With a null host buffer nothing is stored and the two lengths are reported.
            flattener->DirectFlatten(peer, data, arrived.size(), nullptr, &network, &host);
            ASSERT_EQ(network, wire.size()) << what;
            // One byte more than needed, so that the pointer is not null when the host form is
            // empty; null would turn the next call into another measuring pass.
            std::vector<char> form(host + 1);
            std::uint64_t network2 = 0;
            std::uint64_t host2 = 0;
            flattener->DirectFlatten(peer, data, arrived.size(), form.data(), &network2, &host2);
            ASSERT_EQ(host2, host) << what;
            auto back = Make(type);
            // The load must use exactly the host bytes the flattening reported.
            ASSERT_EQ(back->LoadHostForm(peer, form.data(), host), host) << what;
            for (std::size_t i = 0; i < back->GetFieldCount(); ++i) {
                QZVOutputFieldBase const* field = back->GetField(i);
                if (field->GetReferencedField() != nullptr) {
                    continue;
                }
                // IsActive tells whether the field exists for this peer. If not, the field must
                // read like one that was never set, which also catches leftovers of a neighbouring
                // value.
                bool const travels = field->IsActive(peer);
                EXPECT_EQ(ValueOf(*field),
                          ValueOf(travels ? *written->GetField(i) : *empty->GetField(i)))
                    << what << " " << field->GetName();
            }
            // The same through Deserialize, where the role allows it.
            auto read = Make(type);
            // A new record again, so nothing from the host form remains. The return value is the
            // number of bytes taken and must cover the whole record.
            EXPECT_EQ(read->Deserialize(peer, data, arrived.size(), false), wire.size()) << what;
        }
    }
}

// Cuts a filled record at many lengths and expects both reading roads to refuse each cut with the
// deserialization exception.
TEST_F(QZVOutputRecordsTest, CutInputIsRefused) {
    for (int type : AllTypes()) {
        auto written = Make(type);
        FillDistinct(*written);
        for (BINVERSIONINFO const* peer : {&VERSION_9_80, &VERSION_5_50, &VERSION_4_60}) {
            std::string const wire = Written(*written, peer);
            // Up to 300 bytes each shorter length is tried. Longer records are sampled to keep the
            // time down: 5250 bytes give a step of 35 and so 150 cuts.
            std::size_t const step = wire.size() > 300 ? wire.size() / 150 : 1;
            // Starts at length 0, so empty input is covered too. A record that writes nothing for
            // the peer has no shorter form, and the loop does not run.
            for (std::size_t length = 0; length < wire.size(); length += step) {
                // A copy of just the cut length, so that a memory checker can see a read past the
                // end.
                std::vector<char> cut(wire.begin(), wire.begin() + length);
                char const* data = cut.empty() ? "" : cut.data();
                auto record = Make(type);
                std::uint64_t network = 0;
                std::uint64_t host = 0;
                EXPECT_THROW(record->DirectFlatten(peer, data, length, nullptr, &network, &host),
                             QZVaultOutputDeserializationException)
                    << record->GetName() << " " << length;
                // The same object is used after the refused flattening, so a refusal must leave it
                // able to read again.
                EXPECT_THROW(record->Deserialize(peer, data, length, false),
                             QZVaultOutputDeserializationException)
                    << record->GetName() << " " << length;
            }
        }
    }
}

// Checks what the factory gives and what the records say of themselves: their number, their held
// name and how many fields they have.
TEST_F(QZVOutputRecordsTest, FactoryRowsAndHeldNames) {
    for (std::size_t i = 0; i < QZVOutputEngine::GetTypeCount(); ++i) {
        int const type = QZVOutputEngine::GetType(i);
        std::unique_ptr<QZVOutputRecordBase> a(QZVOutputEngine::CreateOutputRecord(nullptr, type));
        // The text argument has no effect on the result checked here; with "x" or null a new
        // object comes back, and each call needs its own owner.
        std::unique_ptr<QZVOutputRecordBase> b(QZVOutputEngine::CreateOutputRecord("x", type));
        ASSERT_NE(a, nullptr) << type;
        EXPECT_EQ(a->GetOutputId(), type);
        EXPECT_NE(a.get(), b.get());
    }
    // Numbers without a factory row give null. Some, such as -1, 8 or 38, do have a class and are
    // made directly by Make; 22 is a type converted by its layout alone.
    for (int type :
         {-1028, -1027, -1025, -1024, -1, 0, 8, 10, 11, 14, 15, 18, 20, 22, 38, 40, 108, 260}) {
        EXPECT_EQ(QZVOutputEngine::CreateOutputRecord(nullptr, type), nullptr) << type;
    }
    struct {
        int type;
        // Names are held cut to 31 characters. "FindUserExtendMetaDataListOutput" has 32, so its
        // last letter is missing here.
        char const* name;
        // Counts field objects, with the further forms of a primary included. Type 41 sends four
        // values at 9.80 but has 9 fields.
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
        {60, "FoundFilesByCategoryValueSumOut", 8},
        {173, "TransferFileDetailsOutput", 7},
        {49, "DirectReadBlockOutput", 11},
        {51, "SeekWriteBlockOutput", 3},
        {53, "FileSizeChangesCounterOutput", 1},
        {90, "CheckPasswordHistoryMatchOutput", 1},
        {106, "AccountMetadataItemOutput", 1},
        {107, "SessionMetadataOutput", 3},
        {58, "SafesEventsListOutput", 27},
        {39, "SafeFileCategoriesListOutput", 16},
        {64, "LDAPProfileOutputNameListOutput", 98},
        {66, "LDAPDirectoryOutputNameListOutp", 35},
        {65, "LDAPHostOutputNameListOutput", 6},
        {89, "NotificationDetailsOutput", 23},
        {79, "PublishNotificationOutput", 25},
        {80, "RegisterMeForNotificationOutput", 10},
        {81, "UnregisterMeForNotificationOutp", 10},
        {82, "RegisteredUsersListOutput", 10},
        {19, "StationsListOutput", 9},
        {259, "RunBLServiceOutput", 1},
        {21, "AreasListOutput", 4},
        {62, "ObjectLDAPBranchOutput", 16},
        {86, "LDAPDirectoryConfTestDetailsOut", 3},
        {85, "LDAPHostConfTestDetailsOutput", 3},
        {84, "ControlVaultConfigurationOutput", 2},
        {78, "UserSecuiryQuestionsOutput", 3},
        {92, "UserNameToImpersonateDetailsOut", 1},
        {93, "ProvisionedUserDetailsOutput", 5},
        {94, "ProvisionedUserTaskDetailsOutpu", 1},
        {95, "ProvisionedUserTaskDetailsExOut", 3},
        {96, "UnixUserDetailsOutput", 3},
        {97, "UserProvisioningConfigurationDe", 4},
        {98, "ProvisionedUserGroupDetailsOutp", 1},
        {99, "GetUserSSHPublicKeyOutput", 2},
        {105, "AddUserSSHPublicKeyOutput", 1},
        {100, "RegisterSlaveDetailsOutput", 2},
        {101, "DecryptionKeyInfo", 6},
        {102, "DecryptTicketStatus", 2},
        {103, "DecryptTicketField", 2},
        {104, "KeyCacheDomainInfoOutput", 3},
        {9, "LogSumOutput", 17},
    };
    for (auto const& c : cases) {
        std::unique_ptr<QZVOutputRecordBase> r(
            QZVOutputEngine::CreateOutputRecord(nullptr, c.type));
        EXPECT_STREQ(r->GetName(), c.name);
        EXPECT_EQ(r->GetFieldCount(), c.fields) << c.name;
    }
    // These classes have no factory row, so they are built directly. The third name has exactly 31
    // characters and is expected as it stands.
    EXPECT_STREQ(UserPersonalDetailsOutputNG().GetName(), "UserPersonalDetailsOutputNameLi");
    EXPECT_STREQ(DecryptTicketHeaderNG().GetName(), "DecryptTicketsHeaderName");
    EXPECT_STREQ(SafeFileCategoriesGeneralOutputNG().GetName(), "SafeFileCategoriesGeneralOutput");
    // Field names are held cut to 31 characters, a primary and its form alike.
    LDAPProfileOutputNG profile;
    // Field 83 is a form of primary 82. Both carry the same cut name, so the name alone does not
    // tell them apart and the reference checked below does.
    EXPECT_STREQ(profile.GetField(82)->GetName(), "i18nAlternativeAuthenticationId");
    EXPECT_STREQ(profile.GetField(83)->GetName(), "i18nAlternativeAuthenticationId");
    EXPECT_EQ(profile.GetField(83)->GetReferencedField(), profile.GetField(82));
    // The indexes 92 and 91 fix the order of the fields in the table; the first of the two names
    // is cut in "Context".
    EXPECT_STREQ(profile.GetField(92)->GetName(), "i18nRootDSERootDomainNamingCont");
    EXPECT_STREQ(profile.GetField(91)->GetName(), "i18nRootDSEDefaultNamingContext");
}

// The factory's table: exactly these 73 numbers, each giving its class.
TEST_F(QZVOutputRecordsTest, FactoryMakesTheClassOfEachNumber) {
    // The rows stand in the factory's own order, because the loop compares GetType(i) with row i.
    // A type added to the factory must be put at the same place here.
    struct {
        int type;
        // Filled by typeid of the class name, which gives an address that stays valid for the
        // whole run.
        std::type_info const* made;
    } const rows[] = {
        {-1026, &typeid(LogonSessionInfoNG)},
        {1, &typeid(SafesListOutputNG)},
        {2, &typeid(OwnersListOutputNG)},
        {3, &typeid(UsersListOutputNG)},
        {4, &typeid(UserGroupOutputNG)},
        {5, &typeid(GroupMemberOutputNG)},
        {6, &typeid(GroupDetailsOutputNG)},
        {7, &typeid(UserSafesListOutputNG)},
        {9, &typeid(LogSumOutputNG)},
        {12, &typeid(FilesListOutputNG)},
        {13, &typeid(FindFilesListOutputNG)},
        {16, &typeid(SafeDetailsOutputNG)},
        {17, &typeid(UserDetailsOutputNG)},
        {19, &typeid(StationsListOutputNG)},
        {21, &typeid(AreasListOutputNG)},
        {24, &typeid(LogonOutputNG)},
        {33, &typeid(SafeRequestOutputNG)},
        {34, &typeid(LocationsOutputNG)},
        {39, &typeid(SafeFileCategoryOutputNG)},
        {41, &typeid(FileCategoryOutputNG)},
        {44, &typeid(ImpersonationTicketOutputNG)},
        {45, &typeid(PartImperSessionInfoNG)},
        {47, &typeid(BackupFilesListOutputNG)},
        {49, &typeid(DirectReadBlockOutputNG)},
        {51, &typeid(SeekWriteBlockOutputNG)},
        {53, &typeid(FileSizeChangesCounterOutputNG)},
        {54, &typeid(ConfirmationStatusListOutputNG)},
        {58, &typeid(SafeEventOutputNG)},
        {59, &typeid(FoundFilesSumOutputNG)},
        {60, &typeid(FoundFilesByCategoryValueSumOutputNG)},
        {62, &typeid(ObjectLDAPBranchOutputNG)},
        {64, &typeid(LDAPProfileOutputNG)},
        {65, &typeid(LDAPHostOutputNG)},
        {66, &typeid(LDAPDirectoryOutputNG)},
        {67, &typeid(ExternalObjectOperationOutputNG)},
        {68, &typeid(OlacObjectRuleDetailsOutputNG)},
        {69, &typeid(UserSafeFilesListOutputNG)},
        {70, &typeid(OlacObjectEffectivePermissionOutputNG)},
        {71, &typeid(FindUserOutputNG)},
        {75, &typeid(OlacObjectRuleResourceBagOutputNG)},
        {76, &typeid(OlacObjectRuleEnvironmentBagOutputNG)},
        {77, &typeid(OlacObjectRuleObligationBagOutputNG)},
        {78, &typeid(UserSecuiryQuestionsOutputNG)},
        {79, &typeid(PublishNotificationOutputNG)},
        {80, &typeid(RegisterMeForNotificationOutputNG)},
        {81, &typeid(UnregisterMeForNotificationOutputNG)},
        {82, &typeid(RegisteredUsersListOutputNG)},
        {83, &typeid(FindFilesIdentifierListOutputNG)},
        {84, &typeid(ControlVaultConfigurationOutputNG)},
        {85, &typeid(LDAPHostConfTestDetailsOutputNG)},
        {86, &typeid(LDAPDirectoryConfTestDetailsOutputNG)},
        {88, &typeid(PasswordChangeLogonNG)},
        {89, &typeid(NotificationDetailsOutputNG)},
        {90, &typeid(CheckPasswordHistoryMatchOutput)},
        {91, &typeid(FindUserExtendMetaDataNG)},
        {92, &typeid(UserNameToImpersonateDetailsOutputNG)},
        {93, &typeid(ProvisionedUserDetailsOutputNG)},
        {94, &typeid(ProvisionedUserTaskDetailsOutputNG)},
        {95, &typeid(ProvisionedUserTaskDetailsExOutputNG)},
        {96, &typeid(UnixUserDetailsOutputNG)},
        {97, &typeid(UserProvisioningConfigurationDetailsOutputNG)},
        {98, &typeid(ProvisionedUserGroupDetailsOutputNG)},
        {99, &typeid(UserSSHPublicKeyOutputNG)},
        {100, &typeid(RegisterSlaveDetailsOutputNG)},
        {101, &typeid(DecryptionKeyInfoNG)},
        {102, &typeid(DecryptTicketStatusNG)},
        {103, &typeid(DecryptTicketFieldNG)},
        {104, &typeid(KeyCacheDomainInfoOutputNG)},
        {105, &typeid(UserSSHPublicKeyDetailsOutputNG)},
        {106, &typeid(AccountMetadataItemOutputNG)},
        {107, &typeid(SessionMetadataOutputNG)},
        {173, &typeid(TransferFileDetailsOutputNG)},
        {259, &typeid(RunBLServiceOutput)},
    };
    // Asserted before the loop, so that an index cannot run past the shorter of the two tables.
    ASSERT_EQ(QZVOutputEngine::GetTypeCount(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(QZVOutputEngine::GetType(i), rows[i].type);
        std::unique_ptr<QZVOutputRecordBase> record(
            QZVOutputEngine::CreateOutputRecord(nullptr, rows[i].type));
        ASSERT_NE(record, nullptr) << rows[i].type;
        // typeid on the object gives the class it was made as, not the base type of the pointer.
        // That catches a row that makes a similar class, such as 80 for 81.
        EXPECT_TRUE(typeid(*record) == *rows[i].made) << rows[i].type;
        EXPECT_EQ(record->GetOutputId(), rows[i].type);
    }
    // The switch must still be off in this process; with it on, the factory calls above would have
    // given null.
    EXPECT_FALSE(QZVOutputEngine::IsGuiClient());
}

// The switch turns the factory off for the rest of the process: tried in a
// child process of its own.
TEST_F(QZVOutputRecordsTest, GuiClientSwitchTurnsTheFactoryOff) {
    // Types 1 and -1026 both have a factory row, so a null can come only from the switch. The
    // child ends through _Exit with 0 when the switch reads as on and both calls give null, and
    // with 1 otherwise.
    EXPECT_EXIT(
        {
            QZVOutputEngine::SetGuiClient();
            bool const off = QZVOutputEngine::IsGuiClient() &&
                             QZVOutputEngine::CreateOutputRecord(nullptr, 1) == nullptr &&
                             QZVOutputEngine::CreateOutputRecord(nullptr, -1026) == nullptr;
            std::_Exit(off ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Below 4.00 an action through a group names the group as the supervisor.
TEST_F(QZVOutputRecordsTest, ConfirmationNamesTheGroupForOldPeers) {
    // The first record has -1 as the supervisor's id and 42 as the group's, so the action came
    // through the group.
    ConfirmationStatusListOutputNG record;
    record.SetText("i18nSupervisorName", "nobody");
    record.SetText("i18nGroupSupervisorName", "Auditors");
    record.SetNumber("i64SupervisorUserObjectId", -1);
    record.SetNumber("i64GroupSupervisorUserObjectId", 42);
    record.SetNumber("iAction", 2);
    std::string const at350 = Written(record, &VERSION_3_50);
    // Behind the 4 bytes of the type number stands the supervisor's name in 28 bytes. It now holds
    // "Auditors" and 20 zero bytes, and "nobody" is gone.
    EXPECT_EQ(at350.substr(4, 28), "Auditors" + std::string(20, '\0'));
    // The two ids stand at offset 60. The group's 42 has moved to the supervisor's place, and the
    // group's place holds -1.
    EXPECT_EQ(at350.substr(4 + 56, 16), Hex("000000000000002A FFFFFFFFFFFFFFFF"));
    // The rewrite is made in the record itself and not just in the bytes: the group's name is
    // empty afterwards.
    EXPECT_EQ(record.GetText("i18nGroupSupervisorName"), "");

    ConfirmationStatusListOutputNG other;
    other.SetText("i18nGroupSupervisorName", "Auditors");
    // A supervisor with an id of his own: the names stay where they are, even for the old peer and
    // with the same action.
    other.SetNumber("i64SupervisorUserObjectId", 5);
    other.SetNumber("iAction", 2);
    Written(other, &VERSION_3_50);
    EXPECT_EQ(other.GetText("i18nGroupSupervisorName"), "Auditors") << "unchanged";
}

// A password the peer's form cannot hold whole is refused, never cut.
TEST_F(QZVOutputRecordsTest, PasswordChangeRefusesPasswordsItWouldCut) {
    PasswordChangeLogonNG record;
    // One character more than the old form takes, and well within the 157-byte places of 9.80.
    std::string const forty(40, 'p');
    record.SetText("Password", "old");
    record.SetText("New_Password", forty.c_str());
    std::string const at980 = Written(record, &VERSION_9_80);
    EXPECT_EQ(at980.substr(4, 157), "old" + std::string(154, '\0'));
    // The new password starts behind the first 157 bytes. The extra zero byte shows that the 40
    // characters end where they should.
    EXPECT_EQ(at980.substr(4 + 157, 41), forty + '\0');
    // The refusal comes already in the pass without a buffer, before a byte could be written. The
    // 6.00 form has two places of 40 bytes, so 39 characters and the closing zero fit.
    EXPECT_EQ(ProtocolError([&] { record.Serialize(&VERSION_6_00, nullptr, true); }),
              "GXFMT073E VaultProtocol record [PasswordChangeLogon] field [New_Password] "
              "serialization has failed. Reason: the password is longer than the 39 characters "
              "this Vault takes.");
    // 157 characters would leave no room for the closing zero byte in a place of 157, so the field
    // itself does not take them.
    EXPECT_FALSE(record.FindField("Password")->SetText(std::string(157, 'p').c_str()));
    // With a password that fits, the same record goes out for 6.00 after all; the refusal left it
    // usable.
    record.SetText("New_Password", "new");
    EXPECT_EQ(Written(record, &VERSION_6_00).size(), 4u + 80);
}

TEST_F(QZVOutputRecordsTest, SessionInfoReadInTheHandshake) {
    LogonSessionInfoNG record;
    // Laid out as 2 bytes of index, 136 bytes of key, ticket and Vault id, 8 bytes of time stamps,
    // one byte of cipher suite and one stray byte: 148 in all. At 9.70 the record is the first 146
    // of them, at 9.80 the first 147.
    std::string const wire =
        Hex("FEFF" + Repeat("00", 80 + 16 + 40) + "00000001 00000002" + "01" + "99");
    std::vector<char> arrived(wire.begin(), wire.end());
    // Without input the call gives the length the peer's form needs, so a caller can find out how
    // much to receive.
    EXPECT_EQ(record.Deserialize(&VERSION_9_70, nullptr, 0, true), 146u) << "the length pass";
    // Bytes behind the record are left alone and do not count in the result.
    EXPECT_EQ(record.Deserialize(&VERSION_9_70, arrived.data(), arrived.size(), true), 146u);
    EXPECT_EQ(record.GetNumber("User_Index"), -2) << "host order: a refused logon";
    // The 01 at offset 146 is not part of the 9.70 form, so the field stays zero although the byte
    // is there.
    EXPECT_EQ(record.GetNumber("CipherSuiteVersion"), 0);
    // The same object is read again for 9.80, which takes one byte more. Both calls start with the
    // index at offset 0.
    EXPECT_EQ(record.Deserialize(&VERSION_9_80, arrived.data(), arrived.size(), false), 147u)
        << "never a type number";
    EXPECT_EQ(record.GetNumber("CipherSuiteVersion"), 1);
    EXPECT_EQ(record.GetNumber("OutputTimestamp"), 2);
}

}  // namespace

namespace {

// Just below 7.20.10, from where on the log text of code 106 is kept whole.
BINVERSIONINFO const kVersion7_20_9{{7, 20, 9, 0}};
// Old enough for the cap on the log code and the cut of user names, yet the file texts of codes 98
// and 99 are tried with older peers.
BINVERSIONINFO const kVersion4_90{{4, 90, 0, 0}};
// Lies between two rewrites: for a retrieval this peer loses the N= item, while 3.50 loses I= as
// well.
BINVERSIONINFO const kVersion3_60{{3, 60, 0, 0}};

// Hand-written answer records read back: through Deserialize and through
// the host form that DirectFlatten leaves, each named value as expected.
TEST_F(QZVOutputRecordsTest, HandWrittenRecordsReadBack) {
    struct SValue {
        char const* field;
        // The value as ValueOf gives it: a text as it is, a number as a signed decimal. A 64-bit
        // counter with all bits set is therefore expected as -1.
        std::string value;
    };
    struct {
        char const* what;
        int type;
        BINVERSIONINFO const* peer;
        std::string hex;
        // Only the fields named here are compared. Some are listed because they do not travel to
        // the peer and must read zero or empty, such as Options of type 21 at 3.10.
        std::vector<SValue> values;
    } const cases[] = {
        {"95 at 9.10: a time stamp with its top bit set reads positive",
         95,
         &VERSION_9_10,
         "0000005F 00000001 00000002 80000000",
         {{"iTaskType", "1"}, {"iTaskRetries", "2"}, {"TaskTimeStamp", "2147483648"}}},
        {"93 at 9.10: no existing Unix id before 9.30",
         93,
         &VERSION_9_10,
         "0000005D" + kRootUnicode + "00000007 00 00000000000003E9",
         {{"UserName", "Root"},
          {"i64FileNumber", "7"},
          {"SafeName", ""},
          {"i64ProvisionUnixID", "1001"},
          {"i64ExistingUnixID", "0"}}},
        {"58 at 5.00: the event data narrow",
         58,
         &VERSION_5_00,
         "0000003A 0000000000000001 00000000 00000000 00000000 0000000000000000 0000000000000000 "
         "616E6E00 0000000000000000 00 0000000000000000 00 0009 0008 0000 0001 312E322E332E3400 "
         "00000000 0000000000000000 00 453D3100",
         {{"i64EventInstanceId", "1"},
          {"i18nIssuerUserName", "ann"},
          {"szIssuerIP", "1.2.3.4"},
          {"szEventData", "E=1"}}},
        {"39 at 7.00: ValidValues from its Unicode 7.00 form",
         39,
         &VERSION_7_00,
         "00000027 00000001 00000000 00000000 00000000 00" + kRootUnicode + "00",
         {{"Id", "1"}, {"ValidValues", "Root"}, {"DefaultValue", ""}}},
        {"39 at 3.50: the fixed forms",
         39,
         &VERSION_3_50,
         "00000027 00000002 00000003 00000004 00000005 4E" + Repeat("00", 28) + "612C62" +
             Repeat("00", 498) + "64" + Repeat("00", 160),
         {{"Id", "2"},
          {"Options", "5"},
          {"Name", "N"},
          {"ValidValues", "a,b"},
          {"DefaultValue", "d"}}},
        {"62 at 4.00: 29 bytes of mapping name and no group match",
         62,
         &VERSION_4_00,
         "0000003E 0000000000000001 0000000000000002 4D" + Repeat("00", 28) + "44" +
             Repeat("00", 256) + "42" + Repeat("00", 1024) + "51" + Repeat("00", 1024),
         {{"i64OLBRecordId", "1"},
          {"i64ObjectId", "2"},
          {"i18nObjectName", "M"},
          {"i18nLDAPDirName", "D"},
          {"i18nLDAPBranchName", "B"},
          {"i18nLDAPQuery", "Q"},
          {"i18nLDAPGroupMatch", ""}}},
        {"21 at 3.10: the fixed description, no options",
         21,
         &VERSION_3_10,
         "00000015 41" + Repeat("00", 128) + "0007",
         {{"AreaDesc", "A"}, {"WSSecurityLevel", "7"}, {"Options", "0"}}},
        {"65 at 4.00",
         65,
         &VERSION_4_00,
         "00000041 48" + Repeat("00", 256) + "44" + Repeat("00", 256) + "0000018D 00000001",
         {{"i18nLDAPHostName", "H"},
          {"i18nLDAPDirName", "D"},
          {"iPort", "397"},
          {"iSSLConnect", "1"}}},
        {"103 at 9.60: the field value raw",
         103,
         &VERSION_9_60,
         "00000067 00000004 00AB" + Repeat("01", 254),
         {{"FieldID", "4"}}},
        {"53 at 1.50: an unsigned counter",
         53,
         &VERSION_1_50,
         "00000035 FFFFFFFFFFFFFFFF",
         {{"FileSizeChangesCounter", "-1"}}},
    };
    for (auto const& c : cases) {
        std::string const wire = Hex(c.hex);
        std::vector<char> arrived(wire.begin(), wire.end());
        auto read = Make(c.type);
        // The whole input must be used up; a field of the wrong width would often show here before
        // a value does.
        ASSERT_EQ(read->Deserialize(c.peer, arrived.data(), arrived.size(), false), wire.size())
            << c.what;
        auto flattener = Make(c.type);
        std::uint64_t network = 0;
        std::uint64_t host = 0;
        flattener->DirectFlatten(c.peer, arrived.data(), arrived.size(), nullptr, &network, &host);
        ASSERT_EQ(network, wire.size()) << c.what;
        std::vector<char> form(host + 1);
        // The counters still hold the totals of the measuring pass. The call has to set them and
        // not add to them, or the host length used below would come out doubled.
        flattener->DirectFlatten(c.peer, arrived.data(), arrived.size(), form.data(), &network,
                                 &host);
        auto back = Make(c.type);
        ASSERT_EQ(back->LoadHostForm(c.peer, form.data(), host), host) << c.what;
        for (SValue const& v : c.values) {
            // The message names the case and the field, since one case checks many fields on both
            // roads.
            EXPECT_EQ(ValueOf(*read->FindField(v.field)), v.value) << c.what << " " << v.field;
            EXPECT_EQ(ValueOf(*back->FindField(v.field)), v.value) << c.what << " " << v.field;
        }
    }
    // The raw value is checked byte by byte, because it begins with a zero byte and an expected
    // value given as a plain literal would end right there.
    DecryptTicketFieldNG field;
    std::string const wire = Hex("00000067 00000004 00AB" + Repeat("01", 254));
    field.Deserialize(&VERSION_9_60, wire.data(), wire.size(), false);
    unsigned char value[256];
    ASSERT_TRUE(field.FindField("FieldValue")->GetBytes(value, sizeof value));
    // The leading zero, the byte behind it and the last of the 256 bytes show that the block is
    // neither cut nor shifted.
    EXPECT_EQ(value[0], 0x00);
    EXPECT_EQ(value[1], 0xAB);
    EXPECT_EQ(value[255], 0x01);
}

// A ticket goes out as its header, the input record and its keys, none with
// a type number; the header carries the input's length for the same peer.
TEST_F(QZVOutputRecordsTest, TicketTransferRecords) {
    // The input record has no keys here, so its bytes are the cipher id, the text, the suite and a
    // key count of zero.
    DecryptTicketsInputNG input;
    input.SetNumber("CipherID", 5);
    input.SetText("Cipher", "AB");
    input.SetNumber("CipherSuite", 1);
    input.SetNumber("NumberOfKeys", 0);
    // The measuring call gives the length for this peer: 8 for the id, 3 for "AB" and its zero
    // byte, 4 and 4, in all 19 or hex 13. It has to be taken for the same peer the input is
    // written for, since other versions may send a different length.
    std::uint64_t const length = input.Serialize(&VERSION_9_80, nullptr, true);
    DecryptTicketHeaderNG header;
    header.SetNumber("DecryptTicketInputLength", static_cast<std::int64_t>(length));
    EXPECT_EQ(Written(header, &VERSION_9_80), Hex("00000013"));
    EXPECT_EQ(Written(input, &VERSION_9_80), Hex("0000000000000005 414200 00000001 00000000"));
    // Input records have no type number, so for a peer without their fields not a single byte is
    // written.
    EXPECT_EQ(Written(input, &VERSION_9_30), "") << "nothing before 9.60";

    DecryptionKeyInfoNG key;
    key.SetNumber("KeyType", 2);
    key.SetText("DomainTo", "d");
    std::string const sent = Written(key, &VERSION_9_70);
    // Written as an answer record the key has its type number, so its contents begin at offset 4:
    // three numbers and three texts of 256 bytes. The transfer tested below sends the same record
    // without those 4 bytes.
    ASSERT_EQ(sent.size(), 4u + 12 + 3 * 256);
    EXPECT_EQ(sent.substr(4, 12), Hex("00000002 00000000 00000000")) << "DecryptionResult 0";
    // A cipher text the field cannot hold whole is refused, never cut.
    EXPECT_FALSE(input.FindField("Cipher")->SetText(std::string(51200, 'c').c_str()));
    EXPECT_TRUE(input.FindField("Cipher")->SetText(std::string(51199, 'c').c_str()));
}

// The transfer of tickets: per ticket its header, input and keys, in order;
// the first failed send ends it; unsafe input is refused before any send.
TEST_F(QZVOutputRecordsTest, TicketTransferSendsEachTicketWithItsKeys) {
    // Two tickets: one without keys, and one with two keys whose fields are set in different
    // places, so that the order of sending and the place of each text can be seen.
    std::vector<QZVTicketToDecrypt> tickets(2);
    tickets[0].cipherId = 5;
    tickets[0].cipher = "AB";
    tickets[0].cipherSuite = 1;
    // A negative id, to show that widening to 64 bits keeps the sign.
    tickets[1].cipherId = -1;
    tickets[1].cipher = "C";
    tickets[1].keys.resize(2);
    tickets[1].keys[0].keyType = 3;
    tickets[1].keys[0].domainFrom = "from";
    tickets[1].keys[1].cacheId = "cache";
    std::vector<std::string> sent;
    // Keeps a copy of each record as it is sent. The length is passed along because the records
    // contain zero bytes, and the 0 returned lets the transfer go on.
    auto const collect = [&](char const* record, std::uint64_t length) {
        sent.emplace_back(record, length);
        return 0;
    };
    ASSERT_EQ(QZVSendDecryptTicketRecords(&VERSION_9_80, tickets, true, collect), 0);
    // The first ticket sends a header and an input, the second a header, an input and its two
    // keys.
    ASSERT_EQ(sent.size(), 2u + 4u);
    EXPECT_EQ(sent[0], Hex("00000013"));
    EXPECT_EQ(sent[1], Hex("0000000000000005 414200 00000001 00000000"));
    // Length 18 for the second input: 8 for the id, 2 for "C" and its zero byte, 4 and 4.
    EXPECT_EQ(sent[2], Hex("00000012"));
    EXPECT_EQ(sent[3], Hex("FFFFFFFFFFFFFFFF 4300 00000000 00000002")) << "the id widened";
    // No type number: three numbers, then "from" in its 256-byte place and two empty places of the
    // same size.
    EXPECT_EQ(sent[4],
              Hex("00000003 00000000 00000000 66726F6D" + Repeat("00", 252) + Repeat("00", 512)));
    // The cache text is the last of the three, behind 12 bytes of numbers and two places of 256.
    // Its 5 letters and 251 zero bytes end the record.
    EXPECT_EQ(sent[5].substr(12 + 512), Hex("6361636865" + Repeat("00", 251)));

    sent.clear();
    int calls = 0;
    // The third send is the header of the second ticket. Its result of -7 must come back
    // unchanged, and the input and keys behind it must not follow.
    EXPECT_EQ(QZVSendDecryptTicketRecords(
                  &VERSION_9_80, tickets, true,
                  [&](char const*, std::uint64_t) { return ++calls == 3 ? -7 : 0; }),
              -7);
    EXPECT_EQ(calls, 3) << "nothing after the failed send";

    std::vector<QZVTicketToDecrypt> withNul(1);
    // The length is given because a string made from the literal alone would stop at the zero
    // byte. As a text field ends there as well, the "B" would be lost on the way, so such a cipher
    // text is refused.
    withNul[0].cipher = std::string("A\0B", 3);
    std::vector<QZVTicketToDecrypt> tooLong(1);
    // One byte more than the 51199 the field holds.
    tooLong[0].cipher.assign(51200, 'c');
    // A copy of the valid tickets with the fault put in the last key of the last ticket. If the
    // checks ran ticket by ticket between the sends, the first ticket would already be out.
    std::vector<QZVTicketToDecrypt> longKey = tickets;
    // 256 characters leave no room for the closing zero byte in a place of 256.
    longKey[1].keys[1].domainTo.assign(256, 'd');
    struct {
        char const* what;
        std::vector<QZVTicketToDecrypt> const* tickets;
        // Whether the connection has a session seal. The first case uses valid tickets, so this
        // flag is its one reason for refusal.
        bool sealed;
        char const* reason;
    } const refused[] = {
        {"no seal", &tickets, false,
         "tickets travel only on a Vault connection with a session seal."},
        {"a NUL", &withNul, true, "the cipher text holds a NUL byte."},
        {"too long", &tooLong, true,
         "the cipher text is longer than the 51199 bytes the record holds."},
        {"a long key text", &longKey, true,
         "a key's domain or cache text does not fit its 256 bytes."},
    };
    for (auto const& r : refused) {
        sent.clear();
        std::string const message = ProtocolError(
            [&] { QZVSendDecryptTicketRecords(&VERSION_9_80, *r.tickets, r.sealed, collect); });
        // The reason is looked for inside the message, because the text of the exception has more
        // around it.
        EXPECT_NE(message.find(r.reason), std::string::npos) << r.what << ": " << message;
        // Checked for each refusal: the callback must not have been called at all.
        EXPECT_TRUE(sent.empty()) << r.what;
    }
    // The longest cipher text that is accepted, going through the whole transfer. Its record is 8
    // + 51200 + 4 + 4 bytes, with the closing zero counted in the 51200.
    std::vector<QZVTicketToDecrypt> longest(1);
    longest[0].cipher.assign(51199, 'c');
    sent.clear();
    EXPECT_EQ(QZVSendDecryptTicketRecords(&VERSION_9_80, longest, true, collect), 0);
    EXPECT_EQ(sent.at(1).size(), 8u + 51200 + 4 + 4);
}

// The directory's bind password lives in a string that is wiped.
TEST_F(QZVOutputRecordsTest, BindPasswordIsHeldInWipedStorage) {
    // The kind of storage is asked of the field's string itself. The bind user's name has ordinary
    // storage, so the property belongs to the password field and not to the whole record.
    LDAPDirectoryOutputNG directory;
    QZVOutputFieldBase* password = directory.FindField("i18nBindPassword");
    ASSERT_NE(password, nullptr);
    EXPECT_TRUE(password->GetI18NValue()->IsDestructibleString());
    EXPECT_FALSE(directory.FindField("i18nBindUserName")->GetI18NValue()->IsDestructibleString());
    directory.SetText("i18nBindPassword", "s3cret");
    std::string const wire = Written(directory, &VERSION_9_80);
    std::vector<char> arrived(wire.begin(), wire.end());
    // A second record takes the password from the wire, so the value that is cleared below arrived
    // by parsing and was not just set.
    LDAPDirectoryOutputNG read;
    read.Deserialize(&VERSION_9_80, arrived.data(), arrived.size(), false);
    EXPECT_EQ(read.GetText("i18nBindPassword"), "s3cret");
    // After clearing, the field reads as an empty text.
    read.ClearFields();
    EXPECT_EQ(read.GetText("i18nBindPassword"), "");
}

// The log text adapted for old peers, in the measuring pass; the record
// keeps what it wrote.
TEST_F(QZVOutputRecordsTest, LogTextAdaptedForOldPeers) {
    // 26 letters make the 28-character limit easy to see: with "01" behind them a value just fits,
    // with "012" it is one too long.
    std::string const a26 = "abcdefghijklmnopqrstuvwxyz";
    std::string const forty(40, 'q');
    // Covers four changes: below 7.20.10 the text of code 106 ends before its N= item, at 4.90
    // codes above 299 become 299 and the values of U= and Ur= are cut to 28 characters, and at
    // 3.60 and 3.50 the texts of codes 99 and 98 lose their trailing items.
    struct {
        char const* what;
        BINVERSIONINFO const* peer;
        std::int64_t code;
        // With 1 the items are divided by the byte 1E and not by a slash. In that case "B=1/U=..."
        // is one single item, so the name inside it is left at 30 characters.
        std::int64_t options;
        std::string text;
        // A code above 299 is expected as 299, while 299 itself and negative codes stay as they
        // are.
        std::int64_t expectedCode;
        std::string expectedText;
    } const cases[] = {
        {"7.20.10 unchanged", &VERSION_7_21, 106, 0, "A=1/N=cat/X=2", 106, "A=1/N=cat/X=2"},
        {"7.20.9 category action", &kVersion7_20_9, 106, 0, "A=1/N=cat/X=2", 106, "A=1"},
        {"7.20.9 other action", &kVersion7_20_9, 104, 0, "A=1/N=cat/X=2", 104, "A=1/N=cat/X=2"},
        {"4.90 code capped", &kVersion4_90, 300, 0, "A=1", 299, "A=1"},
        {"4.90 code 299", &kVersion4_90, 299, 0, "A=1", 299, "A=1"},
        {"4.90 negative code", &kVersion4_90, -5, 0, "A=1", -5, "A=1"},
        {"4.90 user name cut", &kVersion4_90, 1, 0, "U=" + a26 + "0123/S=x", 1,
         "U=" + a26 + "01/S=x"},
        {"4.90 28 characters kept", &kVersion4_90, 1, 0, "S=x/U=" + a26 + "01", 1,
         "S=x/U=" + a26 + "01"},
        {"4.90 29 characters", &kVersion4_90, 1, 0, "S=x/U=" + a26 + "012/T=1", 1,
         "S=x/U=" + a26 + "01/T=1"},
        {"4.90 last item", &kVersion4_90, 1, 0, "S=x/U=" + forty, 1,
         "S=x/U=" + forty.substr(0, 28)},
        {"4.90 record separator", &kVersion4_90, 1, 1,
         "U=" + std::string(30, 'a') + "\x1E" + "B=1/U=" + std::string(30, 'b'), 1,
         "U=" + std::string(28, 'a') + "\x1E" + "B=1/U=" + std::string(30, 'b')},
        {"4.90 U= and Ur= apart", &kVersion4_90, 1, 0,
         "Ur=" + std::string(30, 'r') + "/U=" + std::string(30, 'u'), 1,
         "Ur=" + std::string(28, 'r') + "/U=" + std::string(28, 'u')},
        {"3.60 retrieval", &kVersion3_60, 99, 0, "F=a/I=b/N=c", 99, "F=a/I=b"},
        {"3.50 retrieval", &VERSION_3_50, 99, 0, "F=a/I=b/N=c", 99, "F=a"},
        {"3.50 write open", &VERSION_3_50, 98, 0, "F=a/I=b", 98, "F=a"},
        {"3.60 write open", &kVersion3_60, 98, 0, "F=a/I=b", 98, "F=a/I=b"},
    };
    for (auto const& c : cases) {
        LogSumOutputNG record;
        record.SetNumber("TsMsgCode", c.code);
        record.SetNumber("iOptions", c.options);
        record.SetText("TsMsgData", c.text.c_str());
        // The bytes are of no interest here. The call runs the measuring pass, in which the record
        // changes its own fields.
        Written(record, c.peer);
        EXPECT_EQ(record.GetNumber("TsMsgCode"), c.expectedCode) << c.what;
        EXPECT_EQ(record.GetText("TsMsgData"), c.expectedText) << c.what;
        // Writing a second time must change nothing more: a capped code and a shortened text
        // already have the form the peer takes.
        Written(record, c.peer);
        EXPECT_EQ(record.GetText("TsMsgData"), c.expectedText) << c.what << " (again)";
    }
    // The writing pass alone never changes a value.
    LogSumOutputNG record;
    // A code that the measuring pass would lower to 299 for so old a peer.
    record.SetNumber("TsMsgCode", 300);
    record.SetText("TsMsgData", "F=a/I=b");
    char buffer[8] = {};
    // A buffer that is not null marks the writing pass. A change at this point would come after
    // the length was measured, and the bytes might no longer match it.
    record.PrepareForSerialize(&VERSION_3_10, buffer);
    EXPECT_EQ(record.GetNumber("TsMsgCode"), 300);
    EXPECT_EQ(record.GetText("TsMsgData"), "F=a/I=b");
}

// Calls the shortening directly, to reach the cases a whole record does not: text without the tag,
// several tagged items, a small output and empty text.
TEST_F(QZVOutputRecordsTest, ShortenTagValuesKeepsTheOutputBounded) {
    struct {
        char const* text;
        char const* separator;
        // A tag counts only at the start of an item, so "XU=" is not taken for "U=" and its long
        // value stays whole.
        char const* tag;
        // The size of the output with its closing zero byte. In 5 bytes "A=1/U=2" becomes "A=1/",
        // four characters and the zero.
        std::size_t outSize;
        std::string expected;
    } const cases[] = {
        {"no item here", "/", "U=", 100, "no item here"},
        {"U=abcdefghijklmnopqrstuvwxyz0123", "/", "U=", 100, "U=abcdefghijklmnopqrstuvwxyz01"},
        {"X=1/U=abcdefghijklmnopqrstuvwxyz0123/U=b/Y=2", "/", "U=", 100,
         "X=1/U=abcdefghijklmnopqrstuvwxyz01/U=b/Y=2"},
        {"XU=abcdefghijklmnopqrstuvwxyz0123", "/", "U=", 100, "XU=abcdefghijklmnopqrstuvwxyz0123"},
        {"A=1/U=2", "/", "U=", 5, "A=1/"},
        {"", "/", "U=", 4, ""},
    };
    for (auto const& c : cases) {
        char out[100];
        // Filled with a visible letter, so that a missing zero byte would show as trailing x
        // characters.
        std::memset(out, 'x', sizeof out);
        // The result is 0 in each of these cases, even when the text had to be cut to the output,
        // so it does not tell the caller about a cut.
        EXPECT_EQ(LogSumOutputNG::ShortenTagValues(c.text, c.separator, c.tag, out, c.outSize), 0);
        EXPECT_EQ(std::string(out), c.expected) << c.text;
    }
}

}  // namespace
