#include "MultiPlatClient/SendFile.h"

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/vqcrypto_constkey.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/FileTransferCore.h"
#include "MultiPlatClient/SocketWait.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UICallbacks.h"
#include "Owbglbl/FileTransferRecords.h"
#include "Owbglbl/SafeString.h"
#include "Owbglbl/TaggedAlloc.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kRecord = VQ_TRANSFER_RECORD_SIZE;
constexpr std::size_t kImage = VQ_TRANSFER_RECORD_IMAGE_SIZE;
constexpr char kWrongEcho[] = "Send File has failed, wrong file signature was received";

// Bytes wiped when they go.
struct Wiped {
    std::vector<unsigned char> bytes;
    explicit Wiped(std::size_t size = 0) : bytes(size, 0) {}
    ~Wiped() {
        if (!bytes.empty())
            OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    unsigned char* data() { return bytes.data(); }
};

struct StoreState : FileTransferCore {
    std::FILE* ownFile = nullptr;      // the compressed copy or the file by path
    std::FILE* offsetTable = nullptr;  // the compressed copy's offset table
    bool noDelay = false;

    ~StoreState() {
        if (ownFile != nullptr)
            std::fclose(ownFile);
        if (offsetTable != nullptr)
            std::fclose(offsetTable);
    }
};

long CryptoFailure(StoreState& s, VQCRYPTO_STATUS code, int step) {
    FormatCommMessage(s.block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM027S,
                      static_cast<int>(code), step);
    return -1;
}

long Random(StoreState& s, void* out, std::size_t length, int step) {
    VQCRYPTO_STATUS const code = vqcrypto_rng_get_random_bytes(GetTransportCryptoProvider(),
                                                               static_cast<unsigned>(length), out);
    return code == 0 ? 0 : CryptoFailure(s, code, step);
}

std::int64_t SendChunk(Comm_server_block* block) {
    std::int64_t const chunk = block->lTransferCounts[3];
    return chunk > 0 ? chunk : 1;
}

long ReadAck(StoreState& s) {
    unsigned char ack[VQ_TRANSFER_ACK_SIZE];
    return FileTransferReceiveRaw(s, ack, sizeof ack, nullptr);
}

// The content: memory bytes, a file, or carried-over bytes then a file.
struct Source {
    char const* memory = nullptr;
    std::int64_t memoryLeft = 0;
    std::FILE* file = nullptr;
    // Up to `wanted` bytes; the count (0 at the end or on a read error).
    std::size_t Read(unsigned char* out, std::size_t wanted) {
        std::size_t got = 0;
        if (memoryLeft > 0) {
            std::size_t const n =
                std::min<std::size_t>(wanted, static_cast<std::size_t>(memoryLeft));
            std::memcpy(out, memory, n);
            memory += n;
            memoryLeft -= static_cast<std::int64_t>(n);
            got = n;
        }
        while (got < wanted && file != nullptr) {
            std::size_t const n = std::fread(out + got, 1, wanted - got, file);
            if (n == 0)
                break;
            got += n;
        }
        return got;
    }
};

std::int64_t FileSize(std::FILE* file) {
    struct stat status {};
    if (file == nullptr || ::fstat(::fileno(file), &status) != 0)
        return 0;
    return static_cast<std::int64_t>(status.st_size);
}

// Copies the resume fields of the acknowledged content into the caller's
// record: records done, the header's key blob, a duplicate of the digest and
// the chaining value.
long KeepResumeState(StoreState& s, FileSendParms* parms, std::uint64_t records,
                     unsigned char const* blob, unsigned char const* chaining) {
    parms->ullRecordsDone = records;
    std::memcpy(parms->KeyBlob, blob, sizeof parms->KeyBlob);
    vqcrypto_hash_handle* copy = nullptr;
    VQCRYPTO_STATUS const code = vqcrypto_hash_duplicate(s.digest, &copy);
    if (code != 0)
        return CryptoFailure(s, code, 37);
    if (parms->pDigestState != nullptr)
        vqcrypto_hash_shutdown(&parms->pDigestState);
    parms->pDigestState = copy;
    std::memcpy(parms->ChainingValue, chaining, sizeof parms->ChainingValue);
    return 0;
}

// The file key and the header's blob (before the Safe-key wrap).
long PrepareKey(StoreState& s, FileSendParms* parms, unsigned char* blob, bool oldVault) {
    Comm_server_block* block = s.block;
    int const symAlg = block->iSymmetricAlgorithm;
    unsigned keySize = 0;
    VQCRYPTO_STATUS code = vqcrypto_sym_get_key_size_in_bytes(symAlg, &keySize);
    if (code != 0 || keySize == 0 || keySize > sizeof s.material)
        return CryptoFailure(s, code, 19);
    code = vqcrypto_sym_get_block_size(symAlg, &s.blockSize);
    if (code != 0 || s.blockSize == 0 || s.blockSize > 16)
        return CryptoFailure(s, code, 20);
    std::uint64_t const mode = parms->ullKeyMode;
    if (mode == 2 || mode == 3) {
        code = vqcrypto_sym_decode(sizeof parms->SafeKey, parms->SafeKey, &s.safeKey);
        if (code != 0)
            return CryptoFailure(s, code, 21);
    }
    std::size_t const encodedLength = oldVault ? 16 : 80;
    if (parms->bPreEncrypted) {
        std::memcpy(s.iv, parms->PreEncryptionKey, s.blockSize);
        code = vqcrypto_sym_decode(static_cast<unsigned>(encodedLength),
                                   parms->PreEncryptionKey + 16, &s.key);
        if (code != 0)
            return CryptoFailure(s, code, 114);
        unsigned algorithm = 0;
        code = vqcrypto_sym_get_alg_id(s.key, &algorithm);
        if (code != 0)
            return CryptoFailure(s, code, 166);
        if (static_cast<int>(algorithm) != symAlg)
            return FileTransferFail(
                s,
                "Send file failed: content encrypted with another algorithm than the "
                "connection's cannot be stored");
        if (oldVault) {
            code = vqcrypto_sym_get_key_material(s.key, sizeof s.material, s.material);
            if (code != 0)
                return CryptoFailure(s, code, 115);
            std::memcpy(blob, s.material, sizeof s.material);
        } else {
            std::memcpy(blob, parms->PreEncryptionKey + 16, 80);
        }
        return 0;
    }
    if (parms->bResume) {
        std::memcpy(blob, parms->KeyBlob, 80);
        if (mode == 2 || mode == 3) {
            unsigned produced = 0;
            code = vqcrypto_sym_ecb_decrypt(s.safeKey, 0, 80, parms->KeyBlob, sizeof s.material,
                                            &produced, s.material);
            if (code != 0)
                return CryptoFailure(s, code, 22);
            std::memcpy(blob, s.material, sizeof s.material);
            code = vqcrypto_sym_create_key(symAlg, keySize, s.material, &s.key);
            if (code != 0)
                return CryptoFailure(s, code, 147);
        } else if (mode == 4) {
            std::memcpy(s.material, block->SessionKey, sizeof s.material);
            code = vqcrypto_sym_create_key(symAlg, keySize, s.material, &s.key);
            if (code != 0)
                return CryptoFailure(s, code, 23);
        } else {
            code =
                vqcrypto_sym_decode(static_cast<unsigned>(encodedLength), parms->KeyBlob, &s.key);
            if (code != 0)
                return CryptoFailure(s, code, 23);
        }
        return 0;
    }
    // A fresh key: the session key in key mode 4, else random bytes; the IV
    // is random. All from the generator, none from a clock.
    if (mode == 4) {
        std::memcpy(s.material, block->SessionKey, sizeof s.material);
    } else if (Random(s, s.material, keySize, 25) != 0) {
        return -1;
    }
    if (Random(s, s.iv, s.blockSize, 26) != 0)
        return -1;
    code = vqcrypto_sym_create_key(symAlg, keySize, s.material, &s.key);
    if (code != 0)
        return CryptoFailure(s, code, 27);
    if ((mode == 1 || mode == 4) && !oldVault) {
        char encoded[80] = {};
        code = vqcrypto_sym_encode(s.key, sizeof encoded, encoded);
        std::memcpy(blob, encoded, sizeof encoded);
        OPENSSL_cleanse(encoded, sizeof encoded);
        if (code != 0)
            return CryptoFailure(s, code, 28);
    } else {
        std::memset(blob, 0, 80);
        std::memcpy(blob, s.material, keySize);
    }
    return 0;
}

long SendOffsetTable(StoreState& s, FileSendParms* parms, std::int64_t entries) {
    Comm_server_block* block = s.block;
    std::int64_t const perChunk =
        FileTransferWindowSize(block) * static_cast<std::int64_t>(VQ_TRANSFER_PAIRS_PER_RECORD);
    std::vector<std::int64_t> chunk;
    std::int64_t left = entries;
    for (std::int64_t sequence = 0; left > 0; ++sequence) {
        std::int64_t const pairs = std::min(left, perChunk);
        chunk.assign(static_cast<std::size_t>(1 + 2 * pairs), 0);
        chunk[0] = sequence;
        if (std::fread(chunk.data() + 1, 16, static_cast<std::size_t>(pairs), s.offsetTable) !=
            static_cast<std::size_t>(pairs))
            return FileTransferFail(s, "Read offset table error");
        long consumed = 0;
        long result =
            SendTypedRecord(&block->iDataSocket, VQ_TYPE_OFFSET_TABLE_CHUNK,
                            GetCommBlockVaultVersion(block), static_cast<long>(pairs),
                            s.dataSeal.get(), chunk.data(), block->szErrorText, &consumed, &s.call);
        if (result == 0)
            result = ReadAck(s);
        if (result != 0)
            return result;
        FileTransferPollStatus(s);
        left -= pairs;
        (void)parms;
    }
    return 0;
}

// One store as its steps (kStoreSteps, below) hand it on: the caller's
// record, the transfer's core, the Vault's layout and what each step found
// for the next. Above each member the step that sets it and the steps that
// read it ("->"); SendRecords' reads include those of its helpers.
struct StoreRun {
    StoreRun(Comm_server_block* b, FileSendParms* p, StoreState& state)
        : block(b), parms(p), s(state) {}
    // The caller's -> every step but OpenSource and PositionSource.
    Comm_server_block* block;
    // The caller's -> every step but PrepareDataConnection and FinishStore.
    FileSendParms* parms;
    // The caller's (what outlives the call: seal, keys, digest, resume) <-> every step.
    StoreState& s;
    // PrepareDataConnection -> PrepareHeader, SendHeader, SendTrailer.
    BINVERSIONINFO const* version = nullptr;
    // PrepareDataConnection -> PrepareHeader, SendRecords, EndRecords (images without an IV).
    bool legacy = false;
    // PrepareDataConnection -> PrepareHeader (2.00 or older: the key blob of 16 bytes).
    bool oldVault = false;
    // PrepareDataConnection -> PrepareHeader, SendTrailer (the Vault takes a trailer).
    bool trailer = false;
    // PrepareDataConnection -> SendRecords (records between two acknowledgements).
    std::int64_t window = 0;
    // PrepareDataConnection -> SendRecords (records in one send).
    std::int64_t perSend = 0;
    // PrepareDataConnection (sized) -> SendRecords.
    Wiped sendBuffer;
    // OpenSource -> PrepareHeader, SendTrailer.
    bool compressed = false;
    // OpenSource -> PositionSource, SendRecords.
    Source source;
    // OpenSource -> PrepareHeader.
    std::int64_t plainLength = 0;
    // OpenSource -> PrepareHeader, PositionSource.
    std::int64_t contentLength = 0;
    // PrepareHeader, SendHeader (its digest algorithm) -> SendRecords, EndRecords, SendTrailer.
    FILE_HEADER header{};
    // PositionSource -> FinishStore (the progress's whole).
    long total = 0;
    // PositionSource -> SendRecords, EndRecords (records of the store before this call).
    std::uint64_t recordsDone = 0;
    // PositionSource -> SendRecords, which counts it down (content bytes still to send).
    std::int64_t left = 0;
    // SendRecords -> EndRecords (the last cipher block).
    unsigned char chaining[16] = {};
    // SendRecords -> EndRecords (the records of this call).
    std::int64_t records = 0;
    // SendRecords -> EndRecords (when the records began, for the rate).
    std::int64_t started = 0;
    // SendRecords -> EndRecords.
    std::int64_t sentBytes = 0;
    // SendRecords -> EndRecords (the last window ended on an acknowledgement).
    bool endedOnAck = false;
};

// The call context, the data seal, the network presets, the data socket's
// buffer and, where the block asks for it, no delay on it.
long PrepareDataConnection(StoreRun& r) {
    Comm_server_block* block = r.block;
    StoreState& s = r.s;
    s.block = block;
    s.call = CommCallContext{block, static_cast<std::int32_t>(block->lRequestTimeout / 1000), 0};
    if (FileTransferCloneSeal(s, 167) != 0)
        return -1;
    SetDefaultNetworkPerformance(block);
    r.version = GetCommBlockVaultVersion(block);
    r.legacy = VQ_TransferIsLegacy(r.version);
    r.oldVault = !BinVersionIsGreater(r.version, &VERSION_2_00);
    r.trailer = VQ_TransferHasTrailer(r.version);
    r.window = FileTransferWindowSize(block);
    r.perSend = r.legacy ? static_cast<std::int64_t>(VQ_TRANSFER_LEGACY_RECORDS_PER_SEND)
                         : SendChunk(block);
    r.sendBuffer.bytes.assign(static_cast<std::size_t>(r.perSend) * kImage + 16, 0);
    int const socketBuffer =
        static_cast<int>(VQ_TransferSocketBufferSize(static_cast<std::uint64_t>(SendChunk(block))));
    ::setsockopt(block->iDataSocket, SOL_SOCKET, SO_SNDBUF, &socketBuffer, sizeof socketBuffer);
    if (block->bDataNoDelay != 0) {
        int const one = 1;
        if (::setsockopt(block->iDataSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
            FormatCommError(block->szErrorText, kOWBCM004S, errno, __FILE__, __LINE__, -1);
            ClientCloseSocket(COMM_SOCKET_DATA, &s.call, COMM_CLOSE_ALWAYS);
            return -1;
        }
        s.noDelay = true;
    }
    return 0;
}

// The source (memory, a file, carried-over bytes then a file), the length
// that travels and the plain length the header names.
long OpenSource(StoreRun& r) {
    FileSendParms* parms = r.parms;
    StoreState& s = r.s;
    r.compressed = (parms->ucFlags & SEND_FLAG_COMPRESSED) != 0;
    std::FILE* file = parms->pFile;
    if (r.compressed || parms->iSourceKind == SEND_FROM_PATH) {
        std::string const path =
            (r.compressed ? parms->CompressedName : parms->SourcePath).GetUTF8();
        s.ownFile = std::fopen(path.c_str(), "rbe");
        if (s.ownFile == nullptr)
            return FileTransferFail(s, "Read file error");
        file = s.ownFile;
    }
    r.plainLength = parms->pFile != nullptr && !r.compressed
                        ? FileSize(parms->pFile)
                        : static_cast<std::int64_t>(parms->ullPlainLength);
    switch (parms->iSourceKind) {
        case SEND_FROM_MEMORY:
            r.source.memory = parms->pData;
            r.source.memoryLeft =
                parms->pData != nullptr ? std::max<std::int64_t>(parms->lLength, 0) : 0;
            r.contentLength = r.source.memoryLeft;
            r.plainLength = r.contentLength;
            break;
        case SEND_EMPTY:
            r.plainLength = 0;
            break;
        case SEND_CARRIED_THEN_FILE:
            r.source.memory = parms->pData;
            r.source.memoryLeft =
                parms->pData != nullptr ? std::max<std::int64_t>(parms->lLength, 0) : 0;
            r.source.file = file;
            r.contentLength = r.source.memoryLeft + FileSize(file);
            if (parms->ppRemainder != nullptr)
                r.contentLength -= r.contentLength % static_cast<std::int64_t>(kRecord);
            break;
        default:
            if (file == nullptr)
                return FileTransferFail(s, "Read file error");
            r.source.file = file;
            r.contentLength = FileSize(file);
            if (parms->iSourceKind == SEND_FROM_PATH && !r.compressed)
                r.plainLength = r.contentLength;
            break;
    }
    if (r.compressed && parms->pFile != nullptr)
        r.plainLength = FileSize(parms->pFile);
    return 0;
}

// The file key and the header: lengths, flags, name, algorithms, and the key
// blob (wrapped under the Safe key in key modes 2 and 3, with its digest).
long PrepareHeader(StoreRun& r) {
    Comm_server_block* block = r.block;
    FileSendParms* parms = r.parms;
    StoreState& s = r.s;
    FILE_HEADER& header = r.header;
    if (PrepareKey(s, parms, header.KeyBlob, r.oldVault) != 0)
        return -1;
    header.ContentLength = r.contentLength;
    header.PlainLength = r.plainLength;
    std::int64_t flags = 0;
    if (r.compressed)
        flags |= VQ_FILE_FLAG_COMPRESSED;
    if (parms->bDirectAccessStore) {
        flags |= VQ_FILE_FLAG_DIRECT_ACCESS;
    } else {
        flags |= VQ_FILE_FLAG_CBC_RECORDS;
        if (r.trailer)
            flags |= VQ_FILE_FLAG_SIGNED;
        if (!r.legacy)
            flags |= VQ_FILE_FLAG_STORE_OFFSET_TABLE;
    }
    header.Flags = flags;
    CQZGI18NString const& name =
        parms->AlternativeName.IsEmpty() ? parms->HeaderName : parms->AlternativeName;
    SafeStrncpy(header.FileName, name.GetUTF8(), sizeof header.FileName);
    header.SymmetricAlgorithm = block->iSymmetricAlgorithm;
    header.DigestAlgorithm = VQ_TransferDigestAlgorithm(r.version);
    // The blob kept for a resume is the one that travels in the header.
    if ((parms->ullKeyMode == 2 || parms->ullKeyMode == 3) && !parms->bPreEncrypted) {
        unsigned char wrapped[80] = {};
        unsigned produced = 0;
        VQCRYPTO_STATUS code =
            vqcrypto_sym_ecb_encrypt(s.safeKey, 0, sizeof header.KeyBlob, header.KeyBlob,
                                     sizeof wrapped, &produced, wrapped);
        std::memcpy(header.KeyBlob, wrapped, sizeof wrapped);
        OPENSSL_cleanse(wrapped, sizeof wrapped);
        if (code != 0)
            return CryptoFailure(s, code, 29);
        unsigned digestLength = 0;
        code =
            vqcrypto_sym_get_key_digest(s.safeKey, block->iHashAlgorithm, sizeof header.KeyDigest,
                                        &digestLength, header.KeyDigest);
        if (code != 0)
            return CryptoFailure(s, code, 30);
    }
    return 0;
}

// The digest (a resumed store's continued) and the record cipher, then the
// header between the front end's tags of an HTTP-wrapped session.
long SendHeader(StoreRun& r) {
    Comm_server_block* block = r.block;
    FileSendParms* parms = r.parms;
    StoreState& s = r.s;
    if (FileTransferIsHttp(block)) {
        long const tagged = FileTransferReadTag(s);
        if (tagged != 0)
            return tagged;
    }
    VQCRYPTO_STATUS code = 0;
    if (parms->bResume && parms->pDigestState != nullptr) {
        code = vqcrypto_hash_duplicate(parms->pDigestState, &s.digest);
        if (code != 0)
            return CryptoFailure(s, code, 31);
        int algorithm = 0;
        if (vqcrypto_hash_get_algid_by_handle(s.digest, &algorithm) == 0)
            r.header.DigestAlgorithm = algorithm;
        std::memcpy(s.iv, parms->ChainingValue, s.blockSize);
    } else {
        if (parms->bResume)
            std::memcpy(s.iv, parms->ChainingValue, s.blockSize);
        if (vqcrypto_hash_init(r.header.DigestAlgorithm, &s.digest) != 0)
            return FileTransferFail(s, "Encryption has failed (Hash Init)");
    }
    code = vqcrypto_sym_create_cbc_enc_handle(s.key, 0, s.iv, &s.cipher);
    if (code != 0) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM033E,
                          static_cast<int>(code));
        return -1;
    }
    long consumed = 0;
    long const result =
        SendTypedRecord(&block->iDataSocket, VQ_TYPE_FILE_HEADER, r.version, sizeof r.header,
                        s.dataSeal.get(), &r.header, block->szErrorText, &consumed, &s.call);
    if (result != 0)
        return result;
    if (FileTransferIsHttp(block))
        return FileTransferReadTag(s);
    return 0;
}

