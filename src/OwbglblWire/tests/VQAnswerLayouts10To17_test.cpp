// The file-list, found-file, Safe-details and user-details layouts against
// wire images and sizes written out by hand: the older layouts' defaulted
// host fields, narrowed texts, reserved bytes, capped sizes and the records
// an old peer does not take.
#include "OwbglblWire/VQAnswerRecordLayouts.h"

#include "Owbglbl/tests/WireBytes.h"
#include "OwbglblWire/tests/HostRecordBytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {
using namespace wire;
using namespace host_record;

// Host offsets and sizes of the host records (the newest fields at their
// host alignment: 8-byte numbers aligned 8, ints and BOOLs 4, shorts 2).
namespace file {
constexpr std::size_t kSize = 2552, FileName = 0, Dir = 176, FileTableName = 184, CreatedBy = 224,
                      FileSize = 648, LockedBy = 688, FileNumber = 824, bDraft = 832,
                      bRetrieveLock = 836, CIFS = 984, LockedByUserId = 1424,
                      LockedByAgentId = 1432, NeedConfirm = 1440, ObjectVersionId = 1448,
                      LastDetailsId = 2408;  // i64ComponentLastRetrievedByID
}
namespace found {
constexpr std::size_t kSize = 2792, SafeName = 2552, FolderName = 2581, SafeObjectId = 2752,
                      FolderFileTableName = 2760;
}
namespace safe {
constexpr std::size_t kSize = 1168, SafeDesc = 0, SafeLogRetPd = 112, Options = 328,
                      SafeObjectsRetPd = 472, CurrSafeSize = 480, ConfirmSupervisors = 752,
                      Location = 760, MaxFileSize = 904, AllowedFileTypes = 912;
}
namespace user {
constexpr std::size_t kSize = 15432, Location = 48, UserName = 8816, CreatorObjectId = 10240,
                      UserTypeId = 10400, ApplicationMetadata = 11428;
}

class AnswerLayouts10To17 : public LayoutsFixture {};

TEST_F(AnswerLayouts10To17, WireSizesOfTheFixedLayouts) {
    struct Case {
        std::uint64_t type;
        int major, minor;
        std::size_t hostSize, wireSize;
    };
    const Case cases[] = {
        {12, 1, 41, file::kSize, 340},
        {12, 1, 50, file::kSize, 324},
        {12, 1, 60, file::kSize, 357},
        {12, 2, 0, file::kSize, 403},
        {12, 2, 50, file::kSize, 436},
        {12, 3, 0, file::kSize, 700},
        {12, 3, 51, file::kSize, 716},
        {12, 4, 0, file::kSize, 720},
        {16, 1, 41, safe::kSize, 261},
        {16, 1, 50, safe::kSize, 298},
        {16, 1, 60, safe::kSize, 559},
        {16, 2, 0, safe::kSize, 605},
        {16, 2, 50, safe::kSize, 734},
        {16, 3, 10, safe::kSize, 738},
        {16, 3, 50, safe::kSize, 742},
        {13, 3, 0, found::kSize, 700 + 29 + 171},
        {13, 1, 41, found::kSize, 340 + 29 + 129},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " at " << c.major << "." << c.minor);
        const Host host(c.hostSize, 0);
        const Bytes out = ToWire(At(c.type, c.major, c.minor), host.data());
        EXPECT_EQ(c.wireSize, out.size());
        // A size pass over the wire image moves as far as reading it.
        std::size_t wireSize = 0, hostSize = 0;
        EXPECT_EQ(VQ_OK, VQ_TypeVerNtohSize(At(c.type, c.major, c.minor), out.data(), 0, &wireSize,
                                            &hostSize, static_cast<std::int64_t>(out.size())));
        EXPECT_EQ(c.wireSize, wireSize);
        EXPECT_EQ(c.hostSize, hostSize);
    }
}

