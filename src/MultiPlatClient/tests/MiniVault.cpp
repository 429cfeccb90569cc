/*
 * Plays the Vault's end of a logon, an unlock and the sealed exchanges that follow, over loopback
 * sockets. PlayLogon fixes the order: control connection, clear request, 316 header, data
 * connection, key agreement, sealed session record, final answer. KeyAgreement yields a
 * short-lived authentication seal that carries the session key to the client, and the seal made
 * from that key stays in m_session. Sealed reads and answers use m_session, so PlayLogonData must
 * come before them; it also sets m_sealType, which PlayUnlockData reuses when it changes the key.
 */
#include "MiniVault.h"

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_srp.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "vqserv/VaultProtocol/QZVOutputProcessRecords.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

// Keeps the low 32 bits, so negative values travel in two's complement: -1 becomes FF FF FF FF and
// 109 becomes 6D 00 00 00.
Bytes LE32(std::int64_t value) {
    auto const v = static_cast<std::uint32_t>(value);
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}

Bytes BE32(std::int64_t value) {
    auto const v = static_cast<std::uint32_t>(value);
    return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

// Makes a field of exactly `width` bytes: a short text is padded with zeros, a long one is cut. A
// text that fills the width has no terminating 0, as with the 16-byte ticket.
Bytes Text(std::string const& text, std::size_t width) {
    Bytes out(width, 0);
    std::memcpy(out.data(), text.data(), text.size() < width ? text.size() : width);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (Bytes const& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

namespace {

// Goes through int32 so the sign survives the widening: FF FF FF FF reads as -1, not 4294967295.
// The top byte is made unsigned first because shifting a set high bit into an int's sign is not
// portable.
std::int64_t ReadLE32(unsigned char const* p) {
    return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
}

// The caller owns the returned seal; the callers here hand it straight to a unique_ptr.
ISymmetricSeal* VaultSeal(int type, Bytes const& material) {
    return MakePeerSeal(type, VQCRYPTO_SYM_AES_256, material);
}

// The wire carries no length in front of a sealed message, so the caller must know the plain
// length and the seal turns it into the number of bytes to read. A short read and a failed unseal
// both give an empty result, which callers detect by comparing sizes.
Bytes Unseal(ISymmetricSeal* seal, int fd, std::size_t plainLength) {
    std::size_t const sealed = seal->GetSealedSize(static_cast<std::uint32_t>(plainLength));
    Bytes const wire = ReadExactly(fd, sealed);
    std::vector<unsigned char> in(wire.begin(), wire.end()), out;
    if (wire.empty() || seal->UnsealBuffer(in, out) != 0)
        return {};
    return Bytes(out.begin(), out.end());
}

bool SendSealed(ISymmetricSeal* seal, int fd, Bytes const& plain) {
    std::vector<unsigned char> in(plain.begin(), plain.end()), out;
    if (seal->SealBuffer(in, out) != 0)
        return false;
    return WriteAll(fd, out.data(), out.size());
}

}  // namespace

// The first word tells the caller which kind of connection arrived: -1 opens a logon, the ticket
// with its high bit set opens a data connection. The caller owns the returned descriptor. On -1
// nothing is left open and *firstWord is unchanged.
int MiniVault::Accept(std::int32_t* firstWord, int seconds) {
    int const fd = m_listener.Accept(seconds);
    if (fd < 0)
        return -1;
    Bytes const word = ReadExactly(fd, 4);
    if (word.size() != 4) {
        ::close(fd);
        return -1;
    }
    if (firstWord != nullptr)
        *firstWord = static_cast<std::int32_t>(ReadLE32(word.data()));
    return fd;
}

// Reads the fixed 109-byte header, then a block whose size is learned from its own 22-byte head.
// `ok` is set last, so an early return leaves the fields read so far for a test to inspect, with
// `ok` false.
MiniRequest MiniVault::ReadLogonRequest(int fd) {
    MiniRequest r;
    r.sessionWord = -1;
    r.headerBytes = ReadExactly(fd, 109);
    if (r.headerBytes.size() != 109)
        return r;
    // Offsets follow Header141: length at 0, session word at 4, operation at 8, user name at 12 up
    // to its first 0 byte.
    r.totalLengthWire = ReadLE32(r.headerBytes.data());
    r.operation = ReadLE32(r.headerBytes.data() + 8);
    r.userName = reinterpret_cast<char const*>(r.headerBytes.data() + 12);
    r.blockCount = 1;
    Bytes const head = ReadExactly(fd, 22);
    if (head.size() != 22)
        return r;
    std::int64_t const dataLength = ReadLE32(head.data() + 14);
    // One byte more than the stated length is read: a length of 20 means 21 bytes, 16 of ticket
    // and 5 of text with its end.
    Bytes const data = ReadExactly(fd, static_cast<std::size_t>(dataLength + 1));
    r.blockBytes = Cat({head, data});
    r.ticket.assign(data.begin(), data.begin() + 16);
    r.text = reinterpret_cast<char const*>(data.data() + 16);
    r.ok = true;
    return r;
}

MiniRequest MiniVault::ReadSealedRequest(int fd, std::int32_t sessionWord) {
    MiniRequest r;
    r.sessionWord = sessionWord;
    // 153 is the size of Header500's layout: three words, a 129-byte name and three more words.
    // The block count is the last word, at 149.
    r.headerBytes = Unseal(m_session.get(), fd, 153);
    if (r.headerBytes.size() != 153)
        return r;
    r.totalLengthWire = ReadLE32(r.headerBytes.data());
    r.operation = ReadLE32(r.headerBytes.data() + 8);
    r.userName = reinterpret_cast<char const*>(r.headerBytes.data() + 12);
    r.blockCount = ReadLE32(r.headerBytes.data() + 149);
    // W - 109 + 14N bytes of blocks at 5.00.
    std::size_t const blocks =
        static_cast<std::size_t>(r.totalLengthWire - 109 + 14 * r.blockCount);
    // The blocks are sealed apart from the header, because their size is known only once the
    // header is open. With a wire length of 200 and one block, 200 - 109 + 14 gives 105 bytes to
    // unseal.
    r.blockBytes = Unseal(m_session.get(), fd, blocks);
    // The ticket sits at 36 to 51 and the text starts at 52, so anything shorter than 52 bytes
    // cannot be taken apart.
    if (r.blockBytes.size() != blocks || blocks < 36 + 16)
        return r;
    r.ticket.assign(r.blockBytes.begin() + 36, r.blockBytes.begin() + 52);
    r.text = reinterpret_cast<char const*>(r.blockBytes.data() + 52);
    r.ok = true;
    return r;
}

Bytes MiniVault::Header141(std::int64_t operation, std::int32_t sessionWord,
                           std::int32_t transferWord, std::string const& user) {
    // W of a header without blocks: the host 184 less 75.
    return Cat({LE32(109), LE32(sessionWord), LE32(operation), Text(user, 93), LE32(transferWord)});
}

// `wireLength` is not the size of these 153 bytes: it counts 109 for the header whatever the
// layout, plus the body. A header with no body therefore says 109.
Bytes MiniVault::Header500(std::int64_t wireLength, std::int32_t sessionWord,
                           std::int64_t operation, std::string const& user,
                           std::int32_t transferWord, std::int32_t trailer, std::int32_t blocks) {
    return Cat({LE32(wireLength), LE32(sessionWord), LE32(operation), Text(user, 129),
                LE32(transferWord), LE32(trailer), LE32(blocks)});
}

Bytes MiniVault::EndBlock980(std::int32_t rc, std::string const& error, std::int32_t records,
                             std::int32_t outputSize, std::int32_t transactionId) {
    if (error.empty()) {
        // Length, Request_id, ClientIndex, Rc (LONGBE), the empty Unicode
        // texts Error_msg and Msg (one 0 byte each), then the counts and the
        // transaction id (LONG): 38 bytes.
        return Cat({LE32(38), LE32(1), LE32(0), LE32(rc), Bytes{0, 0}, BE32(records),
                    BE32(outputSize), BE32(0), BE32(0), BE32(transactionId)});
    }
    // A text travels in the Unicode form with its header: the record class
    // writes it.
    Db_process_end_block_NG end;
    end.SetNumber("Request_id", 1);
    end.SetNumber("Rc", rc);
    end.SetText("Error_msg", error.c_str());
    end.SetNumber("Output_records_count", records);
    end.SetNumber("Output_size", outputSize);
    end.SetNumber("uiTransactionId", transactionId);
    // The first pass has no buffer and just measures. Length is part of the record, so it has to
    // be set from that size before the pass that writes the bytes.
    std::uint64_t const size = end.Serialize(&VERSION_9_80, nullptr, false);
    end.SetNumber("Length", static_cast<std::int64_t>(size));
    end.Serialize(&VERSION_9_80, nullptr, false);
    Bytes out(size);
    end.Serialize(&VERSION_9_80, reinterpret_cast<char*>(out.data()), false);
    return out;
}

// The plain length appears twice, in the compression header and again before the coded data. A
// 38-byte end block becomes 4 + 2 + 4 + 1 + 38 = 49 bytes; an empty input gives the 10 bytes
// without any run.
Bytes MiniVault::RunLengthBody(Bytes const& plain) {
    Bytes coded = LE32(static_cast<std::int64_t>(plain.size()));
    // The control byte is twice the run length, so 127 is the longest run that fits: 254. For 200
    // bytes the runs are 127 and 73, with control bytes 254 and 146.
    for (std::size_t at = 0; at < plain.size(); at += 127) {
        std::size_t const n = plain.size() - at < 127 ? plain.size() - at : 127;
        coded.push_back(static_cast<unsigned char>(2 * n));
        coded.insert(coded.end(), plain.begin() + static_cast<long>(at),
                     plain.begin() + static_cast<long>(at + n));
    }
    return Cat({LE32(static_cast<std::int64_t>(plain.size())), Bytes{0x02, 0x00}, coded});
}

bool MiniVault::SendAnswer(int fd, Bytes const& plain, std::string const& user, int blocks,
                           bool clear) {
    Bytes const body = RunLengthBody(plain);
    // For a 38-byte end block the body is 49 bytes and the header says 158.
    Bytes const header = Header500(109 + static_cast<std::int64_t>(body.size()), kUserIndex, 304,
                                   user, 0, 0, blocks);
    if (clear)
        return WriteAll(fd, header) && WriteAll(fd, body);
    // Header and body are two sealed messages, sent in this order, since the header's length tells
    // the reader how much to unseal next. m_session must already be installed.
    return SendSealed(m_session.get(), fd, header) && SendSealed(m_session.get(), fd, body);
}

// The transaction number travels in the session word's place, and the length of 109 says that no
// body follows.
bool MiniVault::SendStatus(int fd, std::string const& user, std::int32_t transaction) {
    return SendSealed(m_session.get(), fd, Header500(109, transaction, 318, user, 1, 0, 0));
}

bool MiniVault::PlayLogonData(int fd, std::string const& user, std::string const& password,
                              char cipherSuite, bool wrongProof, std::string const& capabilities,
                              BINVERSIONINFO const& version) {
    // Session information, 1.41 layout: AES-256, SHA1, the cipher suite
    // byte, the version's four parts (least significant byte first; a part
    // any version matches as 0), separator 0x1F, the capabilities.
    Bytes parts;
    for (std::uint16_t part : version.parts) {
        std::uint16_t const value = part == BINVERSION_ANY_PART ? 0 : part;
        parts.insert(parts.end(), {static_cast<unsigned char>(value & 0xFF),
                                   static_cast<unsigned char>(value >> 8)});
    }
    Bytes const info = Cat({BE32(2), BE32(1), Bytes{static_cast<unsigned char>(cipherSuite)},
                            Bytes(15, 0), parts, Text("\x1F", 5), Text(capabilities, 35)});
    // 4 + 4 + 1 + 15 + 8 + 5 + 35 = 72; a changed field width shows here before the client
    // misreads the layout.
    EXPECT_EQ(info.size(), 72u);
    if (!WriteAll(fd, info))
        return false;
    // Must be set before KeyAgreement, which reads it to choose the length of the exported secret
    // and the type of the seal.
    m_sealType = cipherSuite == 2 ? 2 : 1;
    std::unique_ptr<ISymmetricSeal> authSeal = KeyAgreement(fd, user, password, wrongProof);
    if (authSeal == nullptr)
        return false;
    // A fixed key, 0x40 to 0x8F, lets a test predict it.
    m_sessionKey.resize(80);
    for (std::size_t i = 0; i < 80; ++i)
        m_sessionKey[i] = static_cast<unsigned char>(0x40 + i);
    // The session record, 147 bytes at 9.80: User_Index (2, least
    // significant first), Session_Key 80, Ticket 16, Vault_Id 40, the two
    // time stamps (4, big-endian) and the cipher suite byte.
    Bytes const record = Cat({Bytes{static_cast<unsigned char>(kUserIndex), 0}, m_sessionKey,
                              Text("TICKET0123456789", 16), Text("TestVault", 40), BE32(1000),
                              BE32(1002), Bytes{static_cast<unsigned char>(cipherSuite)}});
    EXPECT_EQ(record.size(), 147u);
    // The session seal is ready before the record leaves, but the record itself goes under the
    // authentication seal: the client does not hold the session key until it has opened it.
    m_session.reset(VaultSeal(m_sealType, m_sessionKey));
    return SendSealed(authSeal.get(), fd, record);
}

// Runs the server side of SRP and returns a seal keyed with the shared secret, or null if the
// exchange fails or `wrongProof` is set. The client context serves just to derive the verifier
// from the password and salt; the server context never gets the password.
std::unique_ptr<ISymmetricSeal> MiniVault::KeyAgreement(int fd, std::string const& user,
                                                        std::string const& password,
                                                        bool wrongProof) {
    unsigned char const salt[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    vqcrypto_srp_context* client = nullptr;
    vqcrypto_srp_context* server = nullptr;
    vqcrypto_srp_create(GetTransportCryptoProvider(), VQCRYPTO_HASH_SHA1, &client);
    vqcrypto_srp_create(GetTransportCryptoProvider(), VQCRYPTO_HASH_SHA1, &server);
    vqcrypto_srp_set_credentials(client, static_cast<unsigned>(user.size()), user.data(),
                                 static_cast<int>(password.size()), password.data(), 10, salt);
    Bytes verifier(256);
    vqcrypto_srp_get_verifier(client, 256, verifier.data());
    vqcrypto_srp_destroy(&client);
    // The verifier comes first because the server's public value is computed from it.
    vqcrypto_srp_set_verifier(server, 256, verifier.data());
    Bytes B(256);
    vqcrypto_srp_server_make_public(server, 256, B.data());
    bool ok = WriteAll(fd, Cat({B, Bytes(salt, salt + 10)}));
    // 256 bytes of the client's public value, then a 64-byte field whose first `length` bytes are
    // its proof.
    Bytes const response = ReadExactly(fd, 320);
    ok = ok && response.size() == 320 &&
         vqcrypto_srp_server_take_public(server, 256, response.data()) == 0;
    unsigned char expected[64];
    unsigned length = 0;
    ok = ok && vqcrypto_srp_get_proof(server, 64, &length, expected) == 0;
    if (ok && std::memcmp(expected, response.data() + 256, length) != 0) {
        // A wrong client proof: no proof back, the data connection closes.
        vqcrypto_srp_destroy(&server);
        ::shutdown(fd, SHUT_RDWR);
        // The shutdown ends the conversation in both directions but leaves the descriptor open, so
        // the caller still has to close it.
        return nullptr;
    }
    unsigned char proof[64];
    ok = ok && vqcrypto_srp_get_server_proof(server, 64, &length, proof) == 0;
    // Flipping one bit keeps the length right, so the client can reject the proof only by
    // comparing it.
    if (wrongProof)
        proof[length - 1] ^= 1;
    ok = ok && WriteAll(fd, proof, length);
    int const sealType = m_sealType;
    Bytes material(256);
    unsigned secretLength = 0;
    vqcrypto_srp_export_secret(server, VQCRYPTO_SYM_AES_256, sealType, 256, material.data(),
                               &secretLength);
    // Seal type 1 takes 32 bytes of material; otherwise the exported length is kept.
    material.resize(sealType == 1 ? 32 : secretLength);
    vqcrypto_srp_destroy(&server);
    if (!ok || wrongProof)
        return nullptr;
    return std::unique_ptr<ISymmetricSeal>(VaultSeal(sealType, material));
}

// Needs an earlier PlayLogonData, which sized m_sessionKey to 80 and set m_sealType. No session
// information is sent this time.
bool MiniVault::PlayUnlockData(int fd, std::string const& user, std::string const& password) {
    std::unique_ptr<ISymmetricSeal> authSeal = KeyAgreement(fd, user, password, false);
    if (authSeal == nullptr)
        return false;
    // 0x90 to 0xDF shares no byte with the logon's key, so a client still using the old one cannot
    // go unnoticed.
    for (std::size_t i = 0; i < 80; ++i)
        m_sessionKey[i] = static_cast<unsigned char>(0x90 + i);
    Bytes const unlock = Cat({m_sessionKey, Bytes{0}});
    if (!SendSealed(authSeal.get(), fd, unlock))
        return false;
    // Replaced after the new key has gone out, so a failed send leaves the old seal in place.
    m_session.reset(VaultSeal(m_sealType, m_sessionKey));
    return true;
}

bool MiniVault::PlayLogon(std::string const& user, std::string const& password, char cipherSuite,
                          MiniRequest* request) {
    std::int32_t word = 0;
    m_control = Accept(&word);
    if (m_control < 0 || word != -1)
        return false;
    MiniRequest r = ReadLogonRequest(m_control);
    // Copied out before `ok` is checked, so a test can look at a request that was cut short.
    if (request != nullptr)
        *request = r;
    if (!r.ok || !WriteAll(m_control, Header141(316, 60, kTicket, user)))
        return false;
    int const data = Accept(&word);
    // The client must return the ticket from the 316 header with the high bit set: for ticket 5
    // that is 0x80000005, negative as an int32.
    if (data < 0 || word != static_cast<std::int32_t>(0x80000000u | kTicket))
        return false;
    bool const ok = PlayLogonData(data, user, password, cipherSuite);
    ::close(data);
    if (!ok)
        return false;
    // Sealed with the m_session that PlayLogonData has just installed. The control connection
    // stays open for later requests until CloseControl.
    return SendAnswer(m_control, EndBlock980(0, "", 0, 0, 11), user);
}

void MiniVault::CloseControl() {
    if (m_control >= 0)
        ::close(m_control);
    // Marks the connection as closed, so a second call does nothing.
    m_control = -1;
}
