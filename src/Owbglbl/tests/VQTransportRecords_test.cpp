#include "Owbglbl/VQTransportRecords.h"

#include "Owbglbl/tests/WireBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
using namespace wire;

const BINVERSIONINFO kV141 = V(1, 41), kV150 = V(1, 50), kV160 = V(1, 60), kV200 = V(2, 0),
                     kV250 = V(2, 50), kV310 = V(3, 10), kV350 = V(3, 50), kV500 = V(5, 0),
                     kV980 = V(9, 80);

PROCESS_HEADER Header(std::int64_t total, std::int64_t session, std::int64_t operation,
                      std::int64_t blocks, const char* user = "alice") {
    PROCESS_HEADER h{};
    h.TotalLength = total;
    h.SessionWord = session;
    h.Operation = operation;
    std::strcpy(h.UserName, user);
    h.BlockCount = blocks;
    return h;
}

// The first request of a logon: session marker -1, then the message in the
// 1.41 layouts (the client holds no Vault version yet), all in clear.
TEST(VQTransportRecordsGolden, ClearLogonRequest) {
    unsigned char data[26] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::memcpy(data + 16, "0=Logon\xFD", 8);  // then the text's NUL and one more zero
    Db_remcell_process_block block{};
    block.SessionWord = -1;
    block.DataLength = 8 + 17;
    block.Data = reinterpret_cast<char*>(data);
    const std::int64_t total = sizeof(PROCESS_HEADER) + block.DataLength + 65;
    const PROCESS_HEADER header = Header(total, -1, VQ_OPERATION_REQUEST, 1);
    const std::int64_t marker = -1;

    const VQ_TYPEVER* blockKind = nullptr;
    ASSERT_EQ(VQ_OK, VQ_GetTypeVerDescriptorEx(VQ_OPERATION_REQUEST, nullptr, &blockKind));
    const Bytes message =
        Cat({ToWire(&VQ_TYPEVER0_LONGBE, &marker),
             ToWire(Lookup(VQ_TYPE_PROCESS_HEADER, nullptr), &header),
             ToWire(blockKind, &block, static_cast<std::size_t>(block.DataLength) + 65)});

    const Bytes expected = Cat({
        Hex("FF FF FF FF"),                                      // session marker
        Hex("9D 00 00 00"),                                      // 157 = 274 - 75 - 42
        Hex("FF FF FF FF"),                                      // SessionWord -1
        Hex("3D 01 00 00"),                                      // 317
        Text("alice"), Fill(0, 88),                              // SZSTRING 93
        Hex("00 00 00 00"),                                      // TransferWord
        Hex("FF FF FF FF 00 00 00 00 00 00 00 00 00 00"),        // block: SessionWord, activator
        Hex("19 00 00 00 CE CE CE CE"),                          // DataLength 25, marker bytes
        Hex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"),  // ticket
        Hex("30 3D 4C 6F 67 6F 6E FD 00 00"),                    // "0=Logon" 0xFD NUL 0
    });
    EXPECT_EQ(expected, message);
    EXPECT_EQ(4u + 109 + 22 + 26, message.size());
    EXPECT_EQ(157u, message.size() - 4) << "the length word is the 1.41 message size";

    // Read back: the 1.41 defaults, the whole length, the head only.
    PROCESS_HEADER back;
    std::memset(&back, 0x5A, sizeof back);
    const Bytes headerWire(message.begin() + 4, message.begin() + 113);
    EXPECT_EQ(184u, FromWire(Lookup(VQ_TYPE_PROCESS_HEADER, nullptr), headerWire, &back));
    EXPECT_EQ(total, back.TotalLength);
    EXPECT_EQ(-1, back.SessionWord);
    EXPECT_STREQ("alice", back.UserName);
    EXPECT_EQ(std::string(36, '\0'), std::string(back.UserName + 93, 36));
    EXPECT_EQ(0, back.TrailerLength);
    EXPECT_EQ(1, back.BlockCount);

    Db_remcell_process_block head;
    std::memset(&head, 0x5A, sizeof head);
    const Bytes headWire(message.begin() + 113, message.begin() + 135);
    EXPECT_EQ(64u, FromWire(blockKind, headWire, &head));
    EXPECT_EQ(25, head.DataLength);
    EXPECT_EQ(nullptr, head.Data);
    EXPECT_EQ(0, head.ProcessType);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(0, head.ConditionData[i]);
}