TEST_F(AnswerLayouts10To17, FileEntryOf141DerivesWhatItLacks) {
    // FileName, Dir, FileTableName, three dates and users, FileSize,
    // History, Expdt, two shorts, LockDate: 281 bytes; then LockedBy "x",
    // ObjectType, FileNumber and 24 reserved bytes.
    const Bytes wire = Cat({Text("doc"), Fill(0, 126), Fill(0, 152), Text("x"), Fill(0, 28),
                            Hex("0000 07000000"), Fill(0xAB, 24)});
    ASSERT_EQ(340u, wire.size());
    const Host host = Read(At(12, 1, 41), wire, file::kSize);
    EXPECT_EQ("doc", TextAt(host, file::FileName));
    EXPECT_EQ("x", TextAt(host, file::LockedBy));
    EXPECT_TRUE(AllBytes(host, file::LockedBy + 1, file::LockedBy + 129, 0));
    EXPECT_EQ(7, Get<std::int64_t>(host, file::FileNumber)) << "host order at 1.41";
    EXPECT_EQ(1, Get<std::int32_t>(host, file::bRetrieveLock));
    EXPECT_EQ(0, Get<std::int32_t>(host, file::bDraft));
    EXPECT_EQ(0x1F0, Get<std::int64_t>(host, file::CIFS));
    EXPECT_EQ(-1, Get<std::int64_t>(host, file::LockedByUserId));
    EXPECT_EQ(-1, Get<std::int64_t>(host, file::LockedByAgentId));
    EXPECT_EQ(1, Get<std::int32_t>(host, file::NeedConfirm));
    EXPECT_TRUE(AllBytes(host, file::ObjectVersionId, file::kSize, 0));

    // Without a locking user the lock flag is 0; written back, the reserved
    // bytes go as zeros.
    Bytes unlocked = wire;
    unlocked[281] = 0;
    const Host other = Read(At(12, 1, 41), unlocked, file::kSize);
    EXPECT_EQ(0, Get<std::int32_t>(other, file::bRetrieveLock));
    const Bytes back = ToWire(At(12, 1, 41), host.data());
    EXPECT_EQ(Fill(0, 24), Bytes(back.end() - 24, back.end()));
    EXPECT_EQ(Bytes(wire.begin(), wire.end() - 24), Bytes(back.begin(), back.end() - 24));
}

TEST_F(AnswerLayouts10To17, OldPeersDoNotGetFilesWithLongNames) {
    const VQ_TYPEVER* d = At(12, 1, 60);
    for (std::size_t length : {128u, 129u}) {
        SCOPED_TRACE(length);
        Host records(2 * file::kSize, 0);
        PutText(records, file::FileName, std::string(length, 'n'));
        PutText(records, file::kSize + file::FileName, "next");
        Bytes out(2 * 400, 0xEE);
        std::size_t hostPos = 0, wirePos = 0;
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(VQ_OK, d->hton(records.data(), 0, out.data(), &hostPos, &wirePos,
                                     static_cast<std::int64_t>(records.size())));
        EXPECT_EQ(2 * file::kSize, hostPos);
        const std::size_t first = length == 128 ? 357 : 0;
        EXPECT_EQ(first + 357, wirePos);
        if (length == 128) {
            EXPECT_EQ(Cat({Fill('n', 128), Hex("00")}), Bytes(out.begin(), out.begin() + 129));
        }
        EXPECT_EQ(Cat({Text("next"), Fill(0, 125)}),
                  Bytes(out.begin() + first, out.begin() + first + 129));
    }
    // From 2.00 on the whole 171-byte name travels.
    Host one(file::kSize, 0);
    PutText(one, file::FileName, std::string(170, 'n'));
    EXPECT_EQ(403u, ToWire(At(12, 2, 0), one.data()).size());
}

