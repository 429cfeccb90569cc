// Layouts of the answer record types 10 to 17, one per (type, version slot).
// The larger records (12, 13, 16, 17) are built per slot by one builder each,
// so that every older layout is the newest one with its fields narrowed,
// defaulted or left out.
#include "Owbglbl/VQRecordLayout.h"
#include "OwbglblWire/VQAnswerLayoutKinds.h"
#include "OwbglblWire/VQAnswerRecordLayouts.h"
#include "OwbglblWire/VQConverterRoutines.h"

#include "Owbglbl/VQTransportRecords.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>

namespace {
using Byte = unsigned char;
using namespace vq_layout;

// A layout's steps assembled by a builder: a fixed capacity and a count.
struct StepList {
    std::array<VQ_STEP, 128> steps{};
    std::size_t count = 0;
    constexpr void Add(VQ_STEP step) { steps[count++] = step; }
    constexpr std::span<const VQ_STEP> Span() const { return {steps.data(), count}; }
};

constexpr std::uint64_t kAllBits = ~std::uint64_t{0};  // a host value of -1

// ---- 10 NUMBERED_DATED_TEXT -----------------------------------------------
// The one type of this group without a record class: its fields have no names.
constexpr std::uint64_t NUMBERED_DATED_TEXT = 10;
constexpr VQ_STEP kNumberedText1_50[] = {VQ_Field(LONG), VQ_Field(TIME_T), VQ_Field(CHAR, 29),
                                         VQ_Field(LONG)};
constexpr VQ_STEP kNumberedText1_41[] = {VQ_Field(LONGBE), VQ_Field(LONGBE), VQ_Field(CHAR, 29),
                                         VQ_Field(LONGBE)};
constexpr VQ_LAYOUT kNumberedTextLayout1_50{kNumberedText1_50};
constexpr VQ_LAYOUT kNumberedTextLayout1_41{kNumberedText1_41};

// ---- 14 PicturesListOutputNG ----------------------------------------------
constexpr VQ_STEP kPicture1_50[] = {VQ_Field(CHAR, 29), VQ_Field(TIME_T)};
constexpr VQ_STEP kPicture1_41[] = {VQ_Field(CHAR, 29), VQ_Field(LONGBE)};
constexpr VQ_LAYOUT kPictureLayout1_50{kPicture1_50};
constexpr VQ_LAYOUT kPictureLayout1_41{kPicture1_41};

// ---- 12 FilesListOutputNG -------------------------------------------------
// Host offsets in the one host record of the type (the 5.00 fields at their
// host alignment): 2552 bytes.
constexpr std::size_t kFileRecordSize = 2552;
constexpr std::size_t kFileLockedByAt = 688;
constexpr std::size_t kFileRetrieveLockAt = 836;
// The longest FileName (and type 13 FolderName) a 1.41 to 1.60 peer takes:
// its wire field is 129 bytes.
constexpr std::size_t kOldPeerNameMax = 128;
constexpr std::size_t kWideNameWidth = 171;

constexpr StepList FileListSteps(std::uint64_t slot) {
    StepList s;
    const bool at141 = slot == k1_41;
    const VQ_TYPEVER& text = slot >= k4_60 ? VARCHAR : CHAR;
    const VQ_TYPEVER& number = at141 ? LONGBE : LONG;
    const VQ_TYPEVER& date = at141 ? LONGBE : TIME_T;
    const VQ_TYPEVER& shortNumber = at141 ? SHORTBE : SHORT;
    // A user name: 129 bytes from 5.00 on, else 29 on the wire with the
    // rest of the 129-byte host text zero.
    auto user = [&] {
        if (slot >= k5_00) {
            s.Add(VQ_Field(VARCHAR, 129));
        } else {
            s.Add(VQ_NulAt(VQ_Field(text, 29)));
            s.Add(VQ_HostOnly(100));
        }
    };
    // 1 FileName: 129 wire bytes up to 1.60, the rest of the host text zero.
    if (slot <= k1_60) {
        s.Add(VQ_Field(CHAR, 129));
        s.Add(VQ_HostOnly(kWideNameWidth - 129));
    } else {
        s.Add(VQ_Field(text, kWideNameWidth));
    }
    s.Add(VQ_Field(number));                    // 2 Dir
    s.Add(VQ_Field(text, 29));                  // 3 FileTableName
    s.Add(VQ_Field(date));                      // 4 CreationDate
    user();                                     // 5 CreatedBy
    s.Add(VQ_Field(date));                      // 6 DeletionDate
    user();                                     // 7 DeletedBy
    s.Add(VQ_Field(date));                      // 8 LastUsedDate
    user();                                     // 9 LastUsedBy
    s.Add(VQ_Field(at141 ? LONGBE : INT64));    // 10 FileSize
    s.Add(VQ_Field(number));                    // 11 History
    s.Add(VQ_Field(date));                      // 12 Expdt
    s.Add(VQ_Field(shortNumber));               // 13 FileWasAccessed
    s.Add(VQ_Field(at141 ? SHORTBE : USHORT));  // 14 OwnerFlags
    s.Add(VQ_Field(date));                      // 15 LockDate
    user();                                     // 16 LockedBy
    s.Add(VQ_Field(shortNumber));               // 17 ObjectType
    s.Add(VQ_Field(number));                    // 18 FileNumber
    if (at141) {
        s.Add(VQ_WireOnly(24));
        s.Add(VQ_HostOnly(4, 4));  // 19 bDraft 0
        s.Add(VQ_HostOnly(4, 4));  // 20 bRetrieveLock: from LockedBy (hook)
    } else {
        s.Add(VQ_Field(BOOL));  // 19 bDraft
        s.Add(VQ_Field(BOOL));  // 20 bRetrieveLock
    }
    if (slot >= k1_60) {
        s.Add(VQ_Field(TIME_T));  // 21 FileCreationDate
        user();                   // 22 FileCreatedBy
    } else {
        s.Add(VQ_HostOnly(8, 8));
        s.Add(VQ_HostOnly(129));
    }
    s.Add(slot >= k2_00 ? VQ_Field(LONG) : VQ_HostOnly(8, 8, 0x1F0));  // 23 CIFSFileAttributes
    if (slot >= k2_50) {
        user();                 // 24 AgentLockedBy
        s.Add(VQ_Field(LONG));  // 25 Options
    } else {
        s.Add(VQ_HostOnly(129));
        s.Add(VQ_HostOnly(8, 8));
    }
    for (int lock = 0; lock < 8; ++lock) {  // 26 to 41: SMBLocks and their options
        if (slot >= k3_00) {
            s.Add(VQ_Field(text, 29));
            s.Add(VQ_Field(INT));
        } else {
            s.Add(VQ_HostOnly(29));
            s.Add(VQ_HostOnly(4, 4));
        }
    }
    for (int id = 0; id < 2; ++id)  // 42, 43 the locking user's and agent's ids
        s.Add(slot >= k3_51 ? VQ_Field(INT64) : VQ_HostOnly(8, 8, kAllBits));
    s.Add(slot >= k4_00 ? VQ_Field(INT) : VQ_HostOnly(4, 4, 1));  // 44 iNeedConfirmStatus
    s.Add(slot >= k5_00 ? VQ_Field(INT64) : VQ_HostOnly(8, 8));   // 45 i64ObjectVersionId
    if (slot < k5_00) {
        // 46 to 81, the file-details block: zero on reading, passed over on
        // writing (it starts 8-aligned, behind the 64-bit version id).
        s.Add(VQ_HostOnly(VQ_FILE_DETAILS_BLOCK_SIZE, 8));
        return s;
    }
    s.Add(VQ_Field(TIME_T));  // 46 LastRetrieveDate
    s.Add(VQ_Field(INT64));
    s.Add(VQ_Field(VARCHAR, 129));
    s.Add(VQ_Field(INT));
    s.Add(VQ_Field(INT));  // 50 iCreatedByUserTypeID
    s.Add(VQ_Field(INT));
    for (int i = 0; i < 3; ++i) {  // 52 to 57: by a human, and the user type
        s.Add(VQ_Field(BOOL));
        s.Add(VQ_Field(INT));
    }
    for (int i = 0; i < 6; ++i) {  // 58 to 81: date, id, name and user type
        s.Add(VQ_Field(TIME_T));
        s.Add(VQ_Field(INT64));
        s.Add(VQ_Field(VARCHAR, 129));
        s.Add(VQ_Field(INT));
    }
    return s;
}

// 1.41: bRetrieveLock tells whether the record names a locking user.
VQ_STATUS RetrieveLockFromLockedBy(const VQ_RECORD_CONTEXT& c) {
    if (c.direction != VQ_DIRECTION::NetToHost || c.source == nullptr || c.destination == nullptr)
        return VQ_OK;
    Byte* host = c.destination + c.destinationStart;
    const std::int32_t locked = host[kFileLockedByAt] != 0 ? 1 : 0;
    std::memcpy(host + kFileRetrieveLockAt, &locked, sizeof locked);
    return VQ_OK;
}

constexpr StepList kFiles1_41 = FileListSteps(k1_41);
constexpr StepList kFiles1_50 = FileListSteps(k1_50);
constexpr StepList kFiles1_60 = FileListSteps(k1_60);
constexpr StepList kFiles2_00 = FileListSteps(k2_00);
constexpr StepList kFiles2_50 = FileListSteps(k2_50);
constexpr StepList kFiles3_00 = FileListSteps(k3_00);
constexpr StepList kFiles3_51 = FileListSteps(k3_51);
constexpr StepList kFiles4_00 = FileListSteps(k4_00);
constexpr StepList kFiles4_60 = FileListSteps(k4_60);
constexpr StepList kFiles5_00 = FileListSteps(k5_00);
constexpr VQ_LAYOUT kFilesLayout1_41{kFiles1_41.Span(), 8, 8, &RetrieveLockFromLockedBy};
constexpr VQ_LAYOUT kFilesLayout1_50{kFiles1_50.Span()};
constexpr VQ_LAYOUT kFilesLayout1_60{kFiles1_60.Span()};
constexpr VQ_LAYOUT kFilesLayout2_00{kFiles2_00.Span()};
constexpr VQ_LAYOUT kFilesLayout2_50{kFiles2_50.Span()};
constexpr VQ_LAYOUT kFilesLayout3_00{kFiles3_00.Span()};
constexpr VQ_LAYOUT kFilesLayout3_51{kFiles3_51.Span()};
constexpr VQ_LAYOUT kFilesLayout4_00{kFiles4_00.Span()};
constexpr VQ_LAYOUT kFilesLayout4_60{kFiles4_60.Span()};
constexpr VQ_LAYOUT kFilesLayout5_00{kFiles5_00.Span()};

// A name field of the host record longer than an old peer's wire field.
bool NameTooLongForOldPeer(const Byte* name) {
    return ::strnlen(reinterpret_cast<const char*>(name), kWideNameWidth) > kOldPeerNameMax;
}

// Writing to a 1.41 to 1.60 peer: a record whose name at `NameAt` (or
// `OtherNameAt`, when not 0) does not fit is left out; nothing reaches the
// wire and the host position moves past exactly one host record.
template <const VQ_LAYOUT& Layout, std::size_t RecordSize, std::size_t NameAt,
          std::size_t OtherNameAt>
VQ_STATUS HtonLeavingOutLongNames(const void* source, std::size_t length, void* destination,
                                  std::size_t* sourcePos, std::size_t* destinationPos,
                                  std::int64_t limit) {
    if (source != nullptr && sourcePos != nullptr && destinationPos != nullptr) {
        const std::size_t start = VQ_AlignUp(*sourcePos, 8);
        if (!VQ_SourceFits(start, RecordSize, VQ_LimitOf(limit)))
            return VQ_PAST_LIMIT;
        const Byte* host = static_cast<const Byte*>(source) + start;
        if (NameTooLongForOldPeer(host + NameAt) ||
            (OtherNameAt != 0 && NameTooLongForOldPeer(host + OtherNameAt))) {
            *sourcePos = start + RecordSize;
            return VQ_OK;
        }
    }
    return VQ_ConvertRecord(Layout, VQ_DIRECTION::HostToNet, source, length, destination, sourcePos,
                            destinationPos, limit);
}

template <const VQ_LAYOUT& Layout, std::size_t RecordSize, std::size_t NameAt,
          std::size_t OtherNameAt = 0>
constexpr VQ_TYPEVER OldPeerDescriptor(std::uint64_t slot, std::uint64_t typeId) {
    return VQ_TYPEVER{slot, typeId, &VQ_RecordNtoh<Layout>,
                      &HtonLeavingOutLongNames<Layout, RecordSize, NameAt, OtherNameAt>};
}

}  // namespace