TEST(VQTransportRecordsGolden, Header500) {
    const PROCESS_HEADER h = Header(400, 7, VQ_OPERATION_REQUEST, 2);
    const Bytes expected = Cat({
        Hex("F1 00 00 00"),  // 241 = 400 - 75 - 2 x 42
        Hex("07 00 00 00 3D 01 00 00"),
        Text("alice"),
        Fill(0, 124),
        Hex("00 00 00 00 00 00 00 00 02 00 00 00"),
    });
    EXPECT_EQ(153u, expected.size());
    EXPECT_EQ(expected, ToWire(Lookup(VQ_TYPE_PROCESS_HEADER, &kV980), &h));
}

TEST(VQTransportRecordsRules, LengthWordPerLayout) {
    struct {
        const BINVERSIONINFO* peer;
        std::int64_t operation, blocks, total;
        std::size_t wireSize;
        std::uint32_t word;
        std::int64_t blocksBack;
    } cases[] = {
        {&kV250, 317, 3, 1000, 117, 1000 - 201, 3},  // 42 per block
        {&kV200, 317, 3, 1000, 113, 1000 - 117, 1},  // 42 once; no count on the wire
        {&kV500, 317, 2, 400, 153, 400 - 159, 2},
        {&kV500, 304, 2, 400, 153, 400 - 75, 2},  // answers: the header only
        {&kV141, 318, 1, 184, 109, 109, 1},
        {&kV141, 316, 1, 184, 109, 109, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "total " << c.total << " op " << c.operation);
        const VQ_TYPEVER* d = Lookup(VQ_TYPE_PROCESS_HEADER, c.peer);
        PROCESS_HEADER h = Header(c.total, 3, c.operation, c.blocks);
        h.TransferWord = 0x1234;
        const Bytes bytes = ToWire(d, &h);
        ASSERT_EQ(c.wireSize, bytes.size());
        EXPECT_EQ(Bytes({static_cast<unsigned char>(c.word),
                         static_cast<unsigned char>(c.word >> 8), 0, 0}),
                  Bytes(bytes.begin(), bytes.begin() + 4));
        PROCESS_HEADER back;
        FromWire(d, bytes, &back);
        EXPECT_EQ(c.total, back.TotalLength);
        EXPECT_EQ(c.blocksBack, back.BlockCount);
        EXPECT_EQ(0x1234, back.TransferWord);
        EXPECT_EQ(c.operation, back.Operation);
    }
}

TEST(VQTransportRecordsRules, HeaderRefusals) {
    // An operation the header does not know: sized, but never converted.
    const VQ_TYPEVER* d = Lookup(VQ_TYPE_PROCESS_HEADER, &kV500);
    PROCESS_HEADER h = Header(400, 1, 305, 1);
    std::size_t used = 0, size = 0;
    EXPECT_EQ(VQ_OK, VQ_TypeVerHtonSize(d, &h, 0, &used, &size, VQ_NO_LIMIT));
    EXPECT_EQ(153u, size);
    unsigned char out[153];
    EXPECT_EQ(VQ_REFUSED, VQ_TypeVerHton(d, &h, 0, out, &used, &size));
    const Bytes wire = Cat({Hex("00 00 00 00 01 00 00 00 31 01 00 00"), Fill(0, 141)});
    PROCESS_HEADER back;
    EXPECT_EQ(VQ_OK, VQ_TypeVerNtohSize(d, wire.data(), 0, &used, &size, 153));
    EXPECT_EQ(VQ_REFUSED, VQ_TypeVerNtoh(d, wire.data(), 0, &back, &used, &size, 153));

    // 1.41: a user name without NUL in its 129 host bytes, or on the wire
    // before the header's end.
    const VQ_TYPEVER* old = Lookup(VQ_TYPE_PROCESS_HEADER, nullptr);
    h = Header(184, 1, VQ_OPERATION_ANSWER, 1);
    std::memset(h.UserName, 'x', sizeof h.UserName);
    EXPECT_EQ(VQ_REFUSED, VQ_TypeVerHtonSize(old, &h, 0, &used, &size, VQ_NO_LIMIT));
    h.UserName[128] = 0;  // 128 letters: sent as the first 92
    const Bytes bytes = ToWire(old, &h);
    EXPECT_EQ(Cat({Fill('x', 92), Hex("00")}), Bytes(bytes.begin() + 12, bytes.begin() + 105));

    Bytes noNul =
        Cat({Hex("6D 00 00 00 01 00 00 00 30 01 00 00"), Fill('x', 93), Hex("01 01 01 01")});
    EXPECT_EQ(VQ_REFUSED, VQ_TypeVerNtoh(old, noNul.data(), 0, &back, &used, &size, 109));
    noNul[108] = 0;  // a NUL in the TransferWord bytes still ends the name in time
    EXPECT_EQ(VQ_OK, VQ_TypeVerNtoh(old, noNul.data(), 0, &back, &used, &size, 109));
    EXPECT_EQ(std::string(92, 'x'), back.UserName);
}

