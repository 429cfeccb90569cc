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
//   SeekWriteFileBlockServ  the object is given a stored form for writing
//                     (a fresh key, 480-byte records CBC-chained from a
//                     fresh IV, Options 4; 5 for a compressed object): for
//                     DATABLOCKOFFSET (-1: the end, with the object's 12
//                     first) the record k that holds it, or record 0 of a
//                     compressed object (the only member start the test
//                     Vault knows); a 49 of the records from k on (raw part
//                     of the answer, chained behind the 49's IV, the offset
//                     in record k as CompBlockOffset) and a 51 (k, the
//                     digest state over the images of records 0 to k - 1,
//                     the chaining value before k);
//   WriteFileBlockServ  the records from k on arrive on the data connection
//                     as in a resumed store (chain, records, a 20-byte
//                     acknowledgement per window, trailer and echo, the
//                     offset table); the digest over all records' images
//                     must match; the next write continues behind them.
//                     Fault ResetAfterRecords: the data connection is reset
//                     after Value records and the write fails with Text; a
//                     write an Rc fault refuses changes nothing;
//   CloseFile         the token is forgotten; its SIZE and summary are
//                     logged. After writes the object is replaced by the
//                     written content (the stored bytes; a compressed
//                     object's plain length is SIZE).
//
// A token that is not open (never, or closed) fails with OWBTS079E. The
// content and the key never reach the log: only offsets and sizes do.

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/FileTransferRecords.h"
#include "testvault/VaultExchange.h"
#include "testvault/VaultFaults.h"
#include "testvault/VaultFiles.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultServices.h"
#include "testvault/VaultTransfer.h"
#include "testvault/VaultWire.h"

namespace testvault {

namespace {

constexpr std::size_t kTokenSize = 134;
constexpr std::size_t kChunk = 480;
constexpr std::int64_t kMaxBlock = 4 << 20;

// The stored form of an object being written block by block.
struct WriteState {
    std::vector<unsigned char> blob;     // the file key's encoded form, 80 bytes
    std::vector<unsigned char> iv;       // the chaining value before record 0
    std::vector<unsigned char> records;  // the records up to where writing goes on
    std::size_t blockSize = 16;
    std::int64_t storedLength = 0;  // the content bytes the records hold
    bool compressed = false;
    bool written = false;
    int objectType = 0;