constexpr VQ_TYPEVER VQ_TYPEVER0_FILES_LIST_OUTPUT =
    OldPeerDescriptor<kFilesLayout1_41, kFileRecordSize, 0>(k1_41, 12);
constexpr VQ_TYPEVER VQ_TYPEVER1_FILES_LIST_OUTPUT =
    OldPeerDescriptor<kFilesLayout1_50, kFileRecordSize, 0>(k1_50, 12);
constexpr VQ_TYPEVER VQ_TYPEVER2_FILES_LIST_OUTPUT =
    OldPeerDescriptor<kFilesLayout1_60, kFileRecordSize, 0>(k1_60, 12);
constexpr VQ_TYPEVER VQ_TYPEVER3_FILES_LIST_OUTPUT =
    VQ_RecordDescriptor<kFilesLayout2_00>(k2_00, 12);
constexpr VQ_TYPEVER VQ_TYPEVER4_FILES_LIST_OUTPUT =
    VQ_RecordDescriptor<kFilesLayout2_50>(k2_50, 12);
constexpr VQ_TYPEVER VQ_TYPEVER5_FILES_LIST_OUTPUT =
    VQ_RecordDescriptor<kFilesLayout3_00>(k3_00, 12);
constexpr VQ_TYPEVER VQ_TYPEVER9_FILES_LIST_OUTPUT =
    VQ_RecordDescriptor<kFilesLayout3_51>(k3_51, 12);
