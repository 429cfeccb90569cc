// GetFile: an object's details (GETFILENOFETCH "Y": one 12, no data phase)
// or its content over the data connection, in the order of the fetch:
//
//   1. Vault -> client  FILE_HEADER (97, sealed): content length L, the file
//      key encoded in the 80-byte key blob (key mode 1), plain length L,
//      flags 0x4 (480-byte records after one IV), the name, the symmetric
//      algorithm, the digest algorithm (3 from 9.70, else 1);
//   2. Vault -> client  the IV (the cipher's block size, raw) and the
//      records of 480 bytes (raw), CBC-encrypted with the file key; from
//      RESUME_FROM_RECORD k on, the IV is the last cipher block of record
//      k - 1 (the chain goes on where the broken transfer stopped);
//   3. client -> Vault  after every window (RecordsPerSend's low 16 bits
//      records, counted from the first record of this transfer) 20 bytes of
//      0xAB (raw);
//   4. Vault -> client  FILE_TRAILER (98, sealed): the digest over the
//      508-byte record images of every record (chaining value, 480 cipher
//      bytes, zeros), an 80-byte random challenge;
//   5. client -> Vault  the challenge echoed (80 bytes, sealed);
//   6. the final answer on the control connection: one 12.
//
// On an HTTP-wrapped data connection the client's "recv" must follow the
// header, and the Vault's own tag follows the echo.
//
// A password object travels as its text and a NUL, zero-padded to 500
// bytes. An object's key, IV and cipher text are made once, at its first
// fetch, so a resumed fetch continues the same chain.

#include <openssl/crypto.h>
#include <strings.h>

#include <map>
#include <mutex>
#include <utility>

#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/FileTransferRecords.h"
#include "testvault/VaultFiles.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultServices.h"
#include "testvault/VaultWire.h"

namespace testvault {

namespace {

constexpr std::int64_t kDefaultWindow = 15;

// An object's content as its fetch sends it.
struct CipherText {
    std::vector<unsigned char> blob;    // the encoded file key (80 bytes)
    std::vector<unsigned char> iv;      // block size bytes
    std::vector<unsigned char> cipher;  // whole 480-byte records
    std::size_t contentLength = 0;
    std::size_t blockSize = 0;

