#pragma once
// A small client of the test Vault for its own tests, written from the
// protocol's layouts by hand (byte pushers, not the record descriptors or
// the client transport): the clear logon with the key agreement, sealed
// request messages in the 9.80 layouts (5.00 header, 2.50 blocks), and the
// answer's header, body (compression header, run-length or zlib) and end
// blocks. It uses the cryptography library's client role of SRP and the
// client's role of the seals, as a client would.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/vqcrypto_srp.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "testvault/VaultCrypto.h"
#include "testvault/tests/RawVaultPeer.h"

namespace mini {

inline void PutLE(Bytes& out, std::uint32_t v, int n = 4) {
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void PutBE(Bytes& out, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline std::uint32_t LE(Bytes const& b, std::size_t at, int n = 4) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}
inline std::uint64_t BE(Bytes const& b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// One end block read from an answer body (9.80: Unicode texts).
struct EndBlock {
    std::int32_t length = 0, rc = 0, count = 0, size = 0, raw = 0;
    std::string error;
    Bytes records;
};

// Reads a Unicode text field (one 0 byte when empty; else the 27-byte header
// and the text in UTF-8 or UTF-16LE) at `pos`, advancing it.
inline std::string UnicodeField(Bytes const& b, std::size_t& pos) {
    if (b.at(pos) == 0) {
        ++pos;
        return "";
    }
    std::uint32_t const overall = static_cast<std::uint32_t>(BE(b, pos + 1, 4));
    std::uint32_t const encoding = static_cast<std::uint32_t>(BE(b, pos + 9, 2));
    std::uint32_t const textBytes = static_cast<std::uint32_t>(BE(b, pos + 23, 4));
    std::string text;
    for (std::uint32_t i = 0; i < textBytes; i += encoding == 3 ? 2 : 1)
        text += static_cast<char>(b.at(pos + 27 + i));  // ASCII texts in these tests
    pos += overall;
    return text;
}

inline Bytes RunLengthDecode(Bytes const& coded, std::size_t at) {
    std::uint32_t const length = LE(coded, at);
    Bytes out;
    std::size_t pos = at + 4;
    while (pos < coded.size() && out.size() < length) {
        unsigned char const h = coded[pos++];
        if ((h & 1) == 0) {
            out.insert(out.end(), coded.begin() + static_cast<long>(pos),
                       coded.begin() + static_cast<long>(pos + h / 2));
            pos += h / 2;
        } else {
            out.insert(out.end(), h >> 1, coded.at(pos++));
        }
    }
    return out;
}

class Client {
public:
    explicit Client(int port) : m_Port(port), m_Control(std::make_unique<RawPeer>(port)) {}
    ~Client() {
        DestroySymmetricSeal(&m_pSeal);
        DestroySymmetricSeal(&m_pAuthSeal);
    }

    int sealType = 2;
    int cipher = 2;
    int hash = 1;
    BINVERSIONINFO version{};
    std::string separator = "\x1F";
    int userIndex = -1;
    unsigned char ticket[16] = {};
    Bytes sessionRecord;  // the session record as it arrived (unsealed)
    Bytes lastHeader;     // the last answer header (unsealed)
    std::uint32_t dataTicket = 0;

    RawPeer& Control() { return *m_Control; }
    ISymmetricSeal* Seal() const { return m_pSeal; }
    void Reconnect() { m_Control = std::make_unique<RawPeer>(m_Port); }
    // Puts `other` in place of the control connection and hands the former
    // one back: one session on two connections at once.
    std::unique_ptr<RawPeer> SwapControl(std::unique_ptr<RawPeer> other) {
        m_Control.swap(other);
        return other;
    }

    // What a logon or unlock saw of the key agreement.
    struct Agreement {
        bool serverProofMatches = false;
    };

    // The key agreement on `data` (the Vault's challenge first); on success
    // the authentication seal is made as the client makes it.
    bool KeyAgreement(RawPeer& data, std::string const& user, std::string const& password, int hash,
                      Agreement& agreement) {
        Bytes const challenge = data.Receive(266);
        if (challenge.size() != 266)
            return false;
        vqcrypto_srp_context* srp = nullptr;
        Bytes response(320, 0);
        unsigned proofLength = 0;
        bool ok = vqcrypto_srp_create(testvault::VaultCrypto::Rng(), hash, &srp) == 0 &&
                  vqcrypto_srp_set_credentials(srp, static_cast<unsigned>(user.size()), user.data(),
                                               static_cast<int>(password.size()), password.data(),
                                               10, challenge.data() + 256) == 0 &&
                  vqcrypto_srp_client_make_public(srp, 256, response.data()) == 0 &&
                  vqcrypto_srp_client_take_public(srp, 256, challenge.data()) == 0 &&
                  vqcrypto_srp_get_proof(srp, 64, &proofLength, response.data() + 256) == 0 &&
                  data.Send(response);
        Bytes expected(64, 0);
        unsigned expectedLength = 0;
        ok = ok && vqcrypto_srp_get_server_proof(srp, 64, &expectedLength, expected.data()) == 0;
        Bytes const proof = ok ? data.Receive(expectedLength) : Bytes();
        agreement.serverProofMatches =
            ok && proof == Bytes(expected.begin(), expected.begin() + expectedLength);
        ok = ok && proof.size() == expectedLength;
        unsigned char material[256] = {};
        unsigned secretLength = 0, keySize = 0;
        ok = ok &&
             vqcrypto_srp_export_secret(srp, cipher, sealType == 1 ? 1 : 2, sizeof material,
                                        material, &secretLength) == 0 &&
             vqcrypto_sym_get_key_size_in_bytes(cipher, &keySize) == 0;
        vqcrypto_srp_destroy(&srp);
        if (!ok)
            return false;
        VQCRYPTO_STATUS code = 0;
        DestroySymmetricSeal(&m_pAuthSeal);
        m_pAuthSeal = CreateSymmetricSeal(sealType, cipher, sealType == 1 ? keySize : secretLength,
                                          material, testvault::VaultCrypto::Rng(), 1, &code);
        return m_pAuthSeal != nullptr;
    }

    struct LogonOptions {
        std::string newPassword;  // sent in a password change record when not empty
        Agreement agreement;
        bool stopAfterSessionRecord = false;
    };

    // The whole clear logon of `user` with `password` (method 1), through
    // the final answer; false when a step failed. The final answer's end
    // blocks go to `answer`.
    bool Logon(std::string const& user, std::string const& password,
               std::vector<EndBlock>* answer = nullptr) {
        LogonOptions options;
        return Logon(user, password, options, answer);
    }
    bool Logon(std::string const& user, std::string const& password, LogonOptions& options,
               std::vector<EndBlock>* answer = nullptr) {
        std::string text = std::string("0=Logon\xFD") + "115=9.80.0.0\xFD" + "69=P\xFD" +
                           "116=" + (options.newPassword.empty() ? "0" : "1") + "\xFD" +
                           "100=\xFD" + "217=Y\xFD" + "218=Mini\xFD" + "219=\xFD" + "317=0\xFD" +
                           "357=0\xFD" + "22=" + user + "\xFD" + "367=30\xFD";
        if (!m_Control->Send(ClearRequest(text)))
            return false;
        Bytes const dataHeader = m_Control->Receive(109);
        if (dataHeader.size() != 109 || LE(dataHeader, 8) != 316)
            return false;
        dataTicket = LE(dataHeader, 105);
        m_Data = std::make_unique<RawPeer>(m_Port);
        Bytes ticketWord;
        PutLE(ticketWord, dataTicket | 0x80000000u);
        if (!m_Data->Send(ticketWord))
            return false;
        Bytes const info = m_Data->Receive(72);
        if (info.size() != 72)
            return false;
        hash = static_cast<int>(BE(info, 4, 4));
        cipher = static_cast<int>(BE(info, 0, 4));
        version = BINVERSIONINFO{{static_cast<std::uint16_t>(LE(info, 24, 2)),
                                  static_cast<std::uint16_t>(LE(info, 26, 2)),
                                  static_cast<std::uint16_t>(LE(info, 28, 2)),
                                  static_cast<std::uint16_t>(LE(info, 30, 2))}};
        sealType = ChooseSymmetricSealType(&version, info[8]);
        separator = std::string(1, static_cast<char>(info[32]));
        if (!KeyAgreement(*m_Data, user, password, hash, options.agreement) ||
            !options.agreement.serverProofMatches)
            return false;
        // 147 bytes from 9.80 (the cipher suite byte), 146 before.
        std::size_t const recordSize = version.parts[0] * 100 + version.parts[1] >= 980 ? 147 : 146;
        sessionRecord = ReceiveSealed(*m_Data, m_pAuthSeal, recordSize);
        if (sessionRecord.size() != recordSize)
            return false;
        if (options.stopAfterSessionRecord)
            return true;
        userIndex = static_cast<std::int16_t>(LE(sessionRecord, 0, 2));
        std::memcpy(ticket, sessionRecord.data() + 82, 16);
        VQCRYPTO_STATUS code = 0;
        DestroySymmetricSeal(&m_pSeal);
        m_pSeal = CreateSymmetricSeal(sealType, cipher, 80, sessionRecord.data() + 2,
                                      testvault::VaultCrypto::Rng(), 1, &code);
        if (m_pSeal == nullptr)
            return false;
        if (!options.newPassword.empty()) {
            // PasswordChangeLogonNG at 7.00 and newer: two fixed 157-byte texts.
            Bytes change(314, 0);
            std::copy(password.begin(), password.end(), change.begin());
            std::copy(options.newPassword.begin(), options.newPassword.end(), change.begin() + 157);
            if (!m_Data->Send(Sealed(m_pSeal, change)))
                return false;
        }
        std::vector<EndBlock> blocks;
        if (!ReadAnswer(blocks))
            return false;
        if (answer != nullptr)
            *answer = blocks;
        return !blocks.empty() && blocks[0].rc == 0;
    }

    // "UnlockServ": its 316, the key agreement on the data connection, the
    // new key (UNLOCK_INFO, 81 bytes, sealed with the authentication seal),
    // the answer under the new session seal.
    bool Unlock(std::string const& user, std::string const& password,
                std::vector<EndBlock>& answer) {
        if (!Send({"0=UnlockServ" + separator + "102=" + user + separator}))
            return false;
        Bytes const header = ReceiveSealed(*m_Control, m_pSeal, 153);
        if (header.size() != 153 || LE(header, 8) != 316)
            return false;
        if (m_Data == nullptr)
            m_Data = std::make_unique<RawPeer>(m_Port);
        Bytes ticketWord;
        PutLE(ticketWord, LE(header, 141) | 0x80000000u);
        Agreement agreement;
        if (!m_Data->Send(ticketWord) || !KeyAgreement(*m_Data, user, password, hash, agreement) ||
            !agreement.serverProofMatches)
            return false;
        Bytes const unlock = ReceiveSealed(*m_Data, m_pAuthSeal, 81);
        if (unlock.size() != 81 || unlock[80] != 0)
            return false;
        VQCRYPTO_STATUS code = 0;
        DestroySymmetricSeal(&m_pSeal);
        m_pSeal = CreateSymmetricSeal(sealType, cipher, 80, unlock.data(),
                                      testvault::VaultCrypto::Rng(), 1, &code);
        return m_pSeal != nullptr && ReadAnswer(answer);
    }

    // A sealed request message of the texts (one block each) in the 9.80
    // layouts, with the session word in front.
    Bytes Request(std::vector<std::string> const& texts) const {
        Bytes blocks;
        std::uint32_t total = 184;
        for (std::string const& text : texts) {
            std::uint32_t const dataLength = static_cast<std::uint32_t>(text.size()) + 17;
            total += dataLength + 65;
            PutLE(blocks, static_cast<std::uint32_t>(userIndex));
            PutLE(blocks, 0);
            PutLE(blocks, 0);
            PutLE(blocks, 0, 2);
            PutLE(blocks, dataLength);
            blocks.insert(blocks.end(), 14, 0);  // condition data
            blocks.insert(blocks.end(), 4, 0xCE);
            blocks.insert(blocks.end(), ticket, ticket + 16);
            blocks.insert(blocks.end(), text.begin(), text.end());
            blocks.insert(blocks.end(), 2, 0);
        }
        Bytes header;
        PutLE(header, total - 75 - 42 * static_cast<std::uint32_t>(texts.size()));
        PutLE(header, static_cast<std::uint32_t>(userIndex));
        PutLE(header, 317);
        std::string const name = "alice";
        header.insert(header.end(), name.begin(), name.end());
        header.resize(header.size() + 129 - name.size(), 0);
        PutLE(header, 0);
        PutLE(header, 0);
        PutLE(header, static_cast<std::uint32_t>(texts.size()));
        Bytes out;
        PutLE(out, static_cast<std::uint32_t>(userIndex));
        Bytes const h = Sealed(m_pSeal, header), b = Sealed(m_pSeal, blocks);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), b.begin(), b.end());
        return out;
    }
    bool Send(std::vector<std::string> const& texts) { return m_Control->Send(Request(texts)); }

    // Reads headers up to the final one (interim 318s skipped, a 316 left in
    // lastHeader and refused) and its body's end blocks.
    bool ReadAnswer(std::vector<EndBlock>& blocks) {
        for (;;) {
            lastHeader = ReceiveSealed(*m_Control, m_pSeal, 153);
            if (lastHeader.size() != 153)
                return false;
            std::uint32_t const operation = LE(lastHeader, 8);
            if (operation == 318)
                continue;
            if (operation != 304)
                return false;
            break;
        }
        return ReadBody(blocks);
    }
    bool ReadBody(std::vector<EndBlock>& blocks) {
        std::uint32_t const total = LE(lastHeader, 0) + 75;
        std::uint32_t const count = LE(lastHeader, 149);
        Bytes const body = ReceiveSealed(*m_Control, m_pSeal, total - 184);
        if (body.size() != total - 184)
            return false;
        Bytes plain;
        if (LE(body, 4, 2) == 2) {
            plain = RunLengthDecode(body, 6);
        } else {
            uLongf size = LE(body, 0);
            plain.resize(size);
            if (uncompress(plain.data(), &size, body.data() + 6, body.size() - 6) != Z_OK)
                return false;
        }
        if (plain.size() != LE(body, 0))
            return false;
        std::size_t pos = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            EndBlock block;
            block.length = static_cast<std::int32_t>(LE(plain, pos));
            block.rc = static_cast<std::int32_t>(LE(plain, pos + 12));
            pos += 16;
            if (version.parts[0] >= 6) {
                block.error = UnicodeField(plain, pos);
                UnicodeField(plain, pos);  // Msg
            } else {                       // two fixed 257-byte narrow texts
                block.error = reinterpret_cast<char const*>(plain.data() + pos);
                pos += 2 * 257;
            }
            block.count = static_cast<std::int32_t>(LE(plain, pos));
            block.size = static_cast<std::int32_t>(LE(plain, pos + 4));
            block.raw = static_cast<std::int32_t>(LE(plain, pos + 8));
            pos += 20;
            block.records = Slice(plain, pos, static_cast<std::size_t>(block.size));
            pos += static_cast<std::size_t>(block.size);
            blocks.push_back(block);
        }
        return pos == plain.size();
    }