// The progress and, for a resumed store from a file, the file at the first
// record not yet acknowledged.
long PositionSource(StoreRun& r) {
    FileSendParms* parms = r.parms;
    StoreState& s = r.s;
    r.total = r.contentLength < 1 ? 100 : static_cast<long>(r.contentLength);
    if (!parms->bResume) {
        if (UIIsProgressStopped() != 0)
            return FileTransferFail(s, kCanceledByUser);
        UIProgressInit(UIGetServerTransUIContext(), r.total, 0, nullptr);
    }
    r.recordsDone = parms->bResume ? parms->ullRecordsDone : 0;
    r.left = r.contentLength;
    if (parms->bResume && parms->iSourceKind == SEND_FROM_FILE && r.source.file != nullptr) {
        std::int64_t const offset =
            static_cast<std::int64_t>(r.recordsDone) * static_cast<std::int64_t>(kRecord);
        if (std::fseek(r.source.file, offset, SEEK_SET) != 0) {
            ClientCloseSocket(COMM_SOCKET_DATA, &s.call, COMM_CLOSE_HTTP);
            return FileTransferFail(s, "OWBCM039S Error in using object\n");
        }
        r.left = r.contentLength > offset ? r.contentLength - offset : 0;
    }
    return 0;
}

// The record loop's own state: the read buffer, the record in its three
// forms, the send buffer's fill and the window's start.
struct RecordLoop {
    Wiped readBuffer{VQ_TRANSFER_READ_BUFFER_SIZE};
    std::size_t readFill = 0;
    std::size_t readAt = 0;
    Wiped plain{kRecord};
    unsigned char cipher[kRecord];
    unsigned char image[kImage];
    std::int64_t inBuffer = 0;
    std::size_t bufferUsed = 0;
    bool firstRecord = true;
    bool windowStart = true;
    std::int64_t lastReport = 0;
    bool digestPlain = false;
    bool unchanged = false;  // the records travel as the source holds them
};