TEST_F(AnswerLayouts10To17, UserNamesNarrowedTo29BytesBelow500) {
    Host host(file::kSize, 0);
    PutText(host, file::FileName, "f");
    PutText(host, file::CreatedBy, std::string(40, 'c'));
    const Bytes out = ToWire(At(12, 4, 60), host.data());
    // FileName "f", Dir, an empty FileTableName, CreationDate, CreatedBy.
    EXPECT_EQ(Cat({Text("f"), Hex("00 00000000 00 00000000"), Fill('c', 28), Hex("00")}),
              Bytes(out.begin(), out.begin() + 40));
    const Host back = Read(At(12, 4, 60), out, file::kSize);
    EXPECT_EQ(std::string(28, 'c'), TextAt(back, file::CreatedBy));
    EXPECT_TRUE(AllBytes(back, file::CreatedBy + 28, file::CreatedBy + 129, 0));
    EXPECT_EQ(0, Get<std::int64_t>(back, file::ObjectVersionId)) << "host only below 5.00";
}

TEST_F(AnswerLayouts10To17, FoundFilesCarryTheFileEntryOfTheirSlot) {
    Host host(found::kSize, 0);
    PutText(host, file::FileName, "f");
    PutText(host, found::SafeName, "Vault");
    PutText(host, found::FolderName, "Root");
    Put<std::int64_t>(host, found::SafeObjectId, 42);
    PutText(host, found::FolderFileTableName, "T");
    Host fileOnly(host.begin(), host.begin() + file::kSize);
    const Bytes at500 = ToWire(At(13, 5, 0), host.data());
    EXPECT_EQ(Cat({ToWire(At(12, 5, 0), fileOnly.data()), Text("Vault"), Hex("00"), Text("Root"),
                   Hex("00 000000000000002A"), Text("T"), Hex("00")}),
              at500);
    const Host round = Read(At(13, 5, 0), at500, found::kSize, 0);
    EXPECT_EQ(host.size(), FirstDifference(host, round));

    // 3.00: the 3.00 file entry, SafeName and FolderName; the Safe's id is -1.
    const Bytes at300 = ToWire(At(13, 3, 0), host.data());
    ASSERT_EQ(900u, at300.size());
    EXPECT_EQ(ToWire(At(12, 3, 0), fileOnly.data()), Bytes(at300.begin(), at300.begin() + 700));
    const Host old = Read(At(13, 3, 0), at300, found::kSize);
    EXPECT_EQ(-1, Get<std::int64_t>(old, found::SafeObjectId));
    EXPECT_EQ("Root", TextAt(old, found::FolderName));
    EXPECT_TRUE(AllBytes(old, found::FolderFileTableName, found::FolderFileTableName + 29, 0));

    // 1.60: a folder name of 129 characters leaves the whole entry out.
    PutText(host, found::FolderName, std::string(129, 'd'));
    Bytes out(600, 0xEE);
    std::size_t hostPos = 0, wirePos = 0;
    ASSERT_EQ(VQ_OK,
              At(13, 1, 60)->hton(host.data(), 0, out.data(), &hostPos, &wirePos, VQ_NO_LIMIT));
    EXPECT_EQ(found::kSize, hostPos);
    EXPECT_EQ(0u, wirePos);
}