    // A fetch: the request, the 316, the data phase (acknowledging every
    // `window` records, echoing the challenge when `echo`) and the answer.
    struct Fetched {
        Bytes header;  // FILE_HEADER, 2.50 layout (437 bytes)
        Bytes iv;
        Bytes records;  // the cipher records that arrived
        Bytes trailer;  // FILE_TRAILER, 2.50 layout (212 bytes)
        bool dataEnded = false;
        std::vector<EndBlock> answer;
    };
    bool Fetch(std::string const& text, std::size_t window, std::size_t first, Fetched& out,
               bool echo = true) {
        if (!Send({text}))
            return false;
        Bytes const header = ReceiveSealed(*m_Control, m_pSeal, 153);
        if (header.size() != 153)
            return false;
        if (mini::LE(header, 8) == 304) {  // refused at once: read its body
            lastHeader = header;
            return ReadBody(out.answer);
        }
        if (mini::LE(header, 8) != 316)
            return false;
        if (m_Data == nullptr)
            m_Data = std::make_unique<RawPeer>(m_Port);
        Bytes ticketWord;
        PutLE(ticketWord, LE(header, 141) | 0x80000000u);
        if (!m_Data->Send(ticketWord))
            return false;
        out.header = ReceiveSealed(*m_Data, m_pSeal, 437);
        if (out.header.size() != 437)
            return false;
        std::uint64_t const length = BE(out.header, 0, 8);
        std::size_t const records = (length + 479) / 480;
        if (length > 0)
            out.iv = m_Data->Receive(16);
        for (std::size_t k = first, n = 0; k < records; ++k) {
            Bytes const record = m_Data->Receive(480, 3000);
            out.records.insert(out.records.end(), record.begin(), record.end());
            if (record.size() != 480) {
                out.dataEnded = true;
                m_Data.reset();
                return ReadAnswer(out.answer);
            }
            if (++n % window == 0)
                m_Data->Send(Bytes(20, 0xAB));  // may fail when the Vault broke the window
        }
        out.trailer = ReceiveSealed(*m_Data, m_pSeal, 212);
        if (out.trailer.size() != 212)
            return false;
        if (!echo) {
            m_Data.reset();
            return true;
        }
        if (!m_Data->Send(Sealed(m_pSeal, Slice(out.trailer, 128, 80))))
            return false;
        return ReadAnswer(out.answer);
    }