enum class NextRecord { Taken, SourceEnded, Failed };

// The next record's plaintext from the source: the read buffer filled again
// when it is used up (the partial record at the end of carried-over bytes
// goes back to the caller), a short last record padded.
NextRecord TakePlainRecord(StoreRun& r, RecordLoop& l, long* result) {
    FileSendParms* parms = r.parms;
    StoreState& s = r.s;
    if (l.readAt >= l.readFill) {
        l.readFill = r.source.Read(l.readBuffer.data(), VQ_TRANSFER_READ_BUFFER_SIZE);
        l.readAt = 0;
        if (l.readFill == 0) {
            *result = FileTransferFail(s, "Read file error");
            return NextRecord::Failed;
        }
        if (parms->iSourceKind == SEND_CARRIED_THEN_FILE && parms->ppRemainder != nullptr &&
            l.readFill < VQ_TRANSFER_READ_BUFFER_SIZE && l.readFill % kRecord != 0) {
            // The partial record at the end goes back to the caller.
            std::size_t const tail = l.readFill % kRecord;
            char* remainder = static_cast<char*>(TaggedAlloc(tail));
            if (remainder == nullptr) {
                *result = FileTransferFail(s, kOWBCM023S);
                return NextRecord::Failed;
            }
            std::memcpy(remainder, l.readBuffer.data() + l.readFill - tail, tail);
            *parms->ppRemainder = remainder;
            if (parms->plRemainderLength != nullptr)
                *parms->plRemainderLength = static_cast<std::int64_t>(tail);
            l.readFill -= tail;
            if (l.readFill == 0)
                return NextRecord::SourceEnded;
        }
    }
    std::size_t const take =
        std::min({kRecord, l.readFill - l.readAt, static_cast<std::size_t>(r.left)});
    std::memcpy(l.plain.data(), l.readBuffer.data() + l.readAt, take);
    l.readAt += take;
    r.left -= static_cast<std::int64_t>(take);
    if (take < kRecord) {
        std::size_t const pad = kRecord - take;
        if (parms->bPreEncrypted) {
            if (parms->pData == nullptr || parms->lLength < static_cast<std::int64_t>(pad)) {
                SetCommErrorText(r.block, "Not enough random bytes supplied (%d).",
                                 static_cast<int>(pad));
                *result = -1;
                return NextRecord::Failed;
            }
            std::memcpy(l.plain.data() + take, parms->pData, pad);
        } else if (parms->bDirectAccessStore) {
            std::memset(l.plain.data() + take, 0, pad);
        } else if (Random(s, l.plain.data() + take, pad, 34) != 0) {
            *result = -1;
            return NextRecord::Failed;
        }
        r.left = 0;
    }
    return NextRecord::Taken;
}

