// Block access to a Safe's objects:
//
//   OpenFile          the object of SAFENAME and FILENAME (folder\name) is
//                     opened for the session: one 46 (a 134-byte token that
//                     names the open file), then the object's 12;
//   GetFileBlockServ  with USEDIRECTREAD "Y": one 49 and, as the answer's raw
//                     part, DATABLOCKSIZE bytes of the object's content from
//                     DATABLOCKOFFSET (cut at its end) in the stored form of
//                     a direct block: 480-byte chunks, each behind an IV of
//                     its own, under a fresh key handed over encoded in the
//                     49 (key mode 1), the digest over what travels; then a
//                     53 (the file's size changes, 0). Reads over the data
//                     connection are not played (OWBTS011E);
//   CloseFile         the token is forgotten; its SIZE and summary are logged.
//
// A token that is not open (never, or closed) fails with OWBTS079E. The
// content and the key never reach the log: only offsets and sizes do.

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/FileTransferRecords.h"
#include "testvault/VaultBlocks.h"
#include "testvault/VaultFiles.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultServices.h"
#include "testvault/VaultWire.h"

namespace testvault {

namespace {

constexpr std::size_t kTokenSize = 134;
constexpr std::size_t kChunk = 480;
constexpr std::int64_t kMaxBlock = 4 << 20;

std::mutex g_OpenMutex;
std::map<std::string, OpenObject> g_Open;  // by the token's hexadecimal form
std::uint64_t g_OpenCount = 0;

std::string Hex(unsigned char const* bytes, std::size_t count) {
    static char const digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace

bool OpenedObject(std::string const& token, OpenObject& out) {
    std::lock_guard<std::mutex> lock(g_OpenMutex);
    auto const found = g_Open.find(token);
    if (found == g_Open.end())
        return false;
    out = found->second;
    return true;
}

// The stored form of a direct block of `plain` under a fresh key; the
// record's values in `values`.
bool DirectBlock(std::string const& plain, int algorithm, BINVERSIONINFO const& version,
                 std::int64_t offset, std::string& out, std::vector<RecordValue>& values,
                 std::string& why) {
    unsigned keySize = 0, blockSize = 0;
    if (vqcrypto_sym_get_key_size_in_bytes(algorithm, &keySize) != 0 ||
        vqcrypto_sym_get_block_size(algorithm, &blockSize) != 0 || blockSize > 16) {
        why = "unknown symmetric algorithm " + std::to_string(algorithm);
        return false;
    }
    std::vector<unsigned char> key(keySize), iv(blockSize), blob(80, 0);
    if (!VaultCrypto::Random(key.data(), key.size()) ||
        !VaultCrypto::Random(iv.data(), iv.size())) {
        why = "random generator failed";
        return false;
    }
    vqcrypto_sym_key* fileKey = nullptr;
    vqcrypto_sym_handle* handle = nullptr;
    bool ok = vqcrypto_sym_create_key(algorithm, keySize, key.data(), &fileKey) == 0 &&
              vqcrypto_sym_encode(fileKey, 80, reinterpret_cast<char*>(blob.data())) == 0 &&
              vqcrypto_sym_create_cbc_enc_handle(fileKey, 0, iv.data(), &handle) == 0;
    OPENSSL_cleanse(key.data(), key.size());
    std::int64_t total = 0;
    for (std::size_t at = 0; ok && at < plain.size(); at += kChunk) {
        unsigned char chunk[kChunk] = {};
        std::size_t const n = std::min(kChunk, plain.size() - at);
        std::memcpy(chunk, plain.data() + at, n);
        unsigned char vector[16];
        ok = VaultCrypto::Random(vector, blockSize) &&
             vqcrypto_sym_set_IV(handle, blockSize, vector) == 0;
        unsigned char encrypted[kChunk + 32];
        unsigned produced = 0;
        ok = ok &&
             vqcrypto_sym_enc(handle, 0, kChunk, chunk, sizeof encrypted, &produced, encrypted) ==
                 0 &&
             produced >= kChunk;
        OPENSSL_cleanse(chunk, sizeof chunk);
        if (!ok)
            break;
        // The first output of a CBC handle carries its chaining value in front.
        out.append(reinterpret_cast<char const*>(vector), blockSize);
        out.append(reinterpret_cast<char const*>(encrypted + (produced - kChunk)), kChunk);
        // The transfer size advances by a chunk and its vector; the last
        // chunk is what is left of it.
        bool const last = at + n >= plain.size();
        total += static_cast<std::int64_t>(n) + (last ? 0 : static_cast<std::int64_t>(blockSize));
    }
    vqcrypto_sym_destroy_handle(&handle);
    vqcrypto_sym_destroy_key(&fileKey);
    std::vector<unsigned char> digest(64, 0);
    unsigned digestLength = 0;
    vqcrypto_hash_handle* hash = nullptr;
    ok = ok && vqcrypto_hash_init(VQ_TransferDigestAlgorithm(&version), &hash) == 0 &&
         vqcrypto_hash_update(hash, static_cast<unsigned>(out.size()), out.data()) == 0 &&
         vqcrypto_hash_final(&hash, 64, &digestLength, digest.data()) == 0;
    if (hash != nullptr)
        vqcrypto_hash_shutdown(&hash);
    if (!ok) {
        why = "block encryption failed";
        return false;
    }
    values = {{"TotalTransferSize", total},
              {"CompBlockOffset", std::int64_t{0}},
              {"CompBlockLength", static_cast<std::int64_t>(plain.size())},
              {"InitialDataOffset", offset},
              {"DataLength", static_cast<std::int64_t>(plain.size())},
              {"FileKey", blob},
              {"SafeKeyHash", std::vector<unsigned char>(64, 0)},
              {"mdFileHash", digest},
              {"IV", std::vector<unsigned char>(iv.begin(), iv.end())},
              {"Options", std::int64_t{0}},
              {"ProductVersion", std::int64_t{0}}};
    return true;
}

// The Safe and object of a request, with the answer failed when there is none.
SeedObject const* RequestedObject(Exchange& exchange, ServiceRequest const& request,
                                  RequestAnswer& answer, SeedSafe const** safeOut) {
    VaultSeed const& seed = exchange.Seed();
    std::string const safeName = request.Text(VQSVCKEYWORD_ID_SAFENAME);
    std::string folder, name;
    SplitFolder(request.Text(VQSVCKEYWORD_ID_FILENAME), folder, name);
    SeedSafe const* safe = seed.FindSafe(safeName);
    if (safe == nullptr ||
        (seed.Access(*safe, exchange.session->userName) & kAccessRetrieve) == 0) {
        answer.Fail("OWBTS010E Safe " + safeName + " was not found.\n");
        return nullptr;
    }
    SeedObject const* object = FindObject(seed, safe->name, folder, name);
    if (object == nullptr)
        answer.Fail("OWBTS053E File " + folder + "\\" + name + " was not found in Safe " +
                    safeName + ".\n");
    *safeOut = safe;
    return object;
}

bool ServeOpenFile(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    SeedSafe const* safe = nullptr;
    SeedObject const* object = RequestedObject(exchange, request, answer, &safe);
    if (object == nullptr)
        return true;
    unsigned char token[kTokenSize] = {};
    std::string const name = safe->name + "\\" + object->folder + "\\" + object->name;
    std::uint64_t count = 0;
    {
        std::lock_guard<std::mutex> lock(g_OpenMutex);
        count = ++g_OpenCount;
    }
    std::memcpy(token, &count, sizeof count);
    name.copy(reinterpret_cast<char*>(token) + 8, kTokenSize - 8);
    std::string const hex = Hex(token, kTokenSize);
    std::vector<unsigned char> wire;
    std::string why;
    if (!ToWire(46, exchange.RecordPeer(), token, 0, wire, why)) {
        answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
        return true;
    }
    AnswerRecord record;
    record.type = 46;
    record.bytes.assign("\0\0\0\x2E", 4);
    record.bytes.append(reinterpret_cast<char const*>(wire.data()), wire.size());
    answer.records.push_back(std::move(record));
    if (!AddRecord(answer, 12, exchange.RecordPeer(), FileRecordValues(*object, *safe), why)) {
        answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(g_OpenMutex);
        g_Open[hex] = OpenObject{safe->name, object->folder, object->name};
    }
    exchange.Log(JsonLine().Text("event", "open").Text("file", name));
    return true;
}

bool ServeGetFileBlock(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    OpenObject open;
    if (!OpenedObject(request.Text(VQSVCKEYWORD_ID_OPENFILETOKEN), open)) {
        answer.Fail("OWBTS079E The file is not open.\n");
        return true;
    }
    SeedSafe const* safe = nullptr;
    SeedObject const* object = RequestedObject(exchange, request, answer, &safe);
    if (object == nullptr)
        return true;
    if (request.Text(VQSVCKEYWORD_ID_USEDIRECTREAD) != "Y") {
        answer.Fail("OWBTS011E The test Vault plays block reads inside the answer only.\n");
        return true;
    }
    std::int64_t const offset = request.Number(VQSVCKEYWORD_ID_DATABLOCKOFFSET, -1);
    std::int64_t const size = request.Number(VQSVCKEYWORD_ID_DATABLOCKSIZE, -1);
    std::string content = ObjectContent(*object);
    if (offset < 0 || size <= 0 || size > kMaxBlock ||
        offset > static_cast<std::int64_t>(content.size())) {
        answer.Fail("OWBTS080E The block of " + std::to_string(size) + " bytes at " +
                    std::to_string(offset) + " lies outside the file.\n");
        return true;
    }
    std::size_t const take =
        std::min(static_cast<std::size_t>(size), content.size() - static_cast<std::size_t>(offset));
    std::string plain = content.substr(static_cast<std::size_t>(offset), take);
    OPENSSL_cleanse(content.data(), content.size());
    std::string stored, why;
    std::vector<RecordValue> values;
    bool const ok = DirectBlock(plain, exchange.Profile().symmetricAlgorithm,
                                exchange.Profile().version, offset, stored, values, why);
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!ok || !AddRecord(answer, 49, exchange.RecordPeer(), values, why) ||
        !AddRecord(answer, 53, exchange.RecordPeer(), {{"FileSizeChangesCounter", std::int64_t{0}}},
                   why)) {
        answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
        return true;
    }
    answer.raw = std::move(stored);
    exchange.Log(JsonLine()
                     .Text("event", "block")
                     .Number("offset", offset)
                     .Number("size", static_cast<std::int64_t>(take))
                     .Bool("direct", true));
    return true;
}

bool ServeCloseFile(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const token = request.Text(VQSVCKEYWORD_ID_OPENFILETOKEN);
    {
        std::lock_guard<std::mutex> lock(g_OpenMutex);
        if (g_Open.erase(token) == 0) {
            answer.Fail("OWBTS079E The file is not open.\n");
            return true;
        }
    }
    exchange.Log(JsonLine()
                     .Text("event", "close")
                     .Number("size", request.Number(VQSVCKEYWORD_ID_SIZE, -1))
                     .Number("options", request.Number(VQSVCKEYWORD_ID_CLOSEOBJECTOPTIONS, -1)));
    return true;
}

}  // namespace testvault