TEST(VQTransportRecordsGolden, ProcessBlockData) {
    const VQ_TYPEVER* d = nullptr;
    ASSERT_EQ(VQ_OK, VQ_GetTypeVerDescriptorEx(VQ_OPERATION_REQUEST, &kV980, &d));
    char data[17];
    std::memcpy(data, "AB\0CDEFGHIJKLMNO", 17);
    Db_remcell_process_block b{};
    b.SessionWord = 7;
    b.ConditionData[0] = 1;
    b.ConditionData[1] = 2;
    b.ConditionData[2] = 3;
    b.ConditionData[3] = 4;
    std::memcpy(b.ConditionData + 4, "WX\0YZYZYZY", 10);
    b.ConditionData[14] = b.ConditionData[15] = 0xEE;  // not carried
    b.Data = data;
    const Bytes head = Cat({Hex("07 00 00 00"), Fill(0, 10)});
    const Bytes condition = Cat({Hex("01 02 03 04 57 58"), Fill(0, 8), Hex("CE CE CE CE")});

    // 16 data bytes: one CHAR 16, so bytes behind the first zero travel as zero.
    b.DataLength = 15;
    EXPECT_EQ(Cat({head, Hex("0F 00 00 00"), condition, Hex("41 42"), Fill(0, 14)}),
              ToWire(d, &b, 15 + 65));
    // 17 data bytes: the ticket unchanged, then CHAR 1.
    b.DataLength = 16;
    EXPECT_EQ(Cat({head, Hex("10 00 00 00"), condition, Text("AB"), Hex("00"),
                   Text("CDEFGHIJKLMNO"), Hex("00")}),
              ToWire(d, &b, 16 + 65));

    // The Length argument must match; the data must be there.
    std::size_t used = 0, size = 0;
    unsigned char out[64];
    EXPECT_EQ(VQ_BAD_BLOCK_LENGTH, VQ_TypeVerHtonSize(d, &b, 80, &used, &size, VQ_NO_LIMIT));
    EXPECT_EQ(VQ_BAD_BLOCK_LENGTH, VQ_TypeVerHton(d, &b, 80, out, &used, &size));
    EXPECT_EQ(VQ_BAD_BLOCK_LENGTH, VQ_TypeVerHtonSize(d, nullptr, 0, &used, &size, VQ_NO_LIMIT));
    EXPECT_EQ(VQ_OK, VQ_TypeVerHtonSize(d, nullptr, 100, &used, &size, VQ_NO_LIMIT));
    EXPECT_EQ(36u + 36, size);
    b.Data = nullptr;
    EXPECT_EQ(VQ_REFUSED, VQ_TypeVerHton(d, &b, 16 + 65, out, &used, &size));

    // Reading takes the 36-byte head only and clears Data.
    const Bytes wire = Cat({head, Hex("10 00 00 00"), condition, Text("data behind")});
    Db_remcell_process_block back;
    std::memset(&back, 0x5A, sizeof back);
    back.ConditionData[14] = 0x77;
    EXPECT_EQ(VQ_OK, VQ_TypeVerNtoh(d, wire.data(), 0, &back, &used, &size, wire.size()));
    EXPECT_EQ(36u, used);
    EXPECT_EQ(64u, size);
    EXPECT_EQ(16, back.DataLength);
    EXPECT_EQ(nullptr, back.Data);
    EXPECT_EQ(0, std::memcmp(back.ConditionData, "\x01\x02\x03\x04WX\0\0\0\0\0\0\0\0", 14));
    EXPECT_EQ(0x77, back.ConditionData[14]);  // not written
}