// The record encrypted (unless it travels as it is), into the send buffer
// as an image (below 1.60) or as itself after the transfer's IV, and into
// the digest.
long AddRecordToBuffer(StoreRun& r, RecordLoop& l) {
    StoreState& s = r.s;
    unsigned char* out = r.sendBuffer.data() + l.bufferUsed;
    if (l.unchanged) {
        std::memcpy(l.cipher, l.plain.data(), kRecord);
    } else {
        // The first output of a CBC handle carries its IV in front.
        unsigned char encrypted[kRecord + 32];
        unsigned produced = 0;
        VQCRYPTO_STATUS const code = vqcrypto_sym_enc(s.cipher, 0, kRecord, l.plain.data(),
                                                      sizeof encrypted, &produced, encrypted);
        if (code != 0 || (produced != kRecord && produced != kRecord + s.blockSize))
            return FileTransferFail(s, "Encryption has failed");
        std::memcpy(l.cipher, encrypted + (produced - kRecord), kRecord);
    }
    VQ_BuildTransferRecordImage(r.chaining, s.blockSize, l.cipher, l.image);
    if (r.legacy) {
        std::memcpy(out, l.image, kImage);
        l.bufferUsed += kImage;
    } else {
        if (l.firstRecord) {
            std::memcpy(out, s.iv, s.blockSize);
            l.bufferUsed += s.blockSize;
            out += s.blockSize;
        }
        std::memcpy(out, l.cipher, kRecord);
        l.bufferUsed += kRecord;
        VQCRYPTO_STATUS const code = l.digestPlain
                                         ? vqcrypto_hash_update(s.digest, kRecord, l.plain.data())
                                         : vqcrypto_hash_update(s.digest, kImage, l.image);
        if (code != 0)
            return CryptoFailure(s, code, l.digestPlain ? 35 : 36);
    }
    l.firstRecord = false;
    std::memcpy(r.chaining, l.cipher + kRecord - s.blockSize, s.blockSize);
    ++r.records;
    ++l.inBuffer;
    return 0;
}