constexpr VQ_TYPEVER VQ_TYPEVER10_FILES_LIST_OUTPUT =
    VQ_RecordDescriptor<kFilesLayout4_00>(k4_00, 12);
constexpr VQ_TYPEVER VQ_TYPEVER12_FILES_LIST_OUTPUT =
    VQ_RecordDescriptor<kFilesLayout4_60>(k4_60, 12);
constexpr VQ_TYPEVER VQ_TYPEVER13_FILES_LIST_OUTPUT =
    VQ_RecordDescriptor<kFilesLayout5_00>(k5_00, 12);

namespace {

// ---- 13 FindFilesListOutputNG ---------------------------------------------
// The file record of the same slot, then the Safe and folder.
constexpr std::size_t kFoundFileRecordSize = 2792;
constexpr std::size_t kFoundFileFolderNameAt = 2581;

constexpr StepList FoundFileSteps(std::uint64_t slot, const VQ_TYPEVER& fileRecord) {
    StepList s;
    const VQ_TYPEVER& text = slot >= k4_60 ? VARCHAR : CHAR;
    s.Add(VQ_Field(fileRecord));
    s.Add(VQ_Field(text, 29));  // SafeName
    if (slot <= k1_60) {
        s.Add(VQ_Field(CHAR, 129));
        s.Add(VQ_HostOnly(kWideNameWidth - 129));
    } else {
        s.Add(VQ_Field(text, kWideNameWidth));  // FolderName
    }
    if (slot >= k3_51) {
        s.Add(VQ_Field(INT64));     // i64SafeObjectId
        s.Add(VQ_Field(text, 29));  // FolderFileTableName
    } else {
        s.Add(VQ_HostOnly(8, 8, kAllBits));
        s.Add(VQ_HostOnly(29));
    }
    return s;
}

constexpr StepList kFound1_41 = FoundFileSteps(k1_41, VQ_TYPEVER0_FILES_LIST_OUTPUT);
constexpr StepList kFound1_50 = FoundFileSteps(k1_50, VQ_TYPEVER1_FILES_LIST_OUTPUT);
constexpr StepList kFound1_60 = FoundFileSteps(k1_60, VQ_TYPEVER2_FILES_LIST_OUTPUT);
constexpr StepList kFound2_00 = FoundFileSteps(k2_00, VQ_TYPEVER3_FILES_LIST_OUTPUT);
constexpr StepList kFound2_50 = FoundFileSteps(k2_50, VQ_TYPEVER4_FILES_LIST_OUTPUT);
constexpr StepList kFound3_00 = FoundFileSteps(k3_00, VQ_TYPEVER5_FILES_LIST_OUTPUT);
constexpr StepList kFound3_51 = FoundFileSteps(k3_51, VQ_TYPEVER9_FILES_LIST_OUTPUT);
constexpr StepList kFound4_00 = FoundFileSteps(k4_00, VQ_TYPEVER10_FILES_LIST_OUTPUT);
constexpr StepList kFound4_60 = FoundFileSteps(k4_60, VQ_TYPEVER12_FILES_LIST_OUTPUT);
constexpr StepList kFound5_00 = FoundFileSteps(k5_00, VQ_TYPEVER13_FILES_LIST_OUTPUT);
constexpr VQ_LAYOUT kFoundLayout1_41{kFound1_41.Span()};
constexpr VQ_LAYOUT kFoundLayout1_50{kFound1_50.Span()};
constexpr VQ_LAYOUT kFoundLayout1_60{kFound1_60.Span()};
constexpr VQ_LAYOUT kFoundLayout2_00{kFound2_00.Span()};
constexpr VQ_LAYOUT kFoundLayout2_50{kFound2_50.Span()};
constexpr VQ_LAYOUT kFoundLayout3_00{kFound3_00.Span()};
constexpr VQ_LAYOUT kFoundLayout3_51{kFound3_51.Span()};
constexpr VQ_LAYOUT kFoundLayout4_00{kFound4_00.Span()};
constexpr VQ_LAYOUT kFoundLayout4_60{kFound4_60.Span()};
constexpr VQ_LAYOUT kFoundLayout5_00{kFound5_00.Span()};

// ---- 16 SafeDetailsOutputNG -----------------------------------------------
constexpr std::size_t kSafeLogRetPdAt = 112;
constexpr std::size_t kSafeOptionsAt = 328;
constexpr std::size_t kSafeObjectsRetPdAt = 472;

constexpr StepList SafeDetailsSteps(std::uint64_t slot) {
    StepList s;
    const bool at141 = slot == k1_41;
    const VQ_TYPEVER& text = slot >= k5_00 ? VARCHAR : CHAR;
    const VQ_TYPEVER& number = at141 ? LONGBE : LONG;
    const VQ_TYPEVER& shortNumber = at141 ? SHORTBE : SHORT;
    s.Add(VQ_Field(text, 101));  // 1 SafeDesc
    s.Add(VQ_Field(number));     // 2 SafeDelay
    s.Add(VQ_Field(number));     // 3 SafeLogRetPd
    s.Add(VQ_Field(number));     // 4 SafeKeyType
    if (slot <= k1_60) {         // 5 SafeKeyFile
        s.Add(VQ_Field(CHAR, 129));
        s.Add(VQ_HostOnly(kWideNameWidth - 129));
    } else {
        s.Add(VQ_Field(text, kWideNameWidth));
    }
    s.Add(VQ_Field(shortNumber));  // 6 Flags
    s.Add(VQ_Field(number));       // 7 MaxSafeSize
    for (int i = 0; i < 5; ++i)    // 8 to 12 the hours and version counts
        s.Add(VQ_Field(CHAR, 1));
    s.Add(VQ_Field(shortNumber));  // 13 WSSecurityLevel
    s.Add(VQ_Field(shortNumber));  // 14 ReAuthenticateDuringOpen
    if (slot >= k5_00) {           // 15 Options
        s.Add(VQ_Field(ULONG));
    } else {
        // 2 bytes in the low part of the 8-byte host field; the rest zero
        // (sign-extended at 1.41 by the hook).
        s.Add(VQ_HostOnly(0, 8));
        s.Add(VQ_Field(at141 ? SHORTBE : USHORT));
        s.Add(VQ_HostOnly(6));
    }
    s.Add(VQ_Field(at141 ? SHORTBE : USHORT));  // 16 DefaultDisplayAccessFlagsMask
    if (at141) {
        s.Add(VQ_HostOnly(129));             // 17 i18nQuotaOwner
        s.Add(VQ_HostOnly(8, 8));            // 18 SafeObjectsRetPd (hook)
        s.Add(VQ_HostOnly(8, 8, kAllBits));  // 19 CurrSafeSize -1
    } else {
        if (slot >= k5_00) {
            s.Add(VQ_Field(VARCHAR, 129));  // 17 i18nQuotaOwner
        } else {
            s.Add(VQ_NulAt(VQ_Field(CHAR, 29)));
            s.Add(VQ_HostOnly(100));
        }
        s.Add(VQ_Field(LONG));  // 18 SafeObjectsRetPd
        // 19 CurrSafeSize: 4 bytes up to 2.50 (capped from 1.60 on).
        s.Add(slot >= k3_10   ? VQ_Field(INT64)
              : slot >= k1_60 ? VQ_Field(SAFE_SIZE_32)
                              : VQ_Field(LONG));
    }
    s.Add(slot >= k1_60 ? VQ_Field(text, 261) : VQ_HostOnly(261));        // 20 i18nSafePath
    s.Add(slot >= k2_00 ? VQ_Field(LONG) : VQ_HostOnly(8, 8, kAllBits));  // 21
    if (slot >= k2_50) {
        s.Add(VQ_Field(text, 129));  // 22 i18nLocation
    } else {
        s.Add(VQ_HostOnly(2, 1, '\\'));  // a backslash and its terminator
        s.Add(VQ_HostKeep(127));
    }
    s.Add(slot >= k3_50 ? VQ_Field(LONG) : VQ_HostOnly(8, 8));  // 23 lRequestRetentionPeriod
    if (slot >= k5_50) {
        s.Add(VQ_Field(INT64));         // 24 i64MaxFileSize
        s.Add(VQ_Field(VARCHAR, 256));  // 25 i18nAllowedFileTypes
    } else {
        s.Add(VQ_HostOnly(8, 8));
        s.Add(VQ_HostOnly(256));
    }
    return s;
}

// 1.41: SafeObjectsRetPd is the SafeLogRetPd read, and Options widens with
// its sign (the sign bit of the unswapped low part is in its second byte).
VQ_STATUS SafeDetailsOf141(const VQ_RECORD_CONTEXT& c) {
    if (c.direction != VQ_DIRECTION::NetToHost || c.source == nullptr || c.destination == nullptr)
        return VQ_OK;
    Byte* host = c.destination + c.destinationStart;
    std::memcpy(host + kSafeObjectsRetPdAt, host + kSafeLogRetPdAt, 8);
    std::memset(host + kSafeOptionsAt + 2, (host[kSafeOptionsAt + 1] & 0x80) != 0 ? 0xFF : 0, 6);
    return VQ_OK;
}

constexpr StepList kSafe1_41 = SafeDetailsSteps(k1_41);
constexpr StepList kSafe1_50 = SafeDetailsSteps(k1_50);
constexpr StepList kSafe1_60 = SafeDetailsSteps(k1_60);
constexpr StepList kSafe2_00 = SafeDetailsSteps(k2_00);
constexpr StepList kSafe2_50 = SafeDetailsSteps(k2_50);
constexpr StepList kSafe3_10 = SafeDetailsSteps(k3_10);
constexpr StepList kSafe3_50 = SafeDetailsSteps(k3_50);
constexpr StepList kSafe5_00 = SafeDetailsSteps(k5_00);
constexpr StepList kSafe5_50 = SafeDetailsSteps(k5_50);
constexpr VQ_LAYOUT kSafeLayout1_41{kSafe1_41.Span(), 8, 8, &SafeDetailsOf141};
constexpr VQ_LAYOUT kSafeLayout1_50{kSafe1_50.Span()};
constexpr VQ_LAYOUT kSafeLayout1_60{kSafe1_60.Span()};
constexpr VQ_LAYOUT kSafeLayout2_00{kSafe2_00.Span()};
constexpr VQ_LAYOUT kSafeLayout2_50{kSafe2_50.Span()};
constexpr VQ_LAYOUT kSafeLayout3_10{kSafe3_10.Span()};
constexpr VQ_LAYOUT kSafeLayout3_50{kSafe3_50.Span()};
constexpr VQ_LAYOUT kSafeLayout5_00{kSafe5_00.Span()};
constexpr VQ_LAYOUT kSafeLayout5_50{kSafe5_50.Span()};

// ---- 17 UserDetailsOutputNG -----------------------------------------------
// Position 14 is always the 1.41 personal-details record. Peers before 1.60
// take no user details: both converters refuse.
constexpr StepList UserDetailsSteps(std::uint64_t slot) {
    StepList s;
    const VQ_TYPEVER& text = slot >= k5_00 ? VARCHAR : slot >= k4_00 ? SZSTRING : CHAR;
    auto narrowUser = [&] {
        s.Add(VQ_NulAt(VQ_Field(text, 29)));
        s.Add(VQ_HostOnly(100));
    };
    for (int i = 0; i < 6; ++i)  // 1 to 6 retention and the admin and auth flags
        s.Add(VQ_Field(LONG));
    s.Add(VQ_Field(text, 129));                     // 7 Location
    s.Add(VQ_Field(text, 32));                      // 8 KeyFileName
    s.Add(VQ_Field(CHAR, 1));                       // 9 FromHour
    s.Add(VQ_Field(CHAR, 1));                       // 10 ToHour
    s.Add(VQ_Field(TIME_T));                        // 11 Expdt
    s.Add(VQ_Field(SHORT));                         // 12 AuthType
    s.Add(VQ_Field(LONG));                          // 13 Options
    s.Add(VQ_Field(VQ_TYPEVER0_PERSONAL_DETAILS));  // 14
    s.Add(VQ_Field(text, 512));                     // 15 CertificateDN
    if (slot >= k2_50) {                            // 16 mdCertFingerprint
        s.Add(VQ_Field(BINARY, 64));
    } else {
        s.Add(VQ_Field(BINARY, 20));
        s.Add(VQ_HostOnly(44));
    }
    s.Add(VQ_Field(LONG));  // 17 nQuota
    s.Add(VQ_Field(LONG));  // 18 nUsedQuota
    if (slot >= k5_00)      // 19 UserName
        s.Add(VQ_Field(VARCHAR, 129));
    else
        narrowUser();
    if (slot >= k4_00) {
        s.Add(VQ_Field(INT));         // 20 iTemplateQueryOrder
        s.Add(VQ_Field(text, 1025));  // 21 LDAPFullDN
        s.Add(VQ_Field(text, 257));   // 22 LDAPDirName
        s.Add(VQ_Field(INT));         // 23 iTemplateOptions
        s.Add(VQ_Field(INT64));       // 24 i64CreatorObjectId
        if (slot >= k5_00)            // 25 i18nCreatorName
            s.Add(VQ_Field(VARCHAR, 129));
        else
            narrowUser();
    } else {
        if (slot >= k3_50)
            s.Add(VQ_WireOnly(512));
        s.Add(VQ_HostOnly(4, 4));
        s.Add(VQ_HostOnly(1025));
        s.Add(VQ_HostOnly(257));
        s.Add(VQ_HostOnly(4, 4));
        s.Add(VQ_HostOnly(8, 8, kAllBits));
        s.Add(VQ_HostOnly(129));
    }
    if (slot >= k4_50) {
        s.Add(VQ_Field(TIME_T));  // 26 PrevLogonDate
        s.Add(VQ_Field(TIME_T));  // 27 LastLogonDate
    } else {
        s.Add(VQ_HostOnly(8, 8));
        s.Add(VQ_HostOnly(8, 8));
    }
    if (slot >= k5_00) {
        s.Add(VQ_Field(INT));            // 28 iUserTypeId
        s.Add(VQ_Field(VARCHAR, 1024));  // 29 i18nNonAllowedClients
        if (slot >= k5_50) {             // 30 i18nApplicationMetadata
            s.Add(VQ_Field(VARCHAR, 4000));
        } else {
            s.Add(VQ_NulAt(VQ_Field(VARCHAR, 1025)));
            s.Add(VQ_HostOnly(4000 - 1025));
        }
    } else {
        s.Add(VQ_HostOnly(4, 4, kAllBits));
        s.Add(VQ_HostOnly(1024));
        s.Add(VQ_HostOnly(4000));
    }
    return s;
}

constexpr StepList kUser1_60 = UserDetailsSteps(k1_60);
constexpr StepList kUser2_50 = UserDetailsSteps(k2_50);
constexpr StepList kUser3_50 = UserDetailsSteps(k3_50);
constexpr StepList kUser4_00 = UserDetailsSteps(k4_00);
constexpr StepList kUser4_50 = UserDetailsSteps(k4_50);
constexpr StepList kUser5_00 = UserDetailsSteps(k5_00);
constexpr StepList kUser5_50 = UserDetailsSteps(k5_50);
constexpr VQ_LAYOUT kUserLayout1_60{kUser1_60.Span()};
constexpr VQ_LAYOUT kUserLayout2_50{kUser2_50.Span()};
constexpr VQ_LAYOUT kUserLayout3_50{kUser3_50.Span()};
constexpr VQ_LAYOUT kUserLayout4_00{kUser4_00.Span()};
constexpr VQ_LAYOUT kUserLayout4_50{kUser4_50.Span()};
constexpr VQ_LAYOUT kUserLayout5_00{kUser5_00.Span()};
constexpr VQ_LAYOUT kUserLayout5_50{kUser5_50.Span()};

constexpr VQ_TYPEVER Refused(std::uint64_t slot, std::uint64_t typeId) {
    return VQ_TYPEVER{slot, typeId, &VQ_RefuseConversion, &VQ_RefuseConversion};
}

template <const VQ_LAYOUT& Layout>
constexpr VQ_TYPEVER Descriptor(std::uint64_t slot, std::uint64_t typeId) {
    return VQ_RecordDescriptor<Layout>(slot, typeId);
}

constexpr VQ_TYPEVER kDescriptors[] = {
    Descriptor<kNumberedTextLayout1_41>(k1_41, NUMBERED_DATED_TEXT),
    Descriptor<kNumberedTextLayout1_50>(k1_50, NUMBERED_DATED_TEXT),
    OldPeerDescriptor<kFoundLayout1_41, kFoundFileRecordSize, 0, kFoundFileFolderNameAt>(k1_41, 13),
    OldPeerDescriptor<kFoundLayout1_50, kFoundFileRecordSize, 0, kFoundFileFolderNameAt>(k1_50, 13),
    OldPeerDescriptor<kFoundLayout1_60, kFoundFileRecordSize, 0, kFoundFileFolderNameAt>(k1_60, 13),
    Descriptor<kFoundLayout2_00>(k2_00, 13),
    Descriptor<kFoundLayout2_50>(k2_50, 13),
    Descriptor<kFoundLayout3_00>(k3_00, 13),
    Descriptor<kFoundLayout3_51>(k3_51, 13),
    Descriptor<kFoundLayout4_00>(k4_00, 13),
    Descriptor<kFoundLayout4_60>(k4_60, 13),
    Descriptor<kFoundLayout5_00>(k5_00, 13),
    Descriptor<kPictureLayout1_41>(k1_41, 14),
    Descriptor<kPictureLayout1_50>(k1_50, 14),
    Descriptor<kSafeLayout1_41>(k1_41, 16),
    Descriptor<kSafeLayout1_50>(k1_50, 16),
    Descriptor<kSafeLayout1_60>(k1_60, 16),
    Descriptor<kSafeLayout2_00>(k2_00, 16),
    Descriptor<kSafeLayout2_50>(k2_50, 16),
    Descriptor<kSafeLayout3_10>(k3_10, 16),
    Descriptor<kSafeLayout3_50>(k3_50, 16),
    Descriptor<kSafeLayout5_00>(k5_00, 16),
    Descriptor<kSafeLayout5_50>(k5_50, 16),
    Refused(k1_41, 17),
    Refused(k1_50, 17),
    Descriptor<kUserLayout1_60>(k1_60, 17),
    Descriptor<kUserLayout2_50>(k2_50, 17),
    Descriptor<kUserLayout3_50>(k3_50, 17),
    Descriptor<kUserLayout4_00>(k4_00, 17),
    Descriptor<kUserLayout4_50>(k4_50, 17),
    Descriptor<kUserLayout5_00>(k5_00, 17),
    Descriptor<kUserLayout5_50>(k5_50, 17),
};

// The exported file-list descriptors take their cells themselves, so that
// the lookup hands out the objects the found-file layouts nest.
constexpr const VQ_TYPEVER* kFileListDescriptors[] = {
    &VQ_TYPEVER0_FILES_LIST_OUTPUT,  &VQ_TYPEVER1_FILES_LIST_OUTPUT,
    &VQ_TYPEVER2_FILES_LIST_OUTPUT,  &VQ_TYPEVER3_FILES_LIST_OUTPUT,
    &VQ_TYPEVER4_FILES_LIST_OUTPUT,  &VQ_TYPEVER5_FILES_LIST_OUTPUT,
    &VQ_TYPEVER9_FILES_LIST_OUTPUT,  &VQ_TYPEVER10_FILES_LIST_OUTPUT,
    &VQ_TYPEVER12_FILES_LIST_OUTPUT, &VQ_TYPEVER13_FILES_LIST_OUTPUT,
};

constexpr auto kCells = [] {
    std::array<VQ_TYPEVER_CELL, std::size(kDescriptors) + std::size(kFileListDescriptors)> cells{};
    std::size_t n = 0;
    for (const VQ_TYPEVER& d : kDescriptors)
        cells[n++] = VQ_TYPEVER_CELL{d.typeId, d.versionSlot, &d};
    for (const VQ_TYPEVER* d : kFileListDescriptors)
        cells[n++] = VQ_TYPEVER_CELL{d->typeId, d->versionSlot, d};
    return cells;
}();
}  // namespace

std::span<const VQ_TYPEVER_CELL> VQ_AnswerLayouts10To17() {
    return kCells;
}