    std::size_t Count() const { return records.size() / kChunk; }
    unsigned char const* ChainBefore(std::size_t k) const {
        return k == 0 ? iv.data() : records.data() + k * kChunk - blockSize;
    }
};

struct OpenObject {
    std::string safe, folder, name;
    std::shared_ptr<WriteState> write;
};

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

// The object of a request on an open file (its token), with the answer
// failed when the file is not open or the object is not there.
SeedObject const* OpenRequestedObject(Exchange& exchange, ServiceRequest const& request,
                                      RequestAnswer& answer, SeedSafe const** safeOut) {
    OpenObject open;
    if (!OpenedObject(request.Text(VQSVCKEYWORD_ID_OPENFILETOKEN), open)) {
        answer.Fail("OWBTS079E The file is not open.\n");
        return nullptr;
    }
    return RequestedObject(exchange, request, answer, safeOut);
}

// The object's content as `state`'s records under a fresh key: chained CBC
// from a fresh IV, the last record zero-filled.
bool StoredForm(std::string const& content, int algorithm, WriteState& state, std::string& why) {
    unsigned keySize = 0, blockSize = 0;
    if (vqcrypto_sym_get_key_size_in_bytes(algorithm, &keySize) != 0 ||
        vqcrypto_sym_get_block_size(algorithm, &blockSize) != 0 || blockSize > 16) {
        why = "unknown symmetric algorithm " + std::to_string(algorithm);
        return false;
    }
    state.blockSize = blockSize;
    std::vector<unsigned char> key(keySize);
    state.iv.assign(blockSize, 0);
    state.blob.assign(80, 0);
    if (!VaultCrypto::Random(key.data(), key.size()) ||
        !VaultCrypto::Random(state.iv.data(), state.iv.size())) {
        why = "random generator failed";
        return false;
    }
    vqcrypto_sym_key* fileKey = nullptr;
    vqcrypto_sym_handle* handle = nullptr;
    bool ok = vqcrypto_sym_create_key(algorithm, keySize, key.data(), &fileKey) == 0 &&
              vqcrypto_sym_encode(fileKey, 80, reinterpret_cast<char*>(state.blob.data())) == 0 &&
              vqcrypto_sym_create_cbc_enc_handle(fileKey, 0, state.iv.data(), &handle) == 0;
    OPENSSL_cleanse(key.data(), key.size());
    state.records.clear();
    for (std::size_t at = 0; ok && at < content.size(); at += kChunk) {
        unsigned char chunk[kChunk] = {};
        std::memcpy(chunk, content.data() + at, std::min(kChunk, content.size() - at));
        std::vector<unsigned char> chain(state.ChainBefore(state.Count()),
                                         state.ChainBefore(state.Count()) + blockSize);
        unsigned char encrypted[kChunk + 32];
        unsigned produced = 0;
        ok = vqcrypto_sym_set_IV(handle, blockSize, chain.data()) == 0 &&
             vqcrypto_sym_enc(handle, 0, kChunk, chunk, sizeof encrypted, &produced, encrypted) ==
                 0 &&
             produced >= kChunk;
        OPENSSL_cleanse(chunk, sizeof chunk);
        if (ok)
            state.records.insert(state.records.end(), encrypted + (produced - kChunk),
                                 encrypted + produced);
    }
    vqcrypto_sym_destroy_handle(&handle);
    vqcrypto_sym_destroy_key(&fileKey);
    state.storedLength = static_cast<std::int64_t>(content.size());
    if (!ok)
        why = "block encryption failed";
    return ok;
}

// The digest over the images of the first `count` records, whole or as
// its encoded state.
bool RecordsDigest(WriteState const& state, std::size_t count, int algorithm,
                   std::vector<unsigned char>* digest, std::vector<unsigned char>* encoded) {
    vqcrypto_hash_handle* hash = nullptr;
    if (vqcrypto_hash_init(algorithm, &hash) != 0)
        return false;
    unsigned char image[VQ_TRANSFER_RECORD_IMAGE_SIZE];
    bool ok = true;
    for (std::size_t k = 0; ok && k < count; ++k) {
        VQ_BuildTransferRecordImage(state.ChainBefore(k), state.blockSize,
                                    state.records.data() + k * kChunk, image);
        ok = vqcrypto_hash_update(hash, sizeof image, image) == 0;
    }
    unsigned size = 0;
    if (ok && encoded != nullptr) {
        ok = vqcrypto_hash_get_encoded_buffer_size_by_id(algorithm, &size) == 0 && size <= 720;
        encoded->assign(720, 0);
        ok = ok && vqcrypto_hash_encode(hash, size, reinterpret_cast<char*>(encoded->data())) == 0;
    }
    if (ok && digest != nullptr) {
        digest->assign(VQ_TRANSFER_DIGEST_CAPACITY, 0);
        unsigned length = 0;
        ok = vqcrypto_hash_final(&hash, VQ_TRANSFER_DIGEST_CAPACITY, &length, digest->data()) == 0;
        digest->resize(length);
    }
    if (hash != nullptr)
        vqcrypto_hash_shutdown(&hash);
    return ok;
}

// The plain content of the records.
bool PlainContent(WriteState const& state, std::string& plain) {
    vqcrypto_sym_key* key = nullptr;
    vqcrypto_sym_handle* handle = nullptr;
    std::vector<unsigned char> in(state.iv);
    in.insert(in.end(), state.records.begin(), state.records.end());
    std::vector<unsigned char> out(in.size(), 0);
    unsigned produced = 0;
    bool const ok =
        vqcrypto_sym_decode(80, state.blob.data(), &key) == 0 &&
        vqcrypto_sym_create_cbc_dec_handle(key, 0, &handle) == 0 &&
        vqcrypto_sym_dec(handle, 0, static_cast<unsigned>(in.size()), in.data(),
                         static_cast<unsigned>(out.size()), &produced, out.data()) == 0 &&
        produced == state.records.size();
    vqcrypto_sym_destroy_handle(&handle);
    vqcrypto_sym_destroy_key(&key);
    std::size_t const length = std::min(
        out.size(), static_cast<std::size_t>(std::max<std::int64_t>(state.storedLength, 0)));
    plain.assign(reinterpret_cast<char const*>(out.data()), ok ? length : 0);
    OPENSSL_cleanse(out.data(), out.size());
    return ok;
}

std::shared_ptr<WriteState> WriteOf(std::string const& token) {
    std::lock_guard<std::mutex> lock(g_OpenMutex);
    auto const found = g_Open.find(token);
    return found != g_Open.end() ? found->second.write : nullptr;
}

}  // namespace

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
        g_Open[hex] = OpenObject{safe->name, object->folder, object->name, nullptr};
    }
    exchange.Log(JsonLine().Text("event", "open").Text("file", name));
    return true;
}