// The send buffer on the data connection; on an HTTP-wrapped session the
// first send of a window goes behind a header that announces the window's
// bytes.
long SendBuffered(StoreRun& r, RecordLoop& l) {
    Comm_server_block* block = r.block;
    StoreState& s = r.s;
    if (FileTransferIsHttp(block) && l.windowStart) {
        std::int64_t const unit = static_cast<std::int64_t>(r.legacy ? kImage : kRecord);
        std::int64_t const remainingRecords =
            (r.left + static_cast<std::int64_t>(kRecord) - 1) / static_cast<std::int64_t>(kRecord) +
            l.inBuffer;
        std::int64_t const windowRecords = r.window - (r.records - l.inBuffer) % r.window;
        std::int64_t announce = std::min(windowRecords, remainingRecords) * unit;
        if (!r.legacy && r.records - l.inBuffer == 0)
            announce += s.blockSize;
        if (s.call.SendDataConnectionHttpHeader(announce) < 0) {
            FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM009S, 512, errno);
            ClientCloseSocket(COMM_SOCKET_DATA, &s.call, COMM_CLOSE_ALWAYS);
            return 512;
        }
    }
    l.windowStart = false;
    long sent = 0;
    // On an HTTP-wrapped session the window's header announced these
    // bytes: they go as they are, not in envelopes of their own.
    std::int32_t const raw = s.call.bRawSend;
    s.call.bRawSend = FileTransferIsHttp(block) ? 1 : raw;
    long const result = SendData(&block->iDataSocket, static_cast<long>(l.bufferUsed),
                                 r.sendBuffer.data(), block->szErrorText, &sent, &s.call);
    s.call.bRawSend = raw;
    if (result != 0)
        return result;
    r.sentBytes += static_cast<std::int64_t>(l.bufferUsed);
    l.bufferUsed = 0;
    l.inBuffer = 0;
    return 0;
}