    static Bytes Sealed(ISymmetricSeal* seal, Bytes const& plain) {
        Bytes out(seal->GetSealedSize(static_cast<uint32_t>(plain.size())));
        uint32_t length = 0;
        seal->Seal(static_cast<uint32_t>(plain.size()), plain.data(),
                   static_cast<uint32_t>(out.size()), &length, out.data());
        return out;
    }
    static Bytes ReceiveSealed(RawPeer& peer, ISymmetricSeal* seal, std::size_t plainLength) {
        Bytes const sealed = peer.Receive(seal->GetSealedSize(static_cast<uint32_t>(plainLength)));
        Bytes plain(plainLength + 64);
        uint32_t length = 0;
        if (seal->Unseal(static_cast<uint32_t>(sealed.size()), sealed.data(),
                         static_cast<uint32_t>(plain.size()), &length, plain.data()) != 0)
            return {};
        plain.resize(length);
        return plain;
    }
    // A clear one-block request in the 1.41 layouts (as goldens.hex shows).
    static Bytes ClearRequest(std::string const& text) {
        std::uint32_t const dataLength = static_cast<std::uint32_t>(text.size()) + 17;
        Bytes out;
        PutLE(out, 0xFFFFFFFF);
        PutLE(out, 109 + 22 + dataLength + 1);
        PutLE(out, 0xFFFFFFFF);
        PutLE(out, 317);
        out.insert(out.end(), {'a', 'l', 'i', 'c', 'e'});
        out.resize(out.size() + 88, 0);
        PutLE(out, 0);
        PutLE(out, 0xFFFFFFFF);
        out.resize(out.size() + 10, 0);
        PutLE(out, dataLength);
        out.insert(out.end(), 4, 0xCE);
        out.resize(out.size() + 16, 0);
        out.insert(out.end(), text.begin(), text.end());
        out.insert(out.end(), 2, 0);
        return out;
    }

private:
    int m_Port;
    std::unique_ptr<RawPeer> m_Control;
    std::unique_ptr<RawPeer> m_Data;
    ISymmetricSeal* m_pAuthSeal = nullptr;
    ISymmetricSeal* m_pSeal = nullptr;
};

}  // namespace mini
