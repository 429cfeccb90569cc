// PutFile: a whole object stored over the data connection, the mirror of
// the fetch (VaultFetch.cpp), in the order of the store:
//
//   1. client -> Vault  FILE_HEADER (97, sealed): content length L, the file
//      key's 80-byte blob (key mode 1: the encoded key), the plain length,
//      the flags, the name, the symmetric and the digest algorithm;
//   2. client -> Vault  from 1.60 on the IV (the cipher's block size, raw)
//      and the 480-byte records, CBC-encrypted with the file key; a resumed
//      store (RESUME_FROM_RECORD k) starts with the last cipher block of
//      record k - 1 and sends the records from k on. Below 1.60 the records
//      travel as 508-byte images (chaining value, 480 bytes, zeros) and
//      the Vault acknowledges once more after the last one;
//   3. Vault -> client  after every window (NUMRECORDSPERSEND's low 16
//      bits, 15 without it, counted from the first record of this transfer)
//      20 bytes of 0xAB (raw);
//   4. client -> Vault  FILE_TRAILER (98, sealed): the digest over the
//      508-byte record images of every record (or over the plain records),
//      the file signature, an 80-byte challenge, the offset-table entries;
//   5. Vault -> client  the challenge echoed (80 bytes, sealed);
//   6. with offset-table entries (flag 0x8): the chunks (101, sealed), each
//      acknowledged;
//   7. the final answer on the control connection: the new object's 12.
//
// On an HTTP-wrapped data connection the front end's 4-byte tags go before
// and after the header and after a last window that was not acknowledged.
//
// The Vault checks the digest, decrypts the content with the key of the
// blob and keeps the object (replacing one of that name): a fetch then
// sends it back byte for byte (a compressed store's content as it came,
// marked compressed with its plain length, for the client to decompress). A transfer that breaks
// keeps the records up to the last acknowledged window with the blob and the IV, which
// GetTransferFileDetailsServ answers as a 173 and a resumed store continues.
//
// A store that asks (RESUMETYPE sent empty) while a broken store of the file
// waits is refused with "OWBPE278E ... (code = 1)" before any data; one that
// does not ask starts afresh.
//
// Faults: ResetAfterRecords (the data connection is reset after Value
// records, the store fails with Text, default an OWBPE267E text), WrongEcho
// (the echo comes back changed).

#include <openssl/crypto.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>

#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/FileTransferRecords.h"
#include "testvault/VaultFiles.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultServices.h"
#include "testvault/VaultTransfer.h"
#include "testvault/VaultWire.h"

namespace testvault {

namespace {

constexpr std::size_t kDefaultWindow = 15;
constexpr std::size_t kRecord = VQ_TRANSFER_RECORD_SIZE;
constexpr std::size_t kImage = VQ_TRANSFER_RECORD_IMAGE_SIZE;
// A store larger than this is refused (the test Vault keeps content in memory).
constexpr std::int64_t kMaxStore = 64 << 20;
// Stored objects get file numbers from here on, clear of the seed's.
constexpr std::int64_t kFirstStoredId = std::int64_t{1} << 40;

// What a store that broke leaves for its resume.
struct PartialStore {
    std::vector<unsigned char> blob;  // 80 bytes
    std::vector<unsigned char> iv;
    std::vector<unsigned char> records;  // the acknowledged records as they came
    std::int64_t contentLength = 0;
    std::size_t blockSize = 16;
    bool images = false;  // below 1.60: plain record images