// The end of a window: the Vault's acknowledgement, the resume state of what
// it acknowledged, the status headers waiting on the control connection.
long EndWindow(StoreRun& r, RecordLoop& l) {
    FileSendParms* parms = r.parms;
    StoreState& s = r.s;
    long const result = ReadAck(s);
    if (result != 0)
        return result;
    l.windowStart = true;
    r.endedOnAck = r.left == 0;
    if (parms->bKeepResumeState &&
        KeepResumeState(s, parms, r.recordsDone + static_cast<std::uint64_t>(r.records),
                        r.header.KeyBlob, r.chaining) != 0)
        return -1;
    FileTransferPollStatus(s);
    return 0;
}

// The progress, at most five times a second and at the end.
void ReportProgress(StoreRun& r, RecordLoop& l) {
    std::int64_t const now = MonotonicMs();
    if (now - l.lastReport > 200 || r.left == 0) {
        l.lastReport = now;
        UIProgressUpdate(static_cast<long>((static_cast<std::int64_t>(r.recordsDone) + r.records) *
                                           static_cast<std::int64_t>(kRecord)));
        while (CallServerSvcHook() != 0) {
        }
    }
}

// The records, window by window.
long SendRecords(StoreRun& r) {
    FileSendParms* parms = r.parms;
    StoreState& s = r.s;
    RecordLoop l;
    std::memcpy(r.chaining, s.iv, s.blockSize);
    r.started = MonotonicMs();
    l.lastReport = r.started;
    l.digestPlain = parms->ullKeyMode == 4 ||
                    (parms->bDirectAccessStore && (parms->iSourceKind == SEND_FROM_MEMORY ||
                                                   parms->iSourceKind == SEND_CARRIED_THEN_FILE));
    l.unchanged = r.legacy || parms->bPreEncrypted;
    while (r.left > 0) {
        if (UIIsProgressStopped() != 0)
            return FileTransferFail(s, kCanceledByUser);
        long result = 0;
        NextRecord const next = TakePlainRecord(r, l, &result);
        if (next == NextRecord::Failed)
            return result;
        if (next == NextRecord::SourceEnded)
            break;
        result = AddRecordToBuffer(r, l);
        if (result != 0)
            return result;
        bool const windowEnd = r.records % r.window == 0;
        if (l.inBuffer == r.perSend || windowEnd || r.left == 0) {
            result = SendBuffered(r, l);
            if (result != 0)
                return result;
        }
        if (windowEnd) {
            result = EndWindow(r, l);
            if (result != 0)
                return result;
        }
        ReportProgress(r, l);
    }
    return 0;
}