    std::size_t Records() const { return cipher.size() / VQ_TRANSFER_RECORD_SIZE; }
    // The chaining value before record `k`: the IV, or record k-1's last block.
    unsigned char const* ChainBefore(std::size_t k) const {
        return k == 0 ? iv.data() : cipher.data() + k * VQ_TRANSFER_RECORD_SIZE - blockSize;
    }
};

std::mutex g_CipherMutex;
std::map<std::pair<std::int64_t, std::int64_t>, CipherText> g_Ciphers;

bool MakeCipherText(SeedObject const& object, int algorithm, CipherText& out, std::string& why) {
    std::string content = ObjectContent(object);
    unsigned keySize = 0, blockSize = 0;
    if (vqcrypto_sym_get_key_size_in_bytes(algorithm, &keySize) != 0 ||
        vqcrypto_sym_get_block_size(algorithm, &blockSize) != 0) {
        why = "unknown symmetric algorithm " + std::to_string(algorithm);
        return false;
    }
    std::size_t const records =
        (content.size() + VQ_TRANSFER_RECORD_SIZE - 1) / VQ_TRANSFER_RECORD_SIZE;
    std::vector<unsigned char> plain(records * VQ_TRANSFER_RECORD_SIZE, 0);
    std::copy(content.begin(), content.end(), plain.begin());
    // A last record is filled with random bytes, as a store fills it.
    std::vector<unsigned char> key(keySize), iv(blockSize);
    if (!VaultCrypto::Random(key.data(), key.size()) ||
        !VaultCrypto::Random(iv.data(), iv.size()) ||
        !VaultCrypto::Random(plain.data() + content.size(), plain.size() - content.size())) {
        why = "random generator failed";
        return false;
    }
    vqcrypto_sym_key* fileKey = nullptr;
    vqcrypto_sym_handle* handle = nullptr;
    std::vector<unsigned char> stream(blockSize + plain.size() + blockSize);
    unsigned produced = 0;
    out.blob.assign(80, 0);
    bool const ok =
        vqcrypto_sym_create_key(algorithm, keySize, key.data(), &fileKey) == 0 &&
        vqcrypto_sym_encode(fileKey, 80, reinterpret_cast<char*>(out.blob.data())) == 0 &&
        vqcrypto_sym_create_cbc_enc_handle(fileKey, 0, iv.data(), &handle) == 0 &&
        vqcrypto_sym_enc(handle, 1, static_cast<unsigned>(plain.size()), plain.data(),
                         static_cast<unsigned>(stream.size()), &produced, stream.data()) == 0 &&
        produced == blockSize + plain.size();
    vqcrypto_sym_destroy_handle(&handle);
    vqcrypto_sym_destroy_key(&fileKey);
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(plain.data(), plain.size());
    OPENSSL_cleanse(content.data(), content.size());
    if (!ok) {
        why = "file encryption failed";
        return false;
    }
    // The stream starts with the chaining value the handle was given.
    out.iv = iv;
    out.cipher.assign(stream.begin() + blockSize, stream.begin() + blockSize + plain.size());
    out.contentLength = ObjectContent(object).size();
    out.blockSize = blockSize;
    return true;
}

// The digest over the record images of every record.
bool Digest(CipherText const& text, int algorithm, std::vector<unsigned char>& digest,
            std::string& why) {
    vqcrypto_hash_handle* hash = nullptr;
    if (vqcrypto_hash_init(algorithm, &hash) != 0) {
        why = "digest start failed";
        return false;
    }
    unsigned char image[VQ_TRANSFER_RECORD_IMAGE_SIZE];
    for (std::size_t k = 0; k < text.Records(); ++k) {
        VQ_BuildTransferRecordImage(text.ChainBefore(k), text.blockSize,
                                    text.cipher.data() + k * VQ_TRANSFER_RECORD_SIZE, image);
        if (vqcrypto_hash_update(hash, sizeof image, image) != 0) {
            vqcrypto_hash_shutdown(&hash);
            why = "digest failed";
            return false;
        }
    }
    digest.assign(VQ_TRANSFER_DIGEST_CAPACITY, 0);
    unsigned length = 0;
    if (vqcrypto_hash_final(&hash, VQ_TRANSFER_DIGEST_CAPACITY, &length, digest.data()) != 0) {
        why = "digest failed";
        return false;
    }
    digest.resize(length);
    return true;
}

bool ObjectCipher(SeedObject const& object, int algorithm, CipherText& out, std::string& why) {
    std::lock_guard<std::mutex> lock(g_CipherMutex);
    std::pair<std::int64_t, std::int64_t> const key{object.fileId, object.revision};
    auto const found = g_Ciphers.find(key);
    if (found != g_Ciphers.end()) {
        out = found->second;
        return true;
    }
    if (!MakeCipherText(object, algorithm, out, why))
        return false;
    g_Ciphers[key] = out;
    return true;
}

// Sends the content from record `first` on; false when the transfer broke
// (`why` set). `resetAfter` > 0 resets the connection after that many records
// (`reset` tells that it did).
bool SendRecords(Connection& data, CipherText const& text, std::size_t first, std::size_t window,
                 std::int64_t resetAfter, bool& reset, std::string& why) {
    if (text.contentLength == 0)
        return true;
    if (!data.Write(text.ChainBefore(first), text.blockSize)) {
        why = "data connection ended";
        return false;
    }
    std::size_t sent = 0;
    for (std::size_t k = first; k < text.Records(); ++k) {
        if (!data.Write(text.cipher.data() + k * VQ_TRANSFER_RECORD_SIZE,
                        VQ_TRANSFER_RECORD_SIZE)) {
            why = "data connection ended";
            return false;
        }
        ++sent;
        if (resetAfter > 0 && sent == static_cast<std::size_t>(resetAfter)) {
            data.Reset();
            reset = true;
            why = "reset after " + std::to_string(sent) + " records (fault)";
            return false;
        }
        if (sent % window == 0) {
            unsigned char ack[VQ_TRANSFER_ACK_SIZE];
            if (!data.Read(ack, sizeof ack)) {
                why = "no acknowledgement after record " + std::to_string(k + 1);
                return false;
            }
            for (unsigned char b : ack) {
                if (b != VQ_TRANSFER_ACK_BYTE) {
                    why = "acknowledgement holds other bytes than 0xAB";
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

bool ServeGetFile(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    VaultSeed const& seed = exchange.Seed();
    std::string const safeName = request.Text(VQSVCKEYWORD_ID_SAFENAME);
    std::string folder, name;
    SplitFolder(request.Text(VQSVCKEYWORD_ID_FILENAME), folder, name);
    SeedSafe const* safe = seed.FindSafe(safeName);
    SeedObject const* object =
        safe == nullptr ? nullptr : FindObject(seed, safe->name, folder, name);
    if (safe == nullptr || seed.Access(*safe, exchange.session->userName) == 0) {
        answer.Fail("OWBTS010E Safe " + safeName + " was not found.\n");
        return true;
    }
    // A Vault that serves files only from the Safes opened in the session.
    if (Fault const* closed = exchange.fired[index].Find(FaultKind::ClosedSafe);
        closed != nullptr && exchange.session->openSafes.count(safe->name) == 0) {
        std::string text = closed->text.empty() ? "OWBTS023E Safe %s is closed.\n" : closed->text;
        if (std::size_t const at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, safe->name);
        answer.Fail(text);
        return true;
    }
    // The Vault's code for a file that is not there (a reader of parameter
    // files drops its local copy on it).
    if (object == nullptr) {
        answer.Fail("OWBTS053E File " + folder + "\\" + name + " was not found in Safe " +
                    safeName + ".\n");
        return true;
    }
    if ((seed.Access(*safe, exchange.session->userName) & kAccessRetrieve) == 0) {
        answer.Fail("OWBTS018E User " + exchange.session->userName +
                    " is not authorized to retrieve files from Safe " + safe->name + ".\n");
        return true;
    }
    std::string why;
    if (request.Text(VQSVCKEYWORD_ID_GETFILENOFETCH) == "Y") {
        if (!AddRecord(answer, 12, exchange.RecordPeer(), FileRecordValues(*object, *safe), why))
            answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
        return true;
    }

    SeedProfile const& profile = exchange.Profile();
    CipherText text;
    if (!ObjectCipher(*object, profile.symmetricAlgorithm, text, why)) {
        answer.Fail("OWBTS019E " + why + "\n");
        return true;
    }
    std::int64_t const resume = request.Number(VQSVCKEYWORD_ID_RESUME_FROM_RECORD, 0);
    if (resume < 0 || static_cast<std::size_t>(resume) > text.Records()) {
        answer.Fail("OWBPE266E Cannot resume the transfer from record " + std::to_string(resume) +
                    ".\n");
        return true;
    }
    std::int64_t window =
        request.Number(VQSVCKEYWORD_ID_NUMRECORDSPERSEND, kDefaultWindow) & 0xFFFF;
    if (window == 0)
        window = kDefaultWindow;

    std::uint32_t ticket = 0;
    bool goOn = true;
    Connection* data = exchange.OpenDataFor(
        answer, "OWBPE266E No data connection for the transfer.\n", ticket, goOn);
    if (data == nullptr)
        return goOn;
    DataGuard guard(exchange, ticket);
    SealPtr dataSeal;
    if (!exchange.CloneDataSeal(dataSeal, answer, "OWBPE266E", "transfer"))
        return true;
    ISymmetricSeal* seal = dataSeal.get();

    FILE_HEADER header{};
    header.ContentLength = static_cast<std::int64_t>(text.contentLength);
    std::copy(text.blob.begin(), text.blob.end(), header.KeyBlob);
    header.PlainLength = object->compressed ? object->plainLength : header.ContentLength;
    header.Flags = VQ_FILE_FLAG_CBC_RECORDS;
    if (object->compressed)
        header.Flags |= VQ_FILE_FLAG_COMPRESSED;
    object->name.copy(header.FileName, sizeof header.FileName - 1);
    header.SymmetricAlgorithm = profile.symmetricAlgorithm;
    header.DigestAlgorithm = VQ_TransferDigestAlgorithm(&profile.version);
    Fault const* reset = exchange.fired[index].Find(FaultKind::ResetAfterRecords);
    bool vaultReset = false;
    FILE_TRAILER trailer{};
    std::vector<unsigned char> digest;
    bool ok =
        SendRecord(*data, VQ_TYPE_FILE_HEADER, &profile.version, seal, &header, why) &&
        exchange.AwaitTag(*data, "recv", why) &&
        SendRecords(*data, text, static_cast<std::size_t>(resume), static_cast<std::size_t>(window),
                    reset != nullptr ? reset->ValueOr(1) : 0, vaultReset, why) &&
        Digest(text, header.DigestAlgorithm, digest, why) &&
        VaultCrypto::Random(trailer.Challenge, sizeof trailer.Challenge);
    OPENSSL_cleanse(header.KeyBlob, sizeof header.KeyBlob);
    if (ok) {
        std::copy(digest.begin(), digest.end(), trailer.Digest);
        if (exchange.fired[index].Has(FaultKind::DigestMismatch))
            trailer.Digest[digest.size() - 1] ^= 0x01;
        std::vector<unsigned char> echo;
        ok = SendRecord(*data, VQ_TYPE_FILE_TRAILER, &profile.version, seal, &trailer, why);
        if (ok && exchange.fired[index].Has(FaultKind::ResetBeforeEcho)) {
            // Give the client time to seal and send its echo, which stays unread.
            data->WaitForPeer(2000);
            data->Reset();
            answer.Fail("OWBPE266E Retrieve file failed: the data connection was reset.\n");
            return true;
        }
        ok = ok && ReceiveFrame(*data, seal, VQ_TRANSFER_CHALLENGE_SIZE, echo, why);
        if (ok && (exchange.fired[index].Has(FaultKind::WrongEcho) ||
                   CRYPTO_memcmp(echo.data(), trailer.Challenge, sizeof trailer.Challenge) != 0)) {
            answer.Fail("OWBPE267E The transfer's challenge came back changed.\n");
            return true;
        }
        if (ok)
            ok = data->WriteTag(why);
    }
    exchange.Log(JsonLine()
                     .Text("event", "transfer")
                     .Text("file", safe->name + "\\" + object->folder + "\\" + object->name)
                     .Number("from", resume)
                     .Number("records", static_cast<std::int64_t>(text.Records()))
                     .Bool("complete", ok)
                     .Text("reason", why));
    if (!ok && !vaultReset) {
        // The client left the data connection: it has abandoned the exchange
        // and reads no final answer (a sealed answer it never opens would
        // break the chain of its session's seal).
        return false;
    }
    if (!ok) {
        // After a break it did not make itself the client waits for the
        // answer on the control connection, and retries from its last window.
        answer.Fail(reset->text.empty() ? "OWBPE266E Retrieve file failed: " + why + ".\n"
                                        : reset->text);
        return true;
    }
    guard.Keep();
    if (!AddRecord(answer, 12, exchange.RecordPeer(), FileRecordValues(*object, *safe), why))
        answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
    return true;
}

}  // namespace testvault