TEST(VQTransportRecordsGolden, VaultSessionInfo) {
    const Bytes wire72 = Cat({Hex("00 00 00 03 00 00 00 01 02"), Fill(0, 15),
                              Hex("09 00 50 00 00 00 00 00"),  // 9.80.0.0
                              Hex("1F 00 00 00 00"), Text("UP"), Fill(0, 33)});
    ASSERT_EQ(72u, wire72.size());
    VAULT_SESSION_INFO info;
    EXPECT_EQ(72u, FromWire(Lookup(VQ_TYPE_VAULT_SESSION_INFO, nullptr), wire72, &info));
    EXPECT_EQ(3, info.EncInfo.SymmetricAlgorithm);
    EXPECT_EQ(1, info.EncInfo.HashAlgorithm);
    EXPECT_EQ(2, info.EncInfo.CipherSuiteVersion);
    EXPECT_EQ(1, BinVersionIsEqual(&info.VaultVersion, &VERSION_9_80));
    EXPECT_STREQ("\x1F", info.Separator);
    EXPECT_STREQ("UP", info.Capabilities);
    EXPECT_EQ(wire72, ToWire(Lookup(VQ_TYPE_VAULT_SESSION_INFO, nullptr), &info));

    // 3.10: the same wire, 64 zero bytes of key material; 3.50 carries them.
    std::memset(info.KeyMaterial, 0x55, sizeof info.KeyMaterial);
    std::size_t used = 0, size = 0;
    EXPECT_EQ(VQ_OK, VQ_TypeVerNtoh(Lookup(VQ_TYPE_VAULT_SESSION_INFO, &kV310), wire72.data(), 0,
                                    &info, &used, &size, 72));
    EXPECT_EQ(72u, used);
    EXPECT_EQ(136u, size);
    EXPECT_EQ(Fill(0, 64), Bytes(info.KeyMaterial, info.KeyMaterial + 64));
    EXPECT_EQ(136u, FromWire(Lookup(VQ_TYPE_VAULT_SESSION_INFO, &kV350),
                             Cat({wire72, Fill(0xA5, 64)}), &info));
    EXPECT_EQ(Fill(0xA5, 64), Bytes(info.KeyMaterial, info.KeyMaterial + 64));
}

TEST(VQTransportRecordsGolden, KeyRecords) {
    KEY_EXCHANGE_INFO kx{};
    kx.Kind = 1;
    kx.ClientVersion = VERSION_9_80;
    kx.ClientVersion.parts[2] = kx.ClientVersion.parts[3] = 0;
    // One layout whatever the peer.
    EXPECT_EQ(Cat({Hex("00 00 00 01 09 00 50 00 00 00 00 00"), Fill(0, 8)}),
              ToWire(Lookup(VQ_TYPE_KEY_EXCHANGE_INFO, &kV980), &kx));

    KEY_AGREEMENT_CHALLENGE challenge;
    const Bytes challengeWire = Cat({Fill(0x01, 256), Fill(0x02, 10)});
    EXPECT_EQ(266u,
              FromWire(Lookup(VQ_TYPE_KEY_AGREEMENT_CHALLENGE, &kV980), challengeWire, &challenge));
    EXPECT_EQ(Fill(0x02, 10), Bytes(challenge.Salt, challenge.Salt + 10));
    KEY_AGREEMENT_RESPONSE response;
    std::memset(response.ClientValue, 0x03, 256);
    std::memset(response.Proof, 0x04, 64);
    EXPECT_EQ(Cat({Fill(0x03, 256), Fill(0x04, 64)}),
              ToWire(Lookup(VQ_TYPE_KEY_AGREEMENT_RESPONSE, &kV980), &response));

    // UNLOCK_INFO at 1.41: 16 key bytes; the other 64 host bytes not written.
    UNLOCK_INFO unlock;
    std::memset(&unlock, 0x77, sizeof unlock);
    const Bytes unlockWire = Cat({Fill(0x09, 16), Hex("31")});
    std::size_t used = 0, size = 0;
    EXPECT_EQ(VQ_OK, VQ_TypeVerNtoh(Lookup(VQ_TYPE_UNLOCK_INFO, nullptr), unlockWire.data(), 81,
                                    &unlock, &used, &size, unlockWire.size()));
    EXPECT_EQ(81u, size);
    EXPECT_EQ(Cat({Fill(0x09, 16), Fill(0x77, 64)}), Bytes(unlock.Key, unlock.Key + 80));
    EXPECT_EQ('1', unlock.Status);
}