bool ServeGetFileBlock(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    SeedSafe const* safe = nullptr;
    SeedObject const* object = OpenRequestedObject(exchange, request, answer, &safe);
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
    OpenObject open;
    {
        std::lock_guard<std::mutex> lock(g_OpenMutex);
        auto const found = g_Open.find(token);
        if (found == g_Open.end()) {
            answer.Fail("OWBTS079E The file is not open.\n");
            return true;
        }
        open = found->second;
        g_Open.erase(found);
    }
    std::int64_t const size = request.Number(VQSVCKEYWORD_ID_SIZE, -1);
    if (open.write != nullptr && open.write->written) {
        // The written content replaces the object.
        std::string content;
        if (!PlainContent(*open.write, content)) {
            answer.Fail("OWBPE270E The written records do not decrypt.\n");
            return true;
        }
        KeepStoredObject(open.safe, open.folder, open.name, open.write->objectType,
                         std::move(content), open.write->compressed, size);
    }
    exchange.Log(JsonLine()
                     .Text("event", "close")
                     .Number("size", size)
                     .Number("options", request.Number(VQSVCKEYWORD_ID_CLOSEOBJECTOPTIONS, -1)));
    return true;
}

bool ServeSeekWriteFileBlock(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const token = request.Text(VQSVCKEYWORD_ID_OPENFILETOKEN);
    SeedSafe const* safe = nullptr;
    SeedObject const* object = OpenRequestedObject(exchange, request, answer, &safe);
    if (object == nullptr)
        return true;
    auto state = std::make_shared<WriteState>();
    state->compressed = object->compressed;
    state->objectType = ObjectType(*object);
    std::string content = ObjectContent(*object);
    std::int64_t const plainSize =
        object->compressed ? object->plainLength : static_cast<std::int64_t>(content.size());
    std::int64_t offset = request.Number(VQSVCKEYWORD_ID_DATABLOCKOFFSET, -2);
    bool const atEnd = offset == -1;
    if (atEnd)
        offset = plainSize;
    std::string why;
    if (offset < 0 || offset > plainSize) {
        OPENSSL_cleanse(content.data(), content.size());
        answer.Fail("OWBTS080E The offset " + std::to_string(offset) + " lies outside the file.\n");
        return true;
    }
    bool ok = StoredForm(content, exchange.Profile().symmetricAlgorithm, *state, why);
    OPENSSL_cleanse(content.data(), content.size());
    // A compressed object is rewritten from its first member on.
    std::size_t const k = state->compressed ? 0 : static_cast<std::size_t>(offset) / kChunk;
    std::int64_t const inRecord =
        state->compressed ? 0 : offset - static_cast<std::int64_t>(k * kChunk);
    std::int64_t const total = state->storedLength - static_cast<std::int64_t>(k * kChunk);
    int const algorithm = VQ_TransferDigestAlgorithm(&exchange.Profile().version);
    std::vector<unsigned char> encoded, digest;
    std::string raw(reinterpret_cast<char const*>(state->records.data()) + k * kChunk,
                    state->records.size() - k * kChunk);
    vqcrypto_hash_handle* hash = nullptr;
    unsigned digestLength = 0;
    digest.assign(64, 0);
    ok = ok && RecordsDigest(*state, k, algorithm, nullptr, &encoded) &&
         vqcrypto_hash_init(algorithm, &hash) == 0 &&
         vqcrypto_hash_update(hash, static_cast<unsigned>(raw.size()), raw.data()) == 0 &&
         vqcrypto_hash_final(&hash, 64, &digestLength, digest.data()) == 0;
    if (hash != nullptr)
        vqcrypto_hash_shutdown(&hash);
    std::vector<unsigned char> const chain(state->ChainBefore(k),
                                           state->ChainBefore(k) + state->blockSize);
    std::vector<unsigned char> iv(16, 0);
    std::copy(chain.begin(), chain.end(), iv.begin());
    if (ok && atEnd)
        ok = AddRecord(answer, 12, exchange.RecordPeer(), FileRecordValues(*object, *safe), why);
    ok = ok &&
         AddRecord(answer, 49, exchange.RecordPeer(),
                   {{"TotalTransferSize", total},
                    {"CompBlockOffset", inRecord},
                    {"CompBlockLength", total},
                    {"InitialDataOffset", static_cast<std::int64_t>(k * kChunk)},
                    {"DataLength", total},
                    {"FileKey", state->blob},
                    {"SafeKeyHash", std::vector<unsigned char>(64, 0)},
                    {"mdFileHash", digest},
                    {"IV", iv},
                    {"Options", std::int64_t{state->compressed ? 5 : 4}},
                    {"ProductVersion", std::int64_t{0}}},
                   why) &&
         AddRecord(answer, 51, exchange.RecordPeer(),
                   {{"CurrentRecord", static_cast<std::int64_t>(k)},
                    {"StoredMdCtx", encoded},
                    {"LastIV", iv}},
                   why);
    if (!ok) {
        answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
        return true;
    }
    answer.raw = std::move(raw);
    // The writes continue behind record k.
    state->records.resize(k * kChunk);
    state->storedLength = static_cast<std::int64_t>(k * kChunk);
    {
        std::lock_guard<std::mutex> lock(g_OpenMutex);
        auto const found = g_Open.find(token);
        if (found != g_Open.end())
            found->second.write = state;
    }
    exchange.Log(JsonLine()
                     .Text("event", "seek")
                     .Number("offset", offset)
                     .Number("record", static_cast<std::int64_t>(k)));
    return true;
}