    std::size_t Count() const { return records.size() / kRecord; }
    // The chaining value before record k.
    unsigned char const* ChainBefore(std::size_t k) const {
        return k == 0 ? iv.data() : records.data() + k * kRecord - blockSize;
    }
};

struct StoreRegistry {
    std::mutex mutex;
    std::map<std::string, PartialStore> partial;
    // Every object ever stored stays, so a pointer handed out stays valid.
    std::vector<std::unique_ptr<SeedObject>> objects;
    std::map<std::string, SeedObject const*> byPath;
    std::int64_t nextId = kFirstStoredId;
};

StoreRegistry& Registry() {
    static StoreRegistry registry;
    return registry;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string PathKey(std::string const& safe, std::string const& folder, std::string const& name) {
    return Lower(safe) + "\x1F" + Lower(TrimFolder(folder)) + "\x1F" + Lower(name);
}

// The digest of the records, over their images or over the plain records.
bool Digest(PartialStore const& store, int algorithm, std::vector<unsigned char> const* plain,
            std::vector<unsigned char>& digest) {
    vqcrypto_hash_handle* hash = nullptr;
    if (vqcrypto_hash_init(algorithm, &hash) != 0)
        return false;
    unsigned char image[kImage];
    bool ok = true;
    for (std::size_t k = 0; ok && k < store.Count(); ++k) {
        if (plain != nullptr) {
            ok = vqcrypto_hash_update(hash, kRecord, plain->data() + k * kRecord) == 0;
        } else {
            VQ_BuildTransferRecordImage(store.ChainBefore(k), store.blockSize,
                                        store.records.data() + k * kRecord, image);
            ok = vqcrypto_hash_update(hash, sizeof image, image) == 0;
        }
    }
    if (!ok) {
        vqcrypto_hash_shutdown(&hash);
        return false;
    }
    digest.assign(VQ_TRANSFER_DIGEST_CAPACITY, 0);
    unsigned length = 0;
    if (vqcrypto_hash_final(&hash, VQ_TRANSFER_DIGEST_CAPACITY, &length, digest.data()) != 0)
        return false;
    digest.resize(length);
    return true;
}

// The plain records: decrypted with the blob's key, or cut from the images.
bool PlainRecords(PartialStore const& store, std::vector<unsigned char>& plain, std::string& why) {
    if (store.images) {
        plain = store.records;
        return true;
    }
    vqcrypto_sym_key* key = nullptr;
    vqcrypto_sym_handle* handle = nullptr;
    std::vector<unsigned char> in(store.iv);
    in.insert(in.end(), store.records.begin(), store.records.end());
    plain.assign(store.records.size() + store.blockSize, 0);
    unsigned produced = 0;
    bool const ok =
        vqcrypto_sym_decode(80, store.blob.data(), &key) == 0 &&
        vqcrypto_sym_create_cbc_dec_handle(key, 0, &handle) == 0 &&
        vqcrypto_sym_dec(handle, 0, static_cast<unsigned>(in.size()), in.data(),
                         static_cast<unsigned>(plain.size()), &produced, plain.data()) == 0 &&
        produced == store.records.size();
    vqcrypto_sym_destroy_handle(&handle);
    vqcrypto_sym_destroy_key(&key);
    plain.resize(store.records.size());
    if (!ok)
        why = "the content does not decrypt with the key of its header";
    return ok;
}

// Receives the records from `first` on into `store`; false when the
// transfer broke (`why` set, `reset` when the Vault broke it itself).
bool ReceiveRecords(Connection& data, PartialStore& store, std::size_t first, std::size_t total,
                    std::size_t window, std::int64_t resetAfter, std::size_t& acknowledged,
                    bool& reset, std::string& why) {
    acknowledged = first;
    if (first == total)
        return true;
    if (!store.images) {
        std::vector<unsigned char> chain(store.blockSize);
        if (!data.Read(chain.data(), chain.size())) {
            why = "data connection ended";
            return false;
        }
        if (first == 0) {
            store.iv = chain;
        } else if (!std::equal(chain.begin(), chain.end(), store.ChainBefore(first))) {
            why = "the resumed chain does not continue the stored records";
            return false;
        }
    }
    std::size_t received = 0;
    std::vector<unsigned char> unit(store.images ? kImage : kRecord);
    for (std::size_t k = first; k < total; ++k) {
        if (!data.Read(unit.data(), unit.size())) {
            why = "data connection ended after record " + std::to_string(k);
            return false;
        }
        unsigned char const* record = store.images ? unit.data() + store.blockSize : unit.data();
        if (store.images && k == 0)
            store.iv.assign(unit.begin(), unit.begin() + static_cast<long>(store.blockSize));
        store.records.insert(store.records.end(), record, record + kRecord);
        ++received;
        if (resetAfter > 0 && received == static_cast<std::size_t>(resetAfter)) {
            data.Reset();
            reset = true;
            why = "reset after " + std::to_string(received) + " records (fault)";
            return false;
        }
        if (received % window == 0) {
            if (!TransferAck(data, why))
                return false;
            acknowledged = k + 1;
        }
    }
    acknowledged = total;
    return !store.images || TransferAck(data, why);
}

SeedObject const* Keep(std::string const& safe, std::string const& folder, std::string const& name,
                       int objectType, std::string content, bool compressed = false,
                       std::int64_t plainLength = 0) {
    StoreRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto object = std::make_unique<SeedObject>();
    object->safe = safe;
    object->folder = TrimFolder(folder);
    object->name = name;
    object->password = objectType == kObjectTypePassword;
    object->verbatim = true;
    object->content = std::move(content);
    object->compressed = compressed;
    object->plainLength = plainLength;
    object->fileId = registry.nextId++;
    SeedObject const* kept = object.get();
    registry.objects.push_back(std::move(object));
    registry.byPath[PathKey(safe, folder, name)] = kept;
    registry.partial.erase(PathKey(safe, folder, name));
    return kept;
}

}  // namespace

bool TransferAck(Connection& data, std::string& why) {
    unsigned char ack[VQ_TRANSFER_ACK_SIZE];
    std::fill(std::begin(ack), std::end(ack), VQ_TRANSFER_ACK_BYTE);
    if (data.Write(ack, sizeof ack))
        return true;
    why = "data connection ended";
    return false;
}

bool ReceiveOffsetTable(Connection& data, BINVERSIONINFO const* version, ISymmetricSeal* seal,
                        std::int64_t entries, std::size_t window, std::string& why) {
    std::int64_t const perChunk =
        static_cast<std::int64_t>(window) * static_cast<std::int64_t>(VQ_TRANSFER_PAIRS_PER_RECORD);
    for (std::int64_t left = entries; left > 0;) {
        std::int64_t const pairs = std::min(left, perChunk);
        std::size_t const size =
            WireSize(VQ_TYPE_OFFSET_TABLE_CHUNK, version, static_cast<std::size_t>(pairs));
        std::vector<unsigned char> chunk;
        if (size == 0 || !ReceiveFrame(data, seal, size, chunk, why) || !TransferAck(data, why))
            return false;
        left -= pairs;
    }
    return true;
}

std::size_t TransferWindow(ServiceRequest const& request) {
    std::int64_t const window = request.Number(VQSVCKEYWORD_ID_NUMRECORDSPERSEND,
                                               static_cast<std::int64_t>(kDefaultWindow)) &
                                0xFFFF;
    return window > 0 ? static_cast<std::size_t>(window) : kDefaultWindow;
}

SeedObject const* FindStoredObject(std::string const& safe, std::string const& folder,
                                   std::string const& name) {
    StoreRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto const found = registry.byPath.find(PathKey(safe, folder, name));
    return found != registry.byPath.end() ? found->second : nullptr;
}

SeedObject const* KeepStoredObject(std::string const& safe, std::string const& folder,
                                   std::string const& name, int objectType, std::string content,
                                   bool compressed, std::int64_t plainLength) {
    return Keep(safe, folder, name, objectType, std::move(content), compressed, plainLength);
}

bool ServePutFile(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    VaultSeed const& seed = exchange.Seed();
    SeedProfile const& profile = exchange.Profile();
    std::string const safeName = request.Text(VQSVCKEYWORD_ID_SAFENAME);
    std::string folder, name;
    SplitFolder(request.Text(VQSVCKEYWORD_ID_FILENAME), folder, name);
    SeedSafe const* safe = seed.FindSafe(safeName);
    if (safe == nullptr || seed.Access(*safe, exchange.session->userName) == 0) {
        answer.Fail("OWBTS010E Safe " + safeName + " was not found.\n");
        return true;
    }
    if ((seed.Access(*safe, exchange.session->userName) & kAccessStore) == 0) {
        answer.Fail("OWBTS017E User " + exchange.session->userName +
                    " is not authorized to store files in Safe " + safe->name + ".\n");
        return true;
    }
    int const objectType =
        static_cast<int>(request.Number(VQSVCKEYWORD_ID_OBJECTTYPE, kObjectTypeFile));
    std::string const key = PathKey(safe->name, folder, name);
    bool const images = VQ_TransferIsLegacy(&profile.version);
    if (request.Text(VQSVCKEYWORD_ID_CREATEEMPTYFILE) == "Y") {
        std::string why;
        SeedObject const* kept = Keep(safe->name, folder, name, objectType, "");
        if (!AddRecord(answer, 12, exchange.RecordPeer(), FileRecordValues(*kept, *safe), why))
            answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
        return true;
    }
    // Only a store with content has a data phase, which only the first
    // request of a message may open.
    if (index != 0) {
        answer.Fail("OWBTS003E Service " + request.service +
                    " cannot follow another request in a bundle.\n");
        return true;
    }
    std::int64_t const resume = request.Number(VQSVCKEYWORD_ID_RESUME_FROM_RECORD, 0);
    // An empty RESUMETYPE asks whether a broken store of the file waits.
    bool const asks = request.Has(VQSVCKEYWORD_ID_RESUMETYPE) &&
                      request.Text(VQSVCKEYWORD_ID_RESUMETYPE, "-").empty();
    PartialStore store;
    {
        StoreRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto const found = registry.partial.find(key);
        if (asks && resume == 0 && found != registry.partial.end()) {
            answer.Fail("OWBPE278E The file is in the staging area already (code = 1).\n");
            return true;
        }
        if (resume < 0 ||
            (resume > 0 && (found == registry.partial.end() ||
                            static_cast<std::size_t>(resume) > found->second.Count()))) {
            answer.Fail("OWBPE266E Cannot resume the store from record " + std::to_string(resume) +
                        ".\n");
            return true;
        }
        if (resume > 0) {
            store = found->second;
            store.records.resize(static_cast<std::size_t>(resume) * kRecord);
        }
    }
    std::size_t const window = TransferWindow(request);

    std::uint32_t ticket = 0;
    bool goOn = true;
    Connection* data =
        exchange.OpenDataFor(answer, "OWBPE267E No data connection for the store.\n", ticket, goOn);
    if (data == nullptr)
        return goOn;
    DataGuard guard(exchange, ticket);
    SealPtr dataSeal;
    if (!exchange.CloneDataSeal(dataSeal, answer, "OWBPE267E", "store"))
        return true;
    ISymmetricSeal* seal = dataSeal.get();

    std::string why;
    FILE_HEADER header{};
    bool ok = data->WriteTag(why) &&
              ReceiveRecord(*data, VQ_TYPE_FILE_HEADER, &profile.version, seal, &header,
                            sizeof header, why) &&
              data->WriteTag(why);
    if (ok && (header.ContentLength < 0 || header.ContentLength > kMaxStore)) {
        why = "content length " + std::to_string(header.ContentLength) + " refused";
        ok = false;
    }
    unsigned blockSize = 16;
    if (ok && vqcrypto_sym_get_block_size(header.SymmetricAlgorithm, &blockSize) != 0) {
        why = "unknown symmetric algorithm " + std::to_string(header.SymmetricAlgorithm);
        ok = false;
    }
    std::size_t const total = static_cast<std::size_t>(
        (std::max<std::int64_t>(header.ContentLength, 0) + kRecord - 1) / kRecord);
    if (ok && resume > 0 && store.contentLength != header.ContentLength) {
        why = "the resumed store has another length";
        ok = false;
    }
    if (ok && static_cast<std::size_t>(resume) > total) {
        why = "resumed beyond the end";
        ok = false;
    }
    store.blob.assign(header.KeyBlob, header.KeyBlob + sizeof header.KeyBlob);
    OPENSSL_cleanse(header.KeyBlob, sizeof header.KeyBlob);
    store.contentLength = header.ContentLength;
    store.blockSize = blockSize;
    store.images = images;

    Fault const* reset = exchange.fired[index].Find(FaultKind::ResetAfterRecords);
    bool vaultReset = false;
    std::size_t acknowledged = static_cast<std::size_t>(resume);
    if (ok)
        ok =
            ReceiveRecords(*data, store, static_cast<std::size_t>(resume), total, window,
                           reset != nullptr ? reset->ValueOr(1) : 0, acknowledged, vaultReset, why);
    // An HTTP front end ends a last window the Vault did not acknowledge.
    if (ok && !images && total > static_cast<std::size_t>(resume) &&
        (total - static_cast<std::size_t>(resume)) % window != 0)
        ok = data->WriteTag(why);
    FILE_TRAILER trailer{};
    if (ok && VQ_TransferHasTrailer(&profile.version)) {
        ok = ReceiveRecord(*data, VQ_TYPE_FILE_TRAILER, &profile.version, seal, &trailer,
                           sizeof trailer, why);
        bool const wrongEcho = ok && exchange.fired[index].Has(FaultKind::WrongEcho);
        if (wrongEcho)
            trailer.Challenge[0] ^= 0x01;
        ok = ok && SendFrame(*data, seal, trailer.Challenge, sizeof trailer.Challenge, why);
        if (ok && wrongEcho) {
            // The client refuses the store and leaves.
            why = "echo changed (fault)";
            ok = false;
        }
        if (ok && trailer.OffsetTableEntries > 0)
            ok = ReceiveOffsetTable(*data, &profile.version, seal, trailer.OffsetTableEntries,
                                    window, why);
    }
    exchange.Log(JsonLine()
                     .Text("event", "store")
                     .Text("file", safe->name + "\\" + TrimFolder(folder) + "\\" + name)
                     .Number("from", resume)
                     .Number("records", static_cast<std::int64_t>(store.Count()))
                     .Number("offsetTable", trailer.OffsetTableEntries)
                     .Bool("complete", ok)
                     .Text("reason", why));
    if (!ok) {
        // What was acknowledged stays for a resume.
        {
            store.records.resize(std::min(store.records.size(), acknowledged * kRecord));
            StoreRegistry& registry = Registry();
            std::lock_guard<std::mutex> lock(registry.mutex);
            registry.partial[key] = store;
        }
        if (!vaultReset)
            return false;  // the client left the data connection and reads no answer
        answer.Fail(reset->text.empty() ? "OWBPE267E Store file failed: " + why + ".\n"
                                        : reset->text);
        return true;
    }
    guard.Keep();

    std::vector<unsigned char> plain;
    std::vector<unsigned char> digest, plainDigest;
    if (!PlainRecords(store, plain, why)) {
        answer.Fail("OWBPE270E " + why + ".\n");
        return true;
    }
    bool digestMatches = images;  // the image form carries no digest
    if (!digestMatches && Digest(store, header.DigestAlgorithm, nullptr, digest))
        digestMatches = std::equal(digest.begin(), digest.end(), trailer.Digest);
    if (!digestMatches && Digest(store, header.DigestAlgorithm, &plain, plainDigest))
        digestMatches = std::equal(plainDigest.begin(), plainDigest.end(), trailer.Digest);
    if (!digestMatches) {
        OPENSSL_cleanse(plain.data(), plain.size());
        answer.Fail("OWBPE270E The stored file was corrupted during transmission.\n");
        return true;
    }
    std::string content(plain.begin(), plain.begin() + static_cast<long>(header.ContentLength));
    OPENSSL_cleanse(plain.data(), plain.size());
    SeedObject const* kept =
        Keep(safe->name, folder, name, objectType, std::move(content),
             (header.Flags & VQ_FILE_FLAG_COMPRESSED) != 0, header.PlainLength);
    if (!AddRecord(answer, 12, exchange.RecordPeer(), FileRecordValues(*kept, *safe), why))
        answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
    return true;
}

bool ServeTransferFileDetails(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const safeName = request.Text(VQSVCKEYWORD_ID_SAFENAME);
    std::string folder, name;
    SplitFolder(request.Text(VQSVCKEYWORD_ID_FILENAME), folder, name);
    SeedSafe const* safe = exchange.Seed().FindSafe(safeName);
    if (safe == nullptr || exchange.Seed().Access(*safe, exchange.session->userName) == 0) {
        answer.Fail("OWBTS010E Safe " + safeName + " was not found.\n");
        return true;
    }
    PartialStore store;
    {
        StoreRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto const found = registry.partial.find(PathKey(safe->name, folder, name));
        if (found == registry.partial.end()) {
            answer.Fail("OWBPE266E No interrupted store of " + folder + "\\" + name + ".\n");
            return true;
        }
        store = found->second;
    }
    std::vector<unsigned char> iv(16, 0);
    std::copy(
        store.iv.begin(),
        store.iv.begin() + static_cast<long>(std::min<std::size_t>(store.iv.size(), iv.size())),
        iv.begin());
    std::string why;
    bool const written = AddRecord(answer, 173, exchange.RecordPeer(),
                                   {{"OriginalFileSize", store.contentLength},
                                    {"FileKey", store.blob},
                                    {"Options", std::int64_t{0}},
                                    {"nRecordsCount", static_cast<std::int64_t>(store.Count())},
                                    {"szCategoryValue", iv},
                                    {"FileName", name}},
                                   why);
    OPENSSL_cleanse(store.blob.data(), store.blob.size());
    if (!written)
        answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
    return true;
}

}  // namespace testvault