// After the records: below 1.60 the end of the content ("peof" behind an
// HTTP front end) and its acknowledgement, else the front end's tag of an
// unacknowledged last window; the network's speed for the presets; the
// resume state for a caller that takes the trailer.
long EndRecords(StoreRun& r) {
    Comm_server_block* block = r.block;
    FileSendParms* parms = r.parms;
    StoreState& s = r.s;
    if (UIIsProgressStopped() != 0)
        return FileTransferFail(s, kCanceledByUser);
    long result = 0;
    if (r.legacy) {
        if (FileTransferIsHttp(block)) {
            long sent = 0;
            result = SendData(&block->iDataSocket, 4, "peof", block->szErrorText, &sent, &s.call);
            if (result != 0)
                return result;
        }
        result = ReadAck(s);
        if (result != 0)
            return result;
    } else if (FileTransferIsHttp(block) && !r.endedOnAck && r.records > 0) {
        result = FileTransferReadTag(s);
        if (result != 0)
            return result;
    }
    if (!r.legacy && r.sentBytes > 10240 && IsNetworkPerformancePreset(block) != 0) {
        double const seconds = static_cast<double>(MonotonicMs() - r.started) / 1000.0;
        double const rate = seconds > 0 ? static_cast<double>(r.sentBytes) / 1024.0 / seconds : 1e9;
        if (IsLowPerformanceNetwork(rate) != 0)
            SetLowPerformanceNetwork(block, 1);
        else
            SetHighPerformanceNetwork(block, 1);
    }
    if (parms->pTrailer != nullptr &&
        KeepResumeState(s, parms, r.recordsDone + static_cast<std::uint64_t>(r.records),
                        r.header.KeyBlob, r.chaining) != 0)
        return -1;
    return 0;
}

// The trailer: the digest, the file signature and a challenge the Vault
// echoes (a compressed copy's offset table is counted in it); the offset
// table after it.
long SendTrailer(StoreRun& r) {
    Comm_server_block* block = r.block;
    FileSendParms* parms = r.parms;
    StoreState& s = r.s;
    FILE_TRAILER end{};
    unsigned digestLength = 0;
    VQCRYPTO_STATUS code =
        vqcrypto_hash_final(&s.digest, sizeof end.Digest, &digestLength, end.Digest);
    if (code != 0)
        return CryptoFailure(s, code, 44);
    std::int64_t entries = 0;
    // Content sent as a fetch kept it may come without a table: none is sent.
    bool const withTable = !(parms->bPreEncrypted && parms->OffsetTableName.IsEmpty());
    if ((r.header.Flags & VQ_FILE_FLAG_STORE_OFFSET_TABLE) != 0 && r.compressed && withTable) {
        std::string const table = parms->OffsetTableName.GetUTF8();
        s.offsetTable = std::fopen(table.c_str(), "rbe");
        if (s.offsetTable == nullptr || std::fread(&entries, 8, 1, s.offsetTable) != 1 ||
            entries < 0)
            return FileTransferFail(s, "Read offset table error");
    }
    if (r.trailer) {
        unsigned signatureLength = 0;
        code = VQCreateFileSignature(end.Digest, r.header.DigestAlgorithm, s.key,
                                     sizeof end.Signature, &signatureLength, end.Signature);
        if (code != 0) {
            SetCommErrorText(block, "Send file fail (Can't create file signature), %d",
                             static_cast<int>(code));
            return -1;
        }
        if (Random(s, end.Challenge, sizeof end.Challenge, 45) != 0)
            return -1;
        end.OffsetTableEntries = entries;
        long consumed = 0;
        long result =
            SendTypedRecord(&block->iDataSocket, VQ_TYPE_FILE_TRAILER, r.version, sizeof end,
                            s.dataSeal.get(), &end, block->szErrorText, &consumed, &s.call);
        if (result != 0)
            return result;
        unsigned char echo[VQ_TRANSFER_CHALLENGE_SIZE] = {};
        result = FileTransferReceiveRaw(s, echo, sizeof echo, s.dataSeal.get());
        if (result != 0)
            return result;
        if (CRYPTO_memcmp(echo, end.Challenge, sizeof echo) != 0)
            return FileTransferFail(s, kWrongEcho);
        if (parms->pTrailer != nullptr)
            *parms->pTrailer = end;
    }
    if (entries > 0)
        return SendOffsetTable(s, parms, entries);
    return 0;
}

// The whole progress, and the data socket's delay back as it was.
long FinishStore(StoreRun& r) {
    Comm_server_block* block = r.block;
    StoreState& s = r.s;
    UIProgressUpdate(r.total);
    if (s.noDelay) {
        int const zero = 0;
        s.noDelay = false;
        if (::setsockopt(block->iDataSocket, IPPROTO_TCP, TCP_NODELAY, &zero, sizeof zero) != 0) {
            FormatCommError(block->szErrorText, kOWBCM004S, errno, __FILE__, __LINE__, -1);
            return -1;
        }
    }
    return 0;
}

// A store is these steps in turn; the first that fails ends it with its
// result.
long (*const kStoreSteps[])(StoreRun&) = {
    &PrepareDataConnection, &OpenSource, &PrepareHeader, &SendHeader,  &PositionSource,
    &SendRecords,           &EndRecords, &SendTrailer,   &FinishStore,
};

long StoreBody(Comm_server_block* block, FileSendParms* parms, StoreState& s) {
    StoreRun run(block, parms, s);
    for (auto* step : kStoreSteps)
        if (long const result = step(run); result != 0)
            return result;
    return 0;
}

}  // namespace

long SendFileCommFunction(Comm_server_block* block, void* sendParms) {
    auto* parms = static_cast<FileSendParms*>(sendParms);
    StoreState s;
    long result = StoreBody(block, parms, s);
    if (result != 0 && UIIsProgressStopped() != 0) {
        SetCommErrorText(block, "%s", kCanceledByUser);
        result = -1;
    }
    return result;
}