TEST_F(AnswerLayouts10To17, SafeSizeIsCappedFor160To250) {
    Host host(safe::kSize, 0);
    PutText(host, safe::SafeDesc, "d");
    PutText(host, safe::SafeDesc + 488, "p");  // i18nSafePath
    struct Case {
        std::int64_t size;
        const char* wire;
        std::int64_t readBack;
    };
    const Case cases[] = {
        {5000000000, "7FFFFFFF", 2147483647},
        {2147483647, "7FFFFFFF", 2147483647},
        {-1, "FFFFFFFF", 4294967295},
        {12, "0000000C", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Put<std::int64_t>(host, safe::CurrSafeSize, c.size);
        const Bytes out = ToWire(At(16, 2, 50), host.data());
        ASSERT_EQ(734u, out.size());
        EXPECT_EQ(Cat({Hex(c.wire), Text("p")}), Bytes(out.begin() + 336, out.begin() + 341))
            << "the safe path follows at once";
        const Host back = Read(At(16, 2, 50), out, safe::kSize);
        EXPECT_EQ(c.readBack, Get<std::int64_t>(back, safe::CurrSafeSize));
    }
    // From 3.10 on the size travels in 8 bytes.
    Put<std::int64_t>(host, safe::CurrSafeSize, 5000000000);
    const Host wide = Read(At(16, 3, 10), ToWire(At(16, 3, 10), host.data()), safe::kSize);
    EXPECT_EQ(5000000000, Get<std::int64_t>(wide, safe::CurrSafeSize));
}

TEST_F(AnswerLayouts10To17, SafeDetailsOf141And500) {
    // SafeDesc, SafeDelay, SafeLogRetPd 30 (host order at 1.41), SafeKeyType,
    // SafeKeyFile, Flags, MaxSafeSize, five bytes, two shorts, Options -2,
    // DefaultDisplayAccessFlagsMask.
    const Bytes wire =
        Cat({Text("desc"), Fill(0, 97), Hex("00000000 1E000000 00000000"), Fill(0, 129),
             Hex("0000 00000000"), Fill(0, 5), Hex("0000 0000"), Hex("FEFF 0300")});
    ASSERT_EQ(261u, wire.size());
    const Host host = Read(At(16, 1, 41), wire, safe::kSize);
    EXPECT_EQ(30, Get<std::int64_t>(host, safe::SafeLogRetPd));
    EXPECT_EQ(30, Get<std::int64_t>(host, safe::SafeObjectsRetPd));
    EXPECT_EQ(-2, Get<std::int64_t>(host, safe::Options)) << "sign-extended";
    EXPECT_EQ(-1, Get<std::int64_t>(host, safe::CurrSafeSize));
    EXPECT_EQ(-1, Get<std::int64_t>(host, safe::ConfirmSupervisors));
    EXPECT_EQ(Hex("5C 00"),
              Bytes(host.begin() + safe::Location, host.begin() + safe::Location + 2));
    EXPECT_EQ(0x77, host[safe::Location + 2]) << "the rest of the location is kept";
    EXPECT_EQ(wire, ToWire(At(16, 1, 41), host.data()));

    // 5.00 lacks the two newest fields; each is empty at its 5.50 place.
    Host full(safe::kSize, 0);
    PutText(full, safe::SafeDesc, "d");
    Put<std::int64_t>(full, safe::MaxFileSize, 99);
    PutText(full, safe::AllowedFileTypes, "txt");
    Put<std::uint64_t>(full, safe::Options, 0x10001);
    const Host at500 = Read(At(16, 5, 0), ToWire(At(16, 5, 0), full.data()), safe::kSize);
    EXPECT_EQ(0, Get<std::int64_t>(at500, safe::MaxFileSize));
    EXPECT_TRUE(AllBytes(at500, safe::AllowedFileTypes, safe::AllowedFileTypes + 256, 0));
    EXPECT_EQ(0x10001u, Get<std::uint64_t>(at500, safe::Options));
    // Below 5.00 Options travels in two bytes and comes back zero-extended.
    const Host at350 = Read(At(16, 3, 50), ToWire(At(16, 3, 50), full.data()), safe::kSize);
    EXPECT_EQ(1u, Get<std::uint64_t>(at350, safe::Options));
    const Host at550 = Read(At(16, 5, 50), ToWire(At(16, 5, 50), full.data()), safe::kSize, 0);
    EXPECT_EQ(full.size(), FirstDifference(full, at550));
}

TEST_F(AnswerLayouts10To17, UserDetailsByVersion) {
    for (int minor : {41, 50}) {
        SCOPED_TRACE(minor);
        const VQ_TYPEVER* d = At(17, 1, minor);
        Host host(user::kSize, 0);
        Bytes out(16);
        std::size_t hostPos = 8, wirePos = 3;
        EXPECT_EQ(VQ_REFUSED, d->hton(host.data(), 0, out.data(), &hostPos, &wirePos, VQ_NO_LIMIT));
        EXPECT_EQ(VQ_REFUSED, d->ntoh(out.data(), 0, host.data(), &wirePos, &hostPos, 16));
        EXPECT_EQ(8u, hostPos);
        EXPECT_EQ(3u, wirePos);
    }
    Host host(user::kSize, 0);
    PutText(host, user::Location, "\\Users");
    PutText(host, user::UserName, std::string(40, 'u'));
    Put<std::int64_t>(host, user::CreatorObjectId, 5);
    Put<std::int32_t>(host, user::UserTypeId, 3);
    PutText(host, user::ApplicationMetadata, std::string(1500, 'm'));
    EXPECT_EQ(host.size(),
              FirstDifference(
                  host, Read(At(17, 5, 50), ToWire(At(17, 5, 50), host.data()), user::kSize, 0)));

    // 5.00: at most 1024 characters of the metadata.
    const Host at500 = Read(At(17, 5, 0), ToWire(At(17, 5, 0), host.data()), user::kSize);
    EXPECT_EQ(std::string(1024, 'm'), TextAt(at500, user::ApplicationMetadata));
    EXPECT_TRUE(AllBytes(at500, user::ApplicationMetadata + 1024, user::kSize - 4, 0));
    // 4.60 is served by 4.50: user names cut to 28 characters, no user type.
    const Host at460 = Read(At(17, 4, 60), ToWire(At(17, 4, 60), host.data()), user::kSize);
    EXPECT_EQ(std::string(28, 'u'), TextAt(at460, user::UserName));
    EXPECT_TRUE(AllBytes(at460, user::UserName + 28, user::UserName + 129, 0));
    EXPECT_EQ(-1, Get<std::int32_t>(at460, user::UserTypeId));
    EXPECT_EQ(5, Get<std::int64_t>(at460, user::CreatorObjectId));
    // 3.50: 512 reserved wire bytes behind the user name; no creator id.
    const Bytes at350wire = ToWire(At(17, 3, 50), host.data());
    EXPECT_EQ(Fill(0, 512), Bytes(at350wire.end() - 512, at350wire.end()));
    const Host at350 = Read(At(17, 3, 50), at350wire, user::kSize);
    EXPECT_EQ(-1, Get<std::int64_t>(at350, user::CreatorObjectId));
    EXPECT_EQ(at350wire.size() - 512, ToWire(At(17, 2, 50), host.data()).size());
    EXPECT_EQ(at350wire.size() - 512 - 44, ToWire(At(17, 1, 60), host.data()).size())
        << "a 20-byte fingerprint at 1.60";
}

TEST_F(AnswerLayouts10To17, NewestLayoutsRoundTrip) {
    Host files(file::kSize, 0);
    PutText(files, file::FileName, "name");
    Put<std::int64_t>(files, file::FileSize, 1LL << 40);
    PutText(files, file::FileTableName, "tbl");
    Put<std::int64_t>(files, file::ObjectVersionId, 9);
    Put<std::int64_t>(files, file::LastDetailsId, -7);
    EXPECT_EQ(files.size(),
              FirstDifference(
                  files, Read(At(12, 9, 80), ToWire(At(12, 9, 80), files.data()), file::kSize, 0)));
    EXPECT_EQ(At(12, 5, 0), &VQ_TYPEVER13_FILES_LIST_OUTPUT);
    EXPECT_EQ(At(12, 1, 41), &VQ_TYPEVER0_FILES_LIST_OUTPUT);
    EXPECT_EQ(At(12, 4, 50), &VQ_TYPEVER10_FILES_LIST_OUTPUT) << "4.00 serves 4.50";
}

}  // namespace