TEST(VQTransportRecordsGolden, FileRecords) {
    const Bytes header250 = Cat({
        Hex("00 00 00 00 00 00 03 E8"),  // content length 1000
        Fill(0x11, 80), Fill(0x22, 64),
        Hex("00 00 00 00 00 00 07 D0"),  // plain length 2000
        Hex("00 00 00 04 00 00 00 00"),  // flags 0x4, zero
        Text("f.txt"), Fill(0, 256),
        Hex("00 00 00 03 00 00 00 03"),  // algorithm identifiers
    });
    ASSERT_EQ(437u, header250.size());
    FILE_HEADER fh;
    EXPECT_EQ(448u, FromWire(Lookup(VQ_TYPE_FILE_HEADER, &kV980), header250, &fh));
    EXPECT_EQ(1000, fh.ContentLength);
    EXPECT_EQ(2000, fh.PlainLength);
    EXPECT_EQ(4, fh.Flags);
    EXPECT_STREQ("f.txt", fh.FileName);
    EXPECT_EQ(3, fh.DigestAlgorithm);
    EXPECT_EQ(header250, ToWire(Lookup(VQ_TYPE_FILE_HEADER, &kV980), &fh));

    // A name that fills all 261 bytes is terminated on reading.
    Bytes longName = header250;
    std::fill(longName.begin() + 168, longName.begin() + 429, 'n');
    FromWire(Lookup(VQ_TYPE_FILE_HEADER, &kV980), longName, &fh);
    EXPECT_EQ(std::string(260, 'n'), fh.FileName);

    // 1.50: short key fields, the rest of the host fields as they were, and
    // the algorithm identifiers 3 and 1.
    const Bytes header150 =
        Cat({Hex("00 00 00 00 00 00 03 E8"), Fill(0x11, 16), Fill(0x22, 20),
             Hex("00 00 00 00 00 00 07 D0 00 00 00 04 00 00 00 00"), Text("f.txt"), Fill(0, 256)});
    ASSERT_EQ(321u, header150.size());
    std::memset(&fh, 0x77, sizeof fh);
    std::size_t used = 0, size = 0;
    ASSERT_EQ(VQ_OK, VQ_TypeVerNtoh(Lookup(VQ_TYPE_FILE_HEADER, &kV150), header150.data(), 0, &fh,
                                    &used, &size, header150.size()));
    EXPECT_EQ(Cat({Fill(0x11, 16), Fill(0x77, 64)}), Bytes(fh.KeyBlob, fh.KeyBlob + 80));
    EXPECT_EQ(Cat({Fill(0x22, 20), Fill(0x77, 44)}), Bytes(fh.KeyDigest, fh.KeyDigest + 64));
    EXPECT_EQ(3, fh.SymmetricAlgorithm);
    EXPECT_EQ(1, fh.DigestAlgorithm);

    // 1.41: LONGBE sizes, no name on the wire.
    const Bytes header141 = Cat({Hex("E8 03 00 00"), Fill(0x11, 80), Fill(0x22, 64),
                                 Hex("D0 07 00 00 04 00 00 00 00 00 00 00")});
    FromWire(Lookup(VQ_TYPE_FILE_HEADER, &kV141), header141, &fh);
    EXPECT_EQ(1000, fh.ContentLength);
    EXPECT_EQ(2000, fh.PlainLength);
    EXPECT_STREQ("", fh.FileName);

    FILE_TRAILER trailer;
    std::memset(trailer.Digest, 0x33, 64);
    std::memset(trailer.Signature, 0x44, 64);
    std::memset(trailer.Challenge, 0x55, 80);
    trailer.OffsetTableEntries = 2;
    EXPECT_EQ(Cat({Fill(0x33, 64), Fill(0x44, 64), Fill(0x55, 80), Hex("00 00 00 02")}),
              ToWire(Lookup(VQ_TYPE_FILE_TRAILER, &kV980), &trailer));
    EXPECT_EQ(Cat({Fill(0x33, 20), Fill(0x44, 20), Fill(0x55, 80), Hex("00 00 00 02")}),
              ToWire(Lookup(VQ_TYPE_FILE_TRAILER, &kV160), &trailer));
    EXPECT_EQ(208u, ToWire(Lookup(VQ_TYPE_FILE_TRAILER, &kV150), &trailer).size());

    struct {
        std::int64_t sequence;
        OFFSET_TABLE_PAIR pairs[2];
    } chunk{1, {{480, 123}, {960, 250}}};
    const VQ_TYPEVER* chunkKind = Lookup(VQ_TYPE_OFFSET_TABLE_CHUNK, &kV980);
    EXPECT_EQ(Hex("0000000000000001 00000000000001E0 000000000000007B"
                  "00000000000003C0 00000000000000FA"),
              ToWire(chunkKind, &chunk, 2));
    EXPECT_EQ(Hex("0000000000000001"), ToWire(chunkKind, &chunk, 0));
    EXPECT_EQ(VQ_OffsetTableChunkSize(2), sizeof chunk);

    COMPRESSION_HEADER ch{1000, VQ_COMPRESSION_ZLIB};
    EXPECT_EQ(Hex("E8 03 00 00 01 00"), ToWire(Lookup(VQ_TYPE_COMPRESSION_HEADER, &kV980), &ch));
    ch.Method = 0;
    EXPECT_EQ(16u, FromWire(Lookup(VQ_TYPE_COMPRESSION_HEADER, nullptr), Hex("E8 03 00 00"), &ch));
    EXPECT_EQ(1000, ch.UncompressedLength);
    EXPECT_EQ(VQ_COMPRESSION_ZLIB, ch.Method);

    BLOCK_HEADER bh{};
    EXPECT_EQ(441u, ToWire(Lookup(VQ_TYPE_BLOCK_HEADER, &kV980), &bh).size());
    EXPECT_EQ(333u, ToWire(Lookup(VQ_TYPE_BLOCK_HEADER, &kV160), &bh).size());
}

