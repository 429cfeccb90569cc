// Block writes into an open object (its token from OpenFile):
//
//   SeekWriteFileBlockServ  positions the object at DATABLOCKOFFSET (-1: its
//                           end): the object's 12, then the 480-byte chunk
//                           that holds the offset as a direct block (one 49
//                           and the chunk's stored form as the raw part,
//                           under a fresh key), then a 51 (the chunk's
//                           number, a fresh digest state and chaining
//                           value). The object is written from that chunk's
//                           start on;
//   WriteFileBlockServ      the data over the data connection as a store
//                           sends it (header with the key, the records, the
//                           trailer; the challenge echoed), decrypted and
//                           written at the position, which then moves past
//                           it; the object's 12 of its new content.
//
// A write whose request a scripted Rc fault fails changes nothing. A token
// that is not open fails with OWBTS079E, a write before a seek with
// OWBTS081E, an offset outside the object with OWBTS080E. The content and
// the keys never reach the log: only positions and sizes do.

#include <openssl/crypto.h>

#include <map>
#include <mutex>

#include "Cryptolib/vqcrypto_hash.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/FileTransferRecords.h"
#include "testvault/VaultBlocks.h"
#include "testvault/VaultCrypto.h"
#include "testvault/VaultFiles.h"
#include "testvault/VaultServices.h"

namespace testvault {

namespace {

constexpr std::int64_t kChunk = 480;

std::mutex g_PositionMutex;
std::map<std::string, std::int64_t> g_Position;  // by token: where the next write goes

// The open object a block write names, with its Safe; null with the answer
// failed.
SeedObject const* WrittenObject(Exchange& exchange, ServiceRequest const& request,
                                RequestAnswer& answer, SeedSafe const** safe) {
    OpenObject open;
    if (!OpenedObject(request.Text(VQSVCKEYWORD_ID_OPENFILETOKEN), open)) {
        answer.Fail("OWBTS079E The file is not open.\n");
        return nullptr;
    }
    return RequestedObject(exchange, request, answer, safe);
}

bool CannotWrite(RequestAnswer& answer, std::string const& why) {
    answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
    return true;
}

}  // namespace

bool ServeSeekWriteFileBlock(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    SeedSafe const* safe = nullptr;
    SeedObject const* object = WrittenObject(exchange, request, answer, &safe);
    if (object == nullptr)
        return true;
    std::string content = ObjectContent(*object);
    std::int64_t const size = static_cast<std::int64_t>(content.size());
    std::int64_t offset = request.Number(VQSVCKEYWORD_ID_DATABLOCKOFFSET, -2);
    if (offset == -1)
        offset = size;
    if (offset < 0 || offset > size) {
        OPENSSL_cleanse(content.data(), content.size());
        answer.Fail("OWBTS080E The offset " + std::to_string(offset) + " lies outside the file.\n");
        return true;
    }
    std::int64_t const start = offset / kChunk * kChunk;
    std::string plain = content.substr(static_cast<std::size_t>(start),
                                       static_cast<std::size_t>(std::min(kChunk, size - start)));
    OPENSSL_cleanse(content.data(), content.size());
    SeedProfile const& profile = exchange.Profile();
    std::string stored, why;
    std::vector<RecordValue> values;
    bool ok =
        DirectBlock(plain, profile.symmetricAlgorithm, profile.version, start, stored, values, why);
    OPENSSL_cleanse(plain.data(), plain.size());
    // The digest of what is written from here on starts afresh; the chain
    // goes on from a value of its own.
    std::vector<unsigned char> state(720, 0), chain(16, 0);
    vqcrypto_hash_handle* digest = nullptr;
    ok = ok && vqcrypto_hash_init(VQ_TransferDigestAlgorithm(&profile.version), &digest) == 0 &&
         vqcrypto_hash_encode(digest, static_cast<unsigned>(state.size()),
                              reinterpret_cast<char*>(state.data())) == 0 &&
         VaultCrypto::Random(chain.data(), chain.size());
    if (digest != nullptr)
        vqcrypto_hash_shutdown(&digest);
    if (!ok)
        return CannotWrite(answer, why.empty() ? "no digest state" : why);
    BINVERSIONINFO const* peer = exchange.RecordPeer();
    if (!AddRecord(answer, 12, peer, FileRecordValues(*object, *safe), why) ||
        !AddRecord(answer, 49, peer, values, why) ||
        !AddRecord(answer, 51, peer,
                   {{"CurrentRecord", start / kChunk}, {"StoredMdCtx", state}, {"LastIV", chain}},
                   why))
        return CannotWrite(answer, why);
    answer.raw = std::move(stored);
    {
        std::lock_guard<std::mutex> lock(g_PositionMutex);
        g_Position[request.Text(VQSVCKEYWORD_ID_OPENFILETOKEN)] = start;
    }
    exchange.Log(
        JsonLine().Text("event", "seekwrite").Number("offset", offset).Number("from", start));
    return true;
}

bool ServeWriteFileBlock(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    SeedSafe const* safe = nullptr;
    SeedObject const* object = WrittenObject(exchange, request, answer, &safe);
    if (object == nullptr)
        return true;
    std::string const token = request.Text(VQSVCKEYWORD_ID_OPENFILETOKEN);
    std::int64_t position = -1;
    {
        std::lock_guard<std::mutex> lock(g_PositionMutex);
        auto const found = g_Position.find(token);
        if (found != g_Position.end())
            position = found->second;
    }
    if (position < 0) {
        answer.Fail("OWBTS081E The file was not positioned for writing.\n");
        return true;
    }
    std::string plain;
    if (!ReceiveBlockWrite(exchange, index, answer, plain))
        return false;
    if (answer.rc != 0)
        return true;
    // A write the Vault refuses (a scripted Rc) changes nothing.
    if (exchange.fired[index].Has(FaultKind::Rc)) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return true;
    }
    std::string content = ObjectContent(*object);
    std::size_t const at = static_cast<std::size_t>(position);
    std::string written = content.substr(0, std::min(at, content.size()));
    written.resize(at, '\0');
    written += plain;
    if (written.size() < content.size())
        written.append(content, written.size(), std::string::npos);
    OPENSSL_cleanse(content.data(), content.size());
    SeedObject const* kept =
        KeepObject(safe->name, object->folder, object->name, ObjectType(*object), written);
    OPENSSL_cleanse(written.data(), written.size());
    {
        std::lock_guard<std::mutex> lock(g_PositionMutex);
        g_Position[token] = position + static_cast<std::int64_t>(plain.size());
    }
    std::string why;
    if (!AddRecord(answer, 12, exchange.RecordPeer(), FileRecordValues(*kept, *safe), why))
        return CannotWrite(answer, why);
    exchange.Log(JsonLine()
                     .Text("event", "write")
                     .Number("at", position)
                     .Number("size", static_cast<std::int64_t>(plain.size()))
                     .Text("last", request.Text(VQSVCKEYWORD_ID_LASTWRITE)));
    OPENSSL_cleanse(plain.data(), plain.size());
    return true;
}

}  // namespace testvault