bool ServeWriteFileBlock(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::shared_ptr<WriteState> state = WriteOf(request.Text(VQSVCKEYWORD_ID_OPENFILETOKEN));
    if (state == nullptr) {
        answer.Fail("OWBTS081E The file is not open for writing.\n");
        return true;
    }
    SeedProfile const& profile = exchange.Profile();
    std::size_t const window = TransferWindow(request);
    std::uint32_t ticket = 0;
    bool goOn = true;
    Connection* data =
        exchange.OpenDataFor(answer, "OWBPE267E No data connection for the write.\n", ticket, goOn);
    if (data == nullptr)
        return goOn;
    DataGuard guard(exchange, ticket);
    SealPtr dataSeal;
    if (!exchange.CloneDataSeal(dataSeal, answer, "OWBPE267E", "write"))
        return true;
    ISymmetricSeal* seal = dataSeal.get();
    std::string why;
    FILE_HEADER header{};
    std::size_t const first = state->Count();
    bool ok = ReceiveRecord(*data, VQ_TYPE_FILE_HEADER, &profile.version, seal, &header,
                            sizeof header, why);
    OPENSSL_cleanse(header.KeyBlob, sizeof header.KeyBlob);
    if (ok && (header.ContentLength < 0 || header.ContentLength > kMaxBlock)) {
        why = "content length " + std::to_string(header.ContentLength) + " refused";
        ok = false;
    }
    std::size_t const count = static_cast<std::size_t>(
        (std::max<std::int64_t>(header.ContentLength, 0) + kChunk - 1) / kChunk);
    std::vector<unsigned char> chain(state->blockSize);
    if (ok && count > 0) {
        ok = data->Read(chain.data(), chain.size());
        if (!ok)
            why = "data connection ended";
        else if (!std::equal(chain.begin(), chain.end(), state->ChainBefore(first))) {
            why = "the write's chain does not continue the stored records";
            ok = false;
        }
    }
    WriteState next = *state;
    std::vector<unsigned char> record(kChunk);
    Fault const* reset = exchange.fired[index].Find(FaultKind::ResetAfterRecords);
    bool vaultReset = false;
    for (std::size_t n = 1; ok && n <= count; ++n) {
        ok = data->Read(record.data(), record.size());
        if (!ok) {
            why = "data connection ended after record " + std::to_string(first + n - 1);
            break;
        }
        next.records.insert(next.records.end(), record.begin(), record.end());
        if (reset != nullptr && static_cast<std::int64_t>(n) == reset->ValueOr(1)) {
            data->Reset();
            vaultReset = true;
            why = "reset after " + std::to_string(n) + " records (fault)";
            ok = false;
            break;
        }
        if (n % window == 0)
            ok = TransferAck(*data, why);
    }
    FILE_TRAILER trailer{};
    if (ok && VQ_TransferHasTrailer(&profile.version)) {
        ok = ReceiveRecord(*data, VQ_TYPE_FILE_TRAILER, &profile.version, seal, &trailer,
                           sizeof trailer, why) &&
             SendFrame(*data, seal, trailer.Challenge, sizeof trailer.Challenge, why);
        if (ok && trailer.OffsetTableEntries > 0)
            ok = ReceiveOffsetTable(*data, &profile.version, seal, trailer.OffsetTableEntries,
                                    window, why);
        std::vector<unsigned char> digest;
        if (ok && (!RecordsDigest(next, next.Count(), header.DigestAlgorithm, &digest, nullptr) ||
                   !std::equal(digest.begin(), digest.end(), trailer.Digest))) {
            why = "the digest over the records does not match";
            ok = false;
        }
    }
    exchange.Log(JsonLine()
                     .Text("event", "write")
                     .Number("from", static_cast<std::int64_t>(first))
                     .Number("records", static_cast<std::int64_t>(count))
                     .Number("length", header.ContentLength)
                     .Number("offsetTable", trailer.OffsetTableEntries)
                     .Text("last", request.Text(VQSVCKEYWORD_ID_LASTWRITE))
                     .Bool("complete", ok)
                     .Text("reason", why));
    if (!ok) {
        answer.Fail(vaultReset && !reset->text.empty()
                        ? reset->text
                        : "OWBPE267E Write file block failed: " + why + ".\n");
        return true;
    }
    guard.Keep();
    // A write whose answer a scripted Rc fault fails is refused: it changes
    // nothing, and the client may send it again.
    if (exchange.fired[index].Find(FaultKind::Rc) != nullptr)
        return true;
    next.storedLength = static_cast<std::int64_t>(first * kChunk) + header.ContentLength;
    next.written = true;
    {
        std::lock_guard<std::mutex> lock(g_OpenMutex);
        *state = std::move(next);
    }
    return true;
}

}  // namespace testvault
