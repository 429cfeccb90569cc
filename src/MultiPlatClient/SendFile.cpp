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

long StoreBody(Comm_server_block* block, FileSendParms* parms, StoreState& s) {
    s.block = block;
    s.call = CommCallContext{block, static_cast<std::int32_t>(block->lRequestTimeout / 1000), 0};
    if (FileTransferCloneSeal(s, 167) != 0)
        return -1;
    SetDefaultNetworkPerformance(block);
    BINVERSIONINFO const* version = GetCommBlockVaultVersion(block);
    bool const legacy = VQ_TransferIsLegacy(version);
    bool const oldVault = !BinVersionIsGreater(version, &VERSION_2_00);
    bool const trailer = VQ_TransferHasTrailer(version);
    std::int64_t const window = FileTransferWindowSize(block);
    std::int64_t const perSend =
        legacy ? static_cast<std::int64_t>(VQ_TRANSFER_LEGACY_RECORDS_PER_SEND) : SendChunk(block);
    Wiped sendBuffer(static_cast<std::size_t>(perSend) * kImage + 16);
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

    // The source and its lengths.
    bool const compressed = (parms->ucFlags & SEND_FLAG_COMPRESSED) != 0;
    Source source;
    std::FILE* file = parms->pFile;
    if (compressed || parms->iSourceKind == SEND_FROM_PATH) {
        std::string const path = (compressed ? parms->CompressedName : parms->SourcePath).GetUTF8();
        s.ownFile = std::fopen(path.c_str(), "rbe");
        if (s.ownFile == nullptr)
            return FileTransferFail(s, "Read file error");
        file = s.ownFile;
    }
    std::int64_t plainLength = parms->pFile != nullptr && !compressed
                                   ? FileSize(parms->pFile)
                                   : static_cast<std::int64_t>(parms->ullPlainLength);
    std::int64_t contentLength = 0;
    switch (parms->iSourceKind) {
        case SEND_FROM_MEMORY:
            source.memory = parms->pData;
            source.memoryLeft =
                parms->pData != nullptr ? std::max<std::int64_t>(parms->lLength, 0) : 0;
            contentLength = source.memoryLeft;
            plainLength = contentLength;
            break;
        case SEND_EMPTY:
            plainLength = 0;
            break;
        case SEND_CARRIED_THEN_FILE:
            source.memory = parms->pData;
            source.memoryLeft =
                parms->pData != nullptr ? std::max<std::int64_t>(parms->lLength, 0) : 0;
            source.file = file;
            contentLength = source.memoryLeft + FileSize(file);
            if (parms->ppRemainder != nullptr)
                contentLength -= contentLength % static_cast<std::int64_t>(kRecord);
            break;
        default:
            if (file == nullptr)
                return FileTransferFail(s, "Read file error");
            source.file = file;
            contentLength = FileSize(file);
            if (parms->iSourceKind == SEND_FROM_PATH && !compressed)
                plainLength = contentLength;
            break;
    }
    if (compressed && parms->pFile != nullptr)
        plainLength = FileSize(parms->pFile);

    // The key and the header.
    FILE_HEADER header{};
    if (PrepareKey(s, parms, header.KeyBlob, oldVault) != 0)
        return -1;
    header.ContentLength = contentLength;
    header.PlainLength = plainLength;
    std::int64_t flags = 0;
    if (compressed)
        flags |= VQ_FILE_FLAG_COMPRESSED;
    if (parms->bDirectAccessStore) {
        flags |= VQ_FILE_FLAG_DIRECT_ACCESS;
    } else {
        flags |= VQ_FILE_FLAG_CBC_RECORDS;
        if (trailer)
            flags |= VQ_FILE_FLAG_SIGNED;
        if (!legacy)
            flags |= VQ_FILE_FLAG_STORE_OFFSET_TABLE;
    }
    header.Flags = flags;
    CQZGI18NString const& name =
        parms->AlternativeName.IsEmpty() ? parms->HeaderName : parms->AlternativeName;
    SafeStrncpy(header.FileName, name.GetUTF8(), sizeof header.FileName);
    header.SymmetricAlgorithm = block->iSymmetricAlgorithm;
    header.DigestAlgorithm = VQ_TransferDigestAlgorithm(version);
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
            header.DigestAlgorithm = algorithm;
        std::memcpy(s.iv, parms->ChainingValue, s.blockSize);
    } else {
        if (parms->bResume)
            std::memcpy(s.iv, parms->ChainingValue, s.blockSize);
        if (vqcrypto_hash_init(header.DigestAlgorithm, &s.digest) != 0)
            return FileTransferFail(s, "Encryption has failed (Hash Init)");
    }
    code = vqcrypto_sym_create_cbc_enc_handle(s.key, 0, s.iv, &s.cipher);
    if (code != 0) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM033E,
                          static_cast<int>(code));
        return -1;
    }
    long consumed = 0;
    long result =
        SendTypedRecord(&block->iDataSocket, VQ_TYPE_FILE_HEADER, version, sizeof header,
                        s.dataSeal.get(), &header, block->szErrorText, &consumed, &s.call);
    if (result != 0)
        return result;
    if (FileTransferIsHttp(block)) {
        result = FileTransferReadTag(s);
        if (result != 0)
            return result;
    }

    long const total = contentLength < 1 ? 100 : static_cast<long>(contentLength);
    if (!parms->bResume) {
        if (UIIsProgressStopped() != 0)
            return FileTransferFail(s, kCanceledByUser);
        UIProgressInit(UIGetServerTransUIContext(), total, 0, nullptr);
    }
    std::uint64_t const recordsDone = parms->bResume ? parms->ullRecordsDone : 0;
    std::int64_t left = contentLength;
    if (parms->bResume && parms->iSourceKind == SEND_FROM_FILE && source.file != nullptr) {
        std::int64_t const offset =
            static_cast<std::int64_t>(recordsDone) * static_cast<std::int64_t>(kRecord);
        if (std::fseek(source.file, offset, SEEK_SET) != 0) {
            ClientCloseSocket(COMM_SOCKET_DATA, &s.call, COMM_CLOSE_HTTP);
            return FileTransferFail(s, "OWBCM039S Error in using object\n");
        }
        left = contentLength > offset ? contentLength - offset : 0;
    }

    // The record loop.
    Wiped readBuffer(VQ_TRANSFER_READ_BUFFER_SIZE);
    std::size_t readFill = 0;
    std::size_t readAt = 0;
    unsigned char chaining[16] = {};
    std::memcpy(chaining, s.iv, s.blockSize);
    Wiped plain(kRecord);
    unsigned char cipher[kRecord];
    unsigned char image[kImage];
    std::int64_t records = 0;  // of this call
    std::int64_t inBuffer = 0;
    std::size_t bufferUsed = 0;
    bool firstRecord = true;
    bool windowStart = true;
    std::int64_t const started = MonotonicMs();
    std::int64_t lastReport = started;
    std::int64_t sentBytes = 0;
    bool endedOnAck = false;
    bool const digestPlain =
        parms->ullKeyMode == 4 ||
        (parms->bDirectAccessStore &&
         (parms->iSourceKind == SEND_FROM_MEMORY || parms->iSourceKind == SEND_CARRIED_THEN_FILE));
    bool const unchanged = legacy || parms->bPreEncrypted;
    while (left > 0) {
        if (UIIsProgressStopped() != 0)
            return FileTransferFail(s, kCanceledByUser);
        if (readAt >= readFill) {
            readFill = source.Read(readBuffer.data(), VQ_TRANSFER_READ_BUFFER_SIZE);
            readAt = 0;
            if (readFill == 0)
                return FileTransferFail(s, "Read file error");
            if (parms->iSourceKind == SEND_CARRIED_THEN_FILE && parms->ppRemainder != nullptr &&
                readFill < VQ_TRANSFER_READ_BUFFER_SIZE && readFill % kRecord != 0) {
                // The partial record at the end goes back to the caller.
                std::size_t const tail = readFill % kRecord;
                char* remainder = static_cast<char*>(TaggedAlloc(tail));
                if (remainder == nullptr)
                    return FileTransferFail(s, kOWBCM023S);
                std::memcpy(remainder, readBuffer.data() + readFill - tail, tail);
                *parms->ppRemainder = remainder;
                if (parms->plRemainderLength != nullptr)
                    *parms->plRemainderLength = static_cast<std::int64_t>(tail);
                readFill -= tail;
                if (readFill == 0)
                    break;
            }
        }
        std::size_t const take =
            std::min({kRecord, readFill - readAt, static_cast<std::size_t>(left)});
        std::memcpy(plain.data(), readBuffer.data() + readAt, take);
        readAt += take;
        left -= static_cast<std::int64_t>(take);
        if (take < kRecord) {
            std::size_t const pad = kRecord - take;
            if (parms->bPreEncrypted) {
                if (parms->pData == nullptr || parms->lLength < static_cast<std::int64_t>(pad)) {
                    SetCommErrorText(block, "Not enough random bytes supplied (%d).",
                                     static_cast<int>(pad));
                    return -1;
                }
                std::memcpy(plain.data() + take, parms->pData, pad);
            } else if (parms->bDirectAccessStore) {
                std::memset(plain.data() + take, 0, pad);
            } else if (Random(s, plain.data() + take, pad, 34) != 0) {
                return -1;
            }
            left = 0;
        }
        unsigned char* out = sendBuffer.data() + bufferUsed;
        if (unchanged) {
            std::memcpy(cipher, plain.data(), kRecord);
        } else {
            // The first output of a CBC handle carries its IV in front.
            unsigned char encrypted[kRecord + 32];
            unsigned produced = 0;
            code = vqcrypto_sym_enc(s.cipher, 0, kRecord, plain.data(), sizeof encrypted, &produced,
                                    encrypted);
            if (code != 0 || (produced != kRecord && produced != kRecord + s.blockSize))
                return FileTransferFail(s, "Encryption has failed");
            std::memcpy(cipher, encrypted + (produced - kRecord), kRecord);
        }
        VQ_BuildTransferRecordImage(chaining, s.blockSize, cipher, image);
        if (legacy) {
            std::memcpy(out, image, kImage);
            bufferUsed += kImage;
        } else {
            if (firstRecord) {
                std::memcpy(out, s.iv, s.blockSize);
                bufferUsed += s.blockSize;
                out += s.blockSize;
            }
            std::memcpy(out, cipher, kRecord);
            bufferUsed += kRecord;
            code = digestPlain ? vqcrypto_hash_update(s.digest, kRecord, plain.data())
                               : vqcrypto_hash_update(s.digest, kImage, image);
            if (code != 0)
                return CryptoFailure(s, code, digestPlain ? 35 : 36);
        }
        firstRecord = false;
        std::memcpy(chaining, cipher + kRecord - s.blockSize, s.blockSize);
        ++records;
        ++inBuffer;
        bool const windowEnd = records % window == 0;
        if (inBuffer == perSend || windowEnd || left == 0) {
            if (FileTransferIsHttp(block) && windowStart) {
                std::int64_t const unit = static_cast<std::int64_t>(legacy ? kImage : kRecord);
                std::int64_t const remainingRecords =
                    (left + static_cast<std::int64_t>(kRecord) - 1) /
                        static_cast<std::int64_t>(kRecord) +
                    inBuffer;
                std::int64_t const windowRecords = window - (records - inBuffer) % window;
                std::int64_t announce = std::min(windowRecords, remainingRecords) * unit;
                if (!legacy && records - inBuffer == 0)
                    announce += s.blockSize;
                if (s.call.SendDataConnectionHttpHeader(announce) < 0) {
                    FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM009S, 512,
                                      errno);
                    ClientCloseSocket(COMM_SOCKET_DATA, &s.call, COMM_CLOSE_ALWAYS);
                    return 512;
                }
            }
            windowStart = false;
            long sent = 0;
            // On an HTTP-wrapped session the window's header announced these
            // bytes: they go as they are, not in envelopes of their own.
            std::int32_t const raw = s.call.bRawSend;
            s.call.bRawSend = FileTransferIsHttp(block) ? 1 : raw;
            result = SendData(&block->iDataSocket, static_cast<long>(bufferUsed), sendBuffer.data(),
                              block->szErrorText, &sent, &s.call);
            s.call.bRawSend = raw;
            if (result != 0)
                return result;
            sentBytes += static_cast<std::int64_t>(bufferUsed);
            bufferUsed = 0;
            inBuffer = 0;
        }
        if (windowEnd) {
            result = ReadAck(s);
            if (result != 0)
                return result;
            windowStart = true;
            endedOnAck = left == 0;
            if (parms->bKeepResumeState &&
                KeepResumeState(s, parms, recordsDone + static_cast<std::uint64_t>(records),
                                header.KeyBlob, chaining) != 0)
                return -1;
            FileTransferPollStatus(s);
        }
        std::int64_t const now = MonotonicMs();
        if (now - lastReport > 200 || left == 0) {
            lastReport = now;
            UIProgressUpdate(static_cast<long>((static_cast<std::int64_t>(recordsDone) + records) *
                                               static_cast<std::int64_t>(kRecord)));
            while (CallServerSvcHook() != 0) {
            }
        }
    }
    if (UIIsProgressStopped() != 0)
        return FileTransferFail(s, kCanceledByUser);
    if (legacy) {
        if (FileTransferIsHttp(block)) {
            long sent = 0;
            result = SendData(&block->iDataSocket, 4, "peof", block->szErrorText, &sent, &s.call);
            if (result != 0)
                return result;
        }
        result = ReadAck(s);
        if (result != 0)
            return result;
    } else if (FileTransferIsHttp(block) && !endedOnAck && records > 0) {
        result = FileTransferReadTag(s);
        if (result != 0)
            return result;
    }
    if (!legacy && sentBytes > 10240 && IsNetworkPerformancePreset(block) != 0) {
        double const seconds = static_cast<double>(MonotonicMs() - started) / 1000.0;
        double const rate = seconds > 0 ? static_cast<double>(sentBytes) / 1024.0 / seconds : 1e9;
        if (IsLowPerformanceNetwork(rate) != 0)
            SetLowPerformanceNetwork(block, 1);
        else
            SetHighPerformanceNetwork(block, 1);
    }
    if (parms->pTrailer != nullptr &&
        KeepResumeState(s, parms, recordsDone + static_cast<std::uint64_t>(records), header.KeyBlob,
                        chaining) != 0)
        return -1;

    // The trailer.
    FILE_TRAILER end{};
    unsigned digestLength = 0;
    code = vqcrypto_hash_final(&s.digest, sizeof end.Digest, &digestLength, end.Digest);
    if (code != 0)
        return CryptoFailure(s, code, 44);
    std::int64_t entries = 0;
    // Content sent as a fetch kept it may come without a table: none is sent.
    bool const withTable = !(parms->bPreEncrypted && parms->OffsetTableName.IsEmpty());
    if ((flags & VQ_FILE_FLAG_STORE_OFFSET_TABLE) != 0 && compressed && withTable) {
        std::string const table = parms->OffsetTableName.GetUTF8();
        s.offsetTable = std::fopen(table.c_str(), "rbe");
        if (s.offsetTable == nullptr || std::fread(&entries, 8, 1, s.offsetTable) != 1 ||
            entries < 0)
            return FileTransferFail(s, "Read offset table error");
    }
    if (trailer) {
        unsigned signatureLength = 0;
        code = VQCreateFileSignature(end.Digest, header.DigestAlgorithm, s.key,
                                     sizeof end.Signature, &signatureLength, end.Signature);
        if (code != 0) {
            SetCommErrorText(block, "Send file fail (Can't create file signature), %d",
                             static_cast<int>(code));
            return -1;
        }
        if (Random(s, end.Challenge, sizeof end.Challenge, 45) != 0)
            return -1;
        end.OffsetTableEntries = entries;
        result = SendTypedRecord(&block->iDataSocket, VQ_TYPE_FILE_TRAILER, version, sizeof end,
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
    if (entries > 0) {
        result = SendOffsetTable(s, parms, entries);
        if (result != 0)
            return result;
    }
    UIProgressUpdate(total);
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