int RebuildStoreResumeState(char const* path, std::uint64_t recordsDone, bool totalFromFile,
                            unsigned char const* iv, FileSendParms* parms,
                            unsigned char const* keyBlob, std::int64_t progressTotal,
                            bool plainDigest, BINVERSIONINFO const* vaultVersion,
                            int digestAlgorithm, int symmetricAlgorithm, char* errorText) {
    constexpr char kInvalid[] = "OWBPE279E Resume failed - Invalid partial data.\n";
    auto text = [&](char const* message) {
        SafeStrncpy(errorText, message, COMM_ERROR_TEXT_SIZE);
        return -1;
    };
    auto crypto = [&](VQCRYPTO_STATUS code, int step) {
        std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM027S, static_cast<int>(code), step);
        return -1;
    };
    // The keys, the handles and the key material are the transfer core's,
    // released and wiped by it on every way out; the file is the store
    // state's.
    StoreState s;
    bool const oldVault = !BinVersionIsGreater(vaultVersion, &VERSION_2_00);
    std::uint64_t const mode = parms->ullKeyMode;
    VQCRYPTO_STATUS code = 0;
    if (mode == 2 || mode == 3) {
        code = vqcrypto_sym_decode(sizeof parms->SafeKey, parms->SafeKey, &s.safeKey);
        if (code != 0)
            return crypto(code, 68);
        unsigned produced = 0;
        code = vqcrypto_sym_ecb_decrypt(s.safeKey, 0, 80, keyBlob, 80, &produced, s.material);
        if (code != 0)
            return crypto(code, 69);
        unsigned keySize = 0;
        code = vqcrypto_sym_get_key_size_in_bytes(symmetricAlgorithm, &keySize);
        if (code != 0)
            return crypto(code, 70);
        code = vqcrypto_sym_create_key(symmetricAlgorithm, keySize, s.material, &s.key);
        if (code != 0)
            return crypto(code, 71);
    } else {
        code = vqcrypto_sym_decode(oldVault ? 16 : 80, keyBlob, &s.key);
        if (code != 0)
            return crypto(code, 72);
    }
    code = vqcrypto_hash_init(digestAlgorithm, &s.digest);
    if (code != 0)
        return crypto(code, 73);
    unsigned blockSize = 0;
    code = vqcrypto_sym_get_block_size(symmetricAlgorithm, &blockSize);
    if (code != 0 || blockSize == 0 || blockSize > 16)
        return crypto(code, 74);
    code = vqcrypto_sym_create_cbc_enc_handle(s.key, 0, iv, &s.cipher);
    if (code != 0)
        return crypto(code, 75);
    s.ownFile = std::fopen(path, "rbe");
    std::FILE* const file = s.ownFile;
    if (file == nullptr || std::fseek(file, 0, SEEK_SET) != 0)
        return text(kInvalid);
    std::int64_t const size = FileSize(file);
    std::int64_t const covered = recordsDone == 0 ? size
                                                  : static_cast<std::int64_t>(recordsDone) *
                                                        static_cast<std::int64_t>(kRecord);
    bool const digestPlainBytes = mode == 4 && (plainDigest || !totalFromFile);
    unsigned char chaining[16] = {};
    std::memcpy(chaining, iv, blockSize);
    Wiped plain(kRecord);
    unsigned char cipher[kRecord];
    unsigned char image[kImage];
    std::int64_t const total = totalFromFile ? size : progressTotal;
    long lastPercent = -1;
    for (std::int64_t done = 0; covered - done >= static_cast<std::int64_t>(kRecord);
         done += static_cast<std::int64_t>(kRecord)) {
        if (std::fread(plain.data(), 1, kRecord, file) != kRecord)
            return text(kInvalid);
        unsigned char encrypted[kRecord + 32];
        unsigned produced = 0;
        code = vqcrypto_sym_enc(s.cipher, 0, kRecord, plain.data(), sizeof encrypted, &produced,
                                encrypted);
        if (code != 0 || (produced != kRecord && produced != kRecord + blockSize))
            return crypto(code, 76);
        std::memcpy(cipher, encrypted + (produced - kRecord), kRecord);
        VQ_BuildTransferRecordImage(chaining, blockSize, cipher, image);
        code = digestPlainBytes ? vqcrypto_hash_update(s.digest, kRecord, plain.data())
                                : vqcrypto_hash_update(s.digest, kImage, image);
        if (code != 0)
            return crypto(code, 77);
        std::memcpy(chaining, cipher + kRecord - blockSize, blockSize);
        long const percent =
            total > 0 ? static_cast<long>((done + static_cast<std::int64_t>(kRecord)) * 100 / total)
                      : 100;
        if (percent != lastPercent) {
            lastPercent = percent;
            if (UIUpdateFileResume(static_cast<long>(done) + static_cast<long>(kRecord)) == 2)
                return 1;
        }
    }
    unsigned char next[16] = {};
    code = vqcrypto_sym_get_IV(s.cipher, sizeof next, next);
    if (code != 0)
        return crypto(code, 78);
    std::memcpy(parms->ChainingValue, next, sizeof parms->ChainingValue);
    if (parms->pDigestState != nullptr)
        vqcrypto_hash_shutdown(&parms->pDigestState);
    parms->pDigestState = s.digest;
    s.digest = nullptr;
    return 0;
}