TEST(VQTransportRecordsGolden, TextRecordsAndNesting) {
    PERSONAL_DETAILS pd{};
    std::strcpy(pd.FirstName, "Ann");
    std::strcpy(pd.Notes, "n");
    const Bytes pdWire = ToWire(&VQ_TYPEVER0_PERSONAL_DETAILS, &pd);
    ASSERT_EQ(7979u, pdWire.size());
    EXPECT_EQ(Cat({Text("Ann"), Fill(0, 114)}), Bytes(pdWire.begin(), pdWire.begin() + 117));
    EXPECT_EQ('n', pdWire[7979 - 397]);

    RADIUS_RESPONSE r{};
    std::strcpy(r.Answer, "123456");
    std::strcpy(r.UserName, "bob");
    const Bytes rWire = ToWire(Lookup(VQ_TYPE_RADIUS_RESPONSE, &kV350), &r);
    EXPECT_EQ(Cat({Text("123456"), Fill(0, 250), Text("bob"), Fill(0, 97)}), rWire);

    AUTHENTICATION_TEXT t;
    std::memset(t.Text, 'a', sizeof t.Text);  // no NUL: 2559 characters and one
    const Bytes tWire = ToWire(Lookup(VQ_TYPE_AUTHENTICATION_TEXT, &kV980), &t);
    EXPECT_EQ(Cat({Fill('a', 2559), Hex("00")}), tWire);
}
}  // namespace
