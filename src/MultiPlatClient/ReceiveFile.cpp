#include "MultiPlatClient/ReceiveFile.h"

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/vqcrypto_constkey.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/FileTransferCore.h"
#include "MultiPlatClient/SocketWait.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UICallbacks.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NFileHelpers.h"
#include "Owbglbl/FileTransferRecords.h"
#include "Owbglbl/SafeString.h"
#include "Owbglbl/SecureRemove.h"
#include "Owbglbl/TaggedAlloc.h"
#include "Owbglbl/VQTransportRecords.h"
#include "OwbglblWire/CompressedFiles.h"
#include "VQOSLib/xfilesunix.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

char g_szTransferFolder[4096] = {};

constexpr char kResumeSuffix[] = "md.tmp";
constexpr std::size_t kMaxResumeName = 254;
constexpr char kCorrupted[] = "Receive file failed - File was corrupted during transmission ";
constexpr char kBadSignature[] = "Receive file failed - Corrupted file in Database ";
constexpr char kSignatureFailed[] = "Receive file failed (Create File Signature), %d ";
constexpr char kOffsetTableCorrupted[] =
    "Receive file failed - Offset table corrupted during transmission";
constexpr long kTypeRaw = 0;

// Everything a transfer holds that must go on every path.
// The core's IV is the one received before the records.
struct TransferState : FileTransferCore {
    unsigned char originalIv[16] = {};  // the IV of the whole transfer (resume file)
    std::FILE* target = nullptr;
    bool targetOpened = false;   // this transfer opened the target
    bool targetCreated = false;  // and created it
    std::FILE* resume = nullptr;
    std::FILE* offsetTable = nullptr;
    std::string targetPath;
    std::string offsetTablePath;
    char* memory = nullptr;
    std::int64_t memoryLength = 0;
    std::vector<unsigned char> buffer;
    // A fetch kept encrypted into a file: the cipher bytes of the last record
    // beyond the content, which the file does not hold.
    unsigned char fill[VQ_TRANSFER_RECORD_SIZE] = {};
    std::size_t fillLength = 0;

    ~TransferState() {
        if (resume != nullptr)
            std::fclose(resume);
        if (offsetTable != nullptr)
            std::fclose(offsetTable);
        if (targetOpened && target != nullptr)
            std::fclose(target);
        if (memory != nullptr) {
            OPENSSL_cleanse(memory, static_cast<std::size_t>(memoryLength));
            TaggedFree(reinterpret_cast<void**>(&memory));
        }
        OPENSSL_cleanse(originalIv, sizeof originalIv);
        OPENSSL_cleanse(fill, sizeof fill);
        if (!buffer.empty())
            OPENSSL_cleanse(buffer.data(), buffer.size());
    }
};

long CryptoFailure(TransferState& t, VQCRYPTO_STATUS code, int step) {
    ClientCloseSocket(COMM_SOCKET_DATA, &t.call, COMM_CLOSE_HTTP);
    FormatCommMessage(t.block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM027S,
                      static_cast<int>(code), step);
    return -1;
}

std::int64_t ChunkCount(Comm_server_block* block) {
    std::int64_t const chunk = block->lTransferCounts[1];
    return chunk > 0 ? chunk : 1;
}

long SendAck(TransferState& t) {
    unsigned char ack[VQ_TRANSFER_ACK_SIZE];
    std::memset(ack, VQ_TRANSFER_ACK_BYTE, sizeof ack);
    long consumed = 0;
    return SendTypedRecord(&t.block->iDataSocket, kTypeRaw, nullptr, sizeof ack, nullptr, ack,
                           t.block->szErrorText, &consumed, &t.call);
}

std::string Utf8Path(CQZGI18NString const& name) {
    return name.GetUTF8();
}

long WriteFailure(TransferState& t) {
    std::int64_t freeMB = 0;
    std::int64_t totalMB = 0;
    if (XGetDiskFreeSpaceInMB(t.targetPath.c_str(), &freeMB, &totalMB) >= 0 && freeMB < 1)
        SetCommErrorText(t.block, kOWBCM057S, t.targetPath.c_str());
    else
        SetCommErrorText(t.block, "%s", kOWBCM058S);
    return -1;
}

// Closes the target the transfer opened; non-zero when what its buffer still
// held could not be written.
int CloseTarget(TransferState& t) {
    int const closed = std::fclose(t.target);
    t.target = nullptr;
    t.targetOpened = false;
    return closed;
}

// The resume file: magic, records done, the encoded digest state, the last
// cipher block and the IV, rewritten from its start and flushed.
void WriteResumeFile(TransferState& t, std::uint64_t records, unsigned char const* chaining) {
    if (t.resume == nullptr || t.digest == nullptr)
        return;
    unsigned char image[RESUME_FILE_SIZE] = {};
    std::uint64_t const magic = RESUME_FILE_MAGIC;
    std::memcpy(image, &magic, 8);
    std::memcpy(image + 8, &records, 8);
    if (vqcrypto_hash_encode(t.digest, RESUME_DIGEST_SLOT, reinterpret_cast<char*>(image + 16)) !=
        VQCRYPTO_OK) {
        OPENSSL_cleanse(image, sizeof image);
        return;
    }
    std::memcpy(image + 736, chaining, 16);
    std::memcpy(image + 752, t.originalIv, 16);
    if (std::fseek(t.resume, 0, SEEK_SET) == 0 &&
        std::fwrite(image, 1, sizeof image, t.resume) == sizeof image)
        std::fflush(t.resume);
    OPENSSL_cleanse(image, sizeof image);
}

// The receive loop shared by the fetch and the block read.
struct LoopConfig {
    std::int64_t contentLength;  // bytes to deliver
    bool recordImages;           // 508-byte record images instead of 480 after an IV
    bool imagesCountWhole;       // every image counts 508 against the length (block read)
    bool decrypt;
    bool partlyClear;          // records after the fourth are not encrypted
    bool digestPlain;          // key mode 4: digest the plaintext
    std::int64_t statusEvery;  // poll the control connection every n records
    std::int64_t skipFirst;    // bytes dropped from the first record
    bool percentProgress;
    std::uint64_t recordsDone;  // of a resumed fetch
};

// The record loop's state: the window being taken from the buffer, the
// record in its forms, the chaining value and the counts.
struct RecordLoop {
    RecordLoop(TransferState& state, LoopConfig const& config) : t(state), c(config) {}
    TransferState& t;
    LoopConfig const& c;
    std::int64_t window = 0;
    std::int64_t chunk = 0;
    std::size_t wire = 0;   // bytes of a record on the wire
    std::int64_t unit = 0;  // bytes of a record counted against the length
    std::int64_t left = 0;
    std::int64_t totalRecords = 0;
    unsigned char chaining[32] = {};
    unsigned char plain[VQ_TRANSFER_RECORD_SIZE];
    unsigned char image[VQ_TRANSFER_RECORD_IMAGE_SIZE];
    std::int64_t received = 0;  // records of this call
    std::int64_t inBuffer = 0;  // records in the buffer
    std::int64_t taken = 0;     // records taken from it
    std::int64_t lastReportMs = 0;
    std::int64_t done = 0;
    bool first = true;
};

// The next window's records into the buffer: up to chunk-count records a
// receive, never past the window or the content; the window's end is
// acknowledged.
long ReceiveWindow(RecordLoop& l) {
    TransferState& t = l.t;
    std::int64_t const windowLeft = l.window - l.received % l.window;
    std::int64_t const wanted =
        std::min(windowLeft, l.totalRecords - static_cast<std::int64_t>(l.received));
    l.inBuffer = 0;
    l.taken = 0;
    while (l.inBuffer < wanted) {
        std::int64_t const now = std::min(l.chunk, wanted - l.inBuffer);
        long const result = FileTransferReceiveRaw(
            t, t.buffer.data() + static_cast<std::size_t>(l.inBuffer) * l.wire,
            static_cast<long>(now * static_cast<std::int64_t>(l.wire)), nullptr);
        if (result != 0)
            return result;
        l.inBuffer += now;
    }
    l.received += l.inBuffer;
    if (l.received % l.window == 0)
        return SendAck(t);
    return 0;
}

// The record's plaintext (a record after the fourth of a partly clear file,
// or of a fetch kept encrypted, as it came); the first decryption takes the
// block in front as its IV, an image brings its own.
long DecryptRecord(RecordLoop& l, unsigned char const* record, unsigned char const* cipher,
                   std::int64_t recordIndex) {
    TransferState& t = l.t;
    LoopConfig const& c = l.c;
    bool const decryptHere = c.decrypt && !(c.partlyClear && recordIndex >= 4);
    std::memcpy(l.plain, cipher, VQ_TRANSFER_RECORD_SIZE);
    if (!decryptHere)
        return 0;
    unsigned produced = 0;
    VQCRYPTO_STATUS code = 0;
    if (c.recordImages && !l.first) {
        code = vqcrypto_sym_set_IV(t.cipher, t.blockSize, record);
        if (code != 0)
            return CryptoFailure(t, code, 146);
    }
    if (l.first) {
        // The first decryption takes the block in front as its IV.
        unsigned char withIv[VQ_TRANSFER_RECORD_SIZE + 32];
        std::memcpy(withIv, c.recordImages ? record : l.chaining, t.blockSize);
        std::memcpy(withIv + t.blockSize, cipher, VQ_TRANSFER_RECORD_SIZE);
        code = vqcrypto_sym_dec(t.cipher, 0, VQ_TRANSFER_RECORD_SIZE + t.blockSize, withIv,
                                sizeof l.plain, &produced, l.plain);
    } else {
        code = vqcrypto_sym_dec(t.cipher, 0, VQ_TRANSFER_RECORD_SIZE, cipher, sizeof l.plain,
                                &produced, l.plain);
    }
    if (code != 0 || produced != VQ_TRANSFER_RECORD_SIZE)
        return FileTransferFail(t, "Decryption has failed");
    return 0;
}

// The digest: the plaintext in key mode 4, else the record image.
long DigestRecord(RecordLoop& l, unsigned char const* record, unsigned char const* cipher) {
    TransferState& t = l.t;
    LoopConfig const& c = l.c;
    VQCRYPTO_STATUS code = 0;
    if (c.digestPlain) {
        code = vqcrypto_hash_update(t.digest, VQ_TRANSFER_RECORD_SIZE, l.plain);
    } else if (c.recordImages) {
        code = vqcrypto_hash_update(t.digest, VQ_TRANSFER_RECORD_IMAGE_SIZE, record);
    } else {
        VQ_BuildTransferRecordImage(l.chaining, t.blockSize, cipher, l.image);
        code = vqcrypto_hash_update(t.digest, VQ_TRANSFER_RECORD_IMAGE_SIZE, l.image);
    }
    if (code != 0)
        return CryptoFailure(t, code, 60);
    std::memcpy(l.chaining, cipher + VQ_TRANSFER_RECORD_SIZE - t.blockSize, t.blockSize);
    return 0;
}

// The record's content to memory or the target, the first record's skipped
// bytes left out; a fetch kept encrypted into a file keeps the last record's
// cipher bytes beyond the content, which the file does not hold.
long DeliverRecord(RecordLoop& l, std::int64_t recordIndex, std::int64_t contentHere) {
    TransferState& t = l.t;
    LoopConfig const& c = l.c;
    std::int64_t skip = recordIndex == 0 ? c.skipFirst : 0;
    if (skip > contentHere)
        skip = contentHere;
    std::int64_t const bytes = std::min<std::int64_t>(contentHere, VQ_TRANSFER_RECORD_SIZE) - skip;
    if (bytes > 0) {
        if (t.memory != nullptr) {
            std::memcpy(t.memory + t.memoryLength, l.plain + skip, static_cast<std::size_t>(bytes));
            t.memoryLength += bytes;
        } else if (std::fwrite(l.plain + skip, 1, static_cast<std::size_t>(bytes), t.target) !=
                   static_cast<std::size_t>(bytes)) {
            OPENSSL_cleanse(l.plain, sizeof l.plain);
            return WriteFailure(t);
        }
        l.done += bytes;
    }
    if (!c.decrypt && l.left == 0 && t.memory == nullptr &&
        contentHere < static_cast<std::int64_t>(VQ_TRANSFER_RECORD_SIZE)) {
        t.fillLength = VQ_TRANSFER_RECORD_SIZE - static_cast<std::size_t>(contentHere);
        std::memcpy(t.fill, l.plain + contentHere, t.fillLength);
    }
    OPENSSL_cleanse(l.plain, sizeof l.plain);
    return 0;
}

// The progress, at most five times a second and at the end: in percent of
// the content, or in bytes with those of a resumed fetch's earlier records.
void ReportProgress(RecordLoop& l) {
    LoopConfig const& c = l.c;
    std::int64_t const nowMs = MonotonicMs();
    if (nowMs - l.lastReportMs > 200 || l.left == 0) {
        l.lastReportMs = nowMs;
        long const progress =
            c.percentProgress && c.contentLength > 0
                ? static_cast<long>(l.done * 100 / c.contentLength)
                : static_cast<long>(l.done + static_cast<std::int64_t>(c.recordsDone) * l.unit);
        UIProgressUpdate(progress);
        while (CallServerSvcHook() != 0) {
        }
    }
}

// One record taken from the buffer: status polling, cancellation, its
// plaintext, digest and content; the end of a window flushes the target and
// rewrites the resume file, which then describes what is written.
long TakeRecord(RecordLoop& l) {
    TransferState& t = l.t;
    LoopConfig const& c = l.c;
    unsigned char* record = t.buffer.data() + static_cast<std::size_t>(l.taken) * l.wire;
    ++l.taken;
    std::int64_t const recordIndex =
        static_cast<std::int64_t>(c.recordsDone) + l.received - l.inBuffer + l.taken - 1;
    std::int64_t const contentHere = std::min<std::int64_t>(l.unit, l.left);
    l.left -= contentHere;
    if ((recordIndex + 1) % c.statusEvery == 0)
        FileTransferPollStatus(t);
    if (UIIsProgressStopped() != 0) {
        ClientCloseSocket(COMM_SOCKET_DATA, &t.call, COMM_CLOSE_ALWAYS);
        return -1;
    }
    unsigned char const* cipher = c.recordImages ? record + t.blockSize : record;
    long result = DecryptRecord(l, record, cipher, recordIndex);
    if (result != 0)
        return result;
    l.first = false;
    result = DigestRecord(l, record, cipher);
    if (result == 0)
        result = DeliverRecord(l, recordIndex, contentHere);
    if (result != 0)
        return result;
    ReportProgress(l);
    if (l.taken == l.inBuffer && l.received % l.window == 0) {
        if (t.target != nullptr)
            std::fflush(t.target);
        WriteResumeFile(t, c.recordsDone + static_cast<std::uint64_t>(l.received), l.chaining);
    }
    return 0;
}

long RunRecordLoop(TransferState& t, LoopConfig const& c, std::int64_t* delivered) {
    RecordLoop l(t, c);
    Comm_server_block* block = t.block;
    l.window = FileTransferWindowSize(block);
    l.chunk = ChunkCount(block);
    l.wire = c.recordImages ? VQ_TRANSFER_RECORD_IMAGE_SIZE : VQ_TRANSFER_RECORD_SIZE;
    l.unit = c.imagesCountWhole && c.recordImages
                 ? static_cast<std::int64_t>(VQ_TRANSFER_RECORD_IMAGE_SIZE)
                 : static_cast<std::int64_t>(VQ_TRANSFER_RECORD_SIZE);
    l.left = c.contentLength;
    l.totalRecords = (l.left + l.unit - 1) / l.unit;
    t.buffer.assign(static_cast<std::size_t>(l.window) * l.wire, 0);
    std::memcpy(l.chaining, t.iv, t.blockSize);
    l.lastReportMs = MonotonicMs();
    while (l.left > 0) {
        long result = l.taken == l.inBuffer ? ReceiveWindow(l) : 0;
        if (result == 0)
            result = TakeRecord(l);
        if (result != 0)
            return result;
    }
    *delivered = l.done;
    return 0;
}

}  // namespace

long MakeTransferFileKey(FileTransferCore& t, std::uint64_t keyMode, unsigned char const* blob,
                         int symAlg, char const* safeKey, std::size_t safeKeyLength, bool oldVault,
                         bool algorithmFromKey, int firstStep) {
    auto CryptoFailure = [](FileTransferCore& core, VQCRYPTO_STATUS code, int step) -> long {
        FormatCommMessage(core.block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM027S,
                          static_cast<int>(code), step);
        return -1;
    };
    Comm_server_block* block = t.block;
    unsigned keySize = 0;
    if (keyMode == 4)
        std::memcpy(t.material, block->SessionKey, sizeof t.material);
    else
        std::memcpy(t.material, blob, sizeof t.material);
    VQCRYPTO_STATUS code = 0;
    if (!algorithmFromKey) {
        code = vqcrypto_sym_get_key_size_in_bytes(symAlg, &keySize);
        if (code != 0)
            return CryptoFailure(t, code, firstStep);
    }
    if (keyMode == 2 || keyMode == 3) {
        code = vqcrypto_sym_decode(static_cast<unsigned>(safeKeyLength), safeKey, &t.safeKey);
        if (code != 0)
            return CryptoFailure(t, code, firstStep + 1);
        unsigned produced = 0;
        unsigned char unwrapped[80] = {};
        code = vqcrypto_sym_ecb_decrypt(t.safeKey, 0, sizeof t.material, t.material,
                                        sizeof unwrapped, &produced, unwrapped);
        std::memcpy(t.material, unwrapped, sizeof unwrapped);
        OPENSSL_cleanse(unwrapped, sizeof unwrapped);
        if (code != 0)
            return CryptoFailure(t, code, firstStep + 2);
    }
    if (keyMode == 1) {
        code = vqcrypto_sym_decode(oldVault ? 16 : 80, t.material, &t.key);
        if (code != 0)
            return CryptoFailure(t, code, firstStep + 3);
    } else {
        code = vqcrypto_sym_create_key(symAlg, keySize, t.material, &t.key);
        if (code != 0)
            return CryptoFailure(t, code, firstStep + 4);
    }
    unsigned algorithm = static_cast<unsigned>(symAlg);
    if (algorithmFromKey)
        vqcrypto_sym_get_alg_id(t.key, &algorithm);
    code = vqcrypto_sym_get_block_size(static_cast<int>(algorithm), &t.blockSize);
    if (code != 0 || t.blockSize == 0 || t.blockSize > 16)
        return CryptoFailure(t, code, firstStep + 5);
    code = vqcrypto_sym_create_cbc_dec_handle(t.key, 0, &t.cipher);
    if (code != 0)
        return CryptoFailure(t, code, firstStep + 6);
    return 0;
}

namespace {

// The transfer's file key; a failure also closes the data connection.
long MakeFileKey(TransferState& t, std::uint64_t keyMode, unsigned char const* blob, int symAlg,
                 char const* safeKey, std::size_t safeKeyLength, bool oldVault,
                 bool algorithmFromKey, int firstStep) {
    long const result = MakeTransferFileKey(t, keyMode, blob, symAlg, safeKey, safeKeyLength,
                                            oldVault, algorithmFromKey, firstStep);
    if (result != 0)
        ClientCloseSocket(COMM_SOCKET_DATA, &t.call, COMM_CLOSE_HTTP);
    return result;
}

void SetReceiveBuffer(Comm_server_block* block) {
    int const size = static_cast<int>(
        VQ_TransferSocketBufferSize(static_cast<std::uint64_t>(ChunkCount(block))));
    ::setsockopt(block->iDataSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// Finishes the digest and checks it against the trailer's.
long CheckTrailer(TransferState& t, FILE_TRAILER const& trailer, unsigned char* digest,
                  unsigned* digestLength) {
    VQCRYPTO_STATUS const code =
        vqcrypto_hash_final(&t.digest, VQ_TRANSFER_DIGEST_CAPACITY, digestLength, digest);
    if (code != 0)
        return CryptoFailure(t, code, 63);
    if (CRYPTO_memcmp(digest, trailer.Digest, *digestLength) != 0) {
        ClientCloseSocket(COMM_SOCKET_DATA, &t.call, COMM_CLOSE_ALWAYS);
        return FileTransferFail(t, kCorrupted);
    }
    return 0;
}

// Receives the trailer (sealed), finishes the digest and compares the two.
long ReceiveTrailer(TransferState& t, FILE_TRAILER* trailer, unsigned char* digest,
                    unsigned* digestLength) {
    long produced = 0;
    long const result =
        ReceiveTypedRecord(t.block->iDataSocket, VQ_TYPE_FILE_TRAILER,
                           GetCommBlockVaultVersion(t.block), sizeof *trailer, t.dataSeal.get(),
                           COMM_ERROR_TEXT_SIZE, trailer, t.block->szErrorText, &produced, &t.call);
    return result != 0 ? result : CheckTrailer(t, *trailer, digest, digestLength);
}

long EchoChallenge(TransferState& t, FILE_TRAILER const& trailer) {
    long consumed = 0;
    return SendTypedRecord(&t.block->iDataSocket, kTypeRaw, nullptr, VQ_TRANSFER_CHALLENGE_SIZE,
                           t.dataSeal.get(), trailer.Challenge, t.block->szErrorText, &consumed,
                           &t.call);
}

long ReceiveOffsetTable(TransferState& t, FileReceiveParms* parms, FILE_TRAILER const& trailer) {
    Comm_server_block* block = t.block;
    CQZGI18NString suffix;
    suffix.SetAscii(".ot", -2);
    parms->OffsetTableName = parms->HeaderName;
    parms->OffsetTableName.Append(suffix);
    t.offsetTablePath = Utf8Path(parms->OffsetTableName);
    t.offsetTable = std::fopen(t.offsetTablePath.c_str(), "wbe");
    if (t.offsetTable == nullptr || std::fseek(t.offsetTable, 8, SEEK_SET) != 0) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM049S, -1);
        return -1;
    }
    std::int64_t const perChunk =
        FileTransferWindowSize(block) * static_cast<std::int64_t>(VQ_TRANSFER_PAIRS_PER_RECORD);
    std::int64_t left = trailer.OffsetTableEntries;
    if (left < 0)
        return FileTransferFail(t, kOffsetTableCorrupted);
    std::vector<std::int64_t> chunk;
    std::int64_t written = 0;
    for (std::int64_t sequence = 0; left > 0; ++sequence) {
        std::int64_t const pairs = std::min(left, perChunk);
        chunk.assign(static_cast<std::size_t>(1 + 2 * pairs), 0);
        long produced = 0;
        long result = ReceiveTypedRecord(block->iDataSocket, VQ_TYPE_OFFSET_TABLE_CHUNK,
                                         GetCommBlockVaultVersion(block), static_cast<long>(pairs),
                                         t.dataSeal.get(), COMM_ERROR_TEXT_SIZE, chunk.data(),
                                         block->szErrorText, &produced, &t.call);
        if (result != 0)
            return result;
        if (chunk[0] != sequence) {
            ClientCloseSocket(COMM_SOCKET_DATA, &t.call, COMM_CLOSE_ALWAYS);
            return FileTransferFail(t, kOffsetTableCorrupted);
        }
        result = SendAck(t);
        if (result != 0)
            return result;
        // Entries at the chunk's end with an offset of -1 are padding.
        std::int64_t keep = pairs;
        while (keep > 0 && (chunk[static_cast<std::size_t>(2 * keep - 1)] == -1 ||
                            chunk[static_cast<std::size_t>(2 * keep)] == -1))
            --keep;
        if (keep > 0 && std::fwrite(chunk.data() + 1, 16, static_cast<std::size_t>(keep),
                                    t.offsetTable) != static_cast<std::size_t>(keep))
            return FileTransferFail(t, "Write file error");
        written += keep;
        left -= pairs;
    }
    if (std::fseek(t.offsetTable, 0, SEEK_SET) != 0 ||
        std::fwrite(&written, 8, 1, t.offsetTable) != 1)
        return FileTransferFail(t, "Write file error");
    std::fclose(t.offsetTable);
    t.offsetTable = nullptr;
    return 0;
}

std::string ResumePath(std::string const& target) {
    return target + kResumeSuffix;
}

}  // namespace

void SetTransferTempFolder(char const* folder) {
    SafeStrncpy(g_szTransferFolder, folder != nullptr ? folder : "", sizeof g_szTransferFolder);
}

int CreateTransferTempFile(CQZGI18NString* name) {
    std::string folder = g_szTransferFolder;
    if (folder.empty()) {
        char const* tmp = std::getenv("TMPDIR");
        folder = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
    }
    std::string path = folder + "/FXXXXXX";
    if (path.size() >= 4096)
        return 0;
    int const fd = ::mkstemp(path.data());
    if (fd < 0)
        return 0;
    ::close(fd);
    name->SetUTF8(path.c_str(), -2);
    return 1;
}

int LoadFetchResumeState(CQZGI18NString const& targetName, FileReceiveParms* parms) {
    std::string const target = Utf8Path(targetName);
    if (target.size() > kMaxResumeName)
        return 1;
    std::FILE* file = std::fopen(ResumePath(target).c_str(), "rbe");
    if (file == nullptr)
        return 1;
    unsigned char image[RESUME_FILE_SIZE] = {};
    std::size_t const got = std::fread(image, 1, sizeof image, file);
    std::fclose(file);
    std::uint64_t magic = 0;
    std::memcpy(&magic, image, 8);
    int result = 1;
    if (got == sizeof image && magic == RESUME_FILE_MAGIC) {
        std::memcpy(parms->ChainingValue, image + 736, 16);
        std::memcpy(parms->EncryptionKey, image + 752, 16);
        std::memcpy(&parms->ullRecordsDone, image + 8, 8);
        if (parms->pDigestState != nullptr)
            vqcrypto_hash_shutdown(&parms->pDigestState);
        result = static_cast<int>(
            vqcrypto_hash_decode(RESUME_DIGEST_SLOT, image + 16, &parms->pDigestState));
    }
    OPENSSL_cleanse(image, sizeof image);
    return result;
}

void RemoveTransferTempFiles(CQZGI18NString const& name) {
    if (I18NFileExists(name))
        SecureRemoveFile(name);
    RemoveResumeRecord(name);
}

void RemoveResumeRecord(CQZGI18NString const& name) {
    CQZGI18NString resume = name;
    CQZGI18NString suffix;
    suffix.SetAscii(kResumeSuffix, -2);
    resume.Append(suffix);
    if (I18NFileExists(resume))
        SecureRemoveFile(resume);
}

namespace {

// The start of a fetch and of a block read: the call context, the network
// presets, the receive buffer and the transfer's sealed header record.
template <class THeader>
long ReceiveTransferHeader(Comm_server_block* block, TransferState& t, int type, THeader* header) {
    t.block = block;
    t.call = CommCallContext{block, static_cast<std::int32_t>(block->lRequestTimeout / 1000), 0};
    SetDefaultNetworkPerformance(block);
    SetReceiveBuffer(block);
    // The data connection's frames go under a clone of the session seal: a
    // transfer that breaks after the client sealed its echo leaves the
    // control connection's chain as the Vault last saw it.
    if (FileTransferCloneSeal(t, 165) != 0)
        return -1;
    long produced = 0;
    return ReceiveTypedRecord(block->iDataSocket, type, GetCommBlockVaultVersion(block),
                              sizeof *header, t.dataSeal.get(), COMM_ERROR_TEXT_SIZE, header,
                              block->szErrorText, &produced, &t.call);
}

// One fetch as its steps hand it on: the caller's record, the transfer's
// state, the Vault's layout and what each step found for the next.
struct FetchRun {
    FetchRun(Comm_server_block* b, FileReceiveParms* p, TransferState& state)
        : block(b), parms(p), t(state) {}
    Comm_server_block* block;
    FileReceiveParms* parms;
    TransferState& t;
    BINVERSIONINFO const* version = nullptr;
    bool legacy = false;  // record images, below 1.60
    FILE_HEADER header{};
    long total = 0;                 // the progress's whole
    std::uint64_t recordsDone = 0;  // of a resumed fetch
    std::int64_t bytesDone = 0;
    std::int64_t remaining = 0;  // content bytes this call receives
    std::int64_t delivered = 0;
};

// The header (a content length a memory target can take) and the file key.
long ReceiveHeaderAndKey(FetchRun& r) {
    Comm_server_block* block = r.block;
    FileReceiveParms* parms = r.parms;
    TransferState& t = r.t;
    r.version = GetCommBlockVaultVersion(block);
    r.legacy = VQ_TransferIsLegacy(r.version);
    long const result = ReceiveTransferHeader(block, t, VQ_TYPE_FILE_HEADER, &r.header);
    if (result != 0)
        return result;
    parms->ullHeaderFlags = static_cast<std::uint64_t>(r.header.Flags);
    // The content length comes from the wire: a memory target takes only a
    // bounded one.
    if (r.header.ContentLength < 0 || (parms->iTargetKind == RECEIVE_TO_MEMORY &&
                                       r.header.ContentLength > RECEIVE_MAX_MEMORY_CONTENT)) {
        ClientCloseSocket(COMM_SOCKET_DATA, &t.call, COMM_CLOSE_ALWAYS);
        return FileTransferFail(t, kOWBCM023S);
    }
    bool const oldVault = !BinVersionIsGreater(r.version, &VERSION_2_00);
    return MakeFileKey(t, parms->ullKeyMode, r.header.KeyBlob, r.header.SymmetricAlgorithm,
                       parms->SafeKey, sizeof parms->SafeKey, oldVault, false, 51);
}

// The target: memory; the named file with its resume file; a new temporary
// file for a compressed content; or the caller's open file.
long OpenTarget(FetchRun& r) {
    Comm_server_block* block = r.block;
    FileReceiveParms* parms = r.parms;
    TransferState& t = r.t;
    bool const compressedBit = (r.header.Flags & VQ_FILE_FLAG_COMPRESSED) != 0;
    parms->bHeaderCompressed = compressedBit;
    bool const fileTarget = parms->iTargetKind != RECEIVE_TO_MEMORY;
    parms->bCompressed = fileTarget && !parms->bKeepEncrypted && compressedBit;
    if (parms->iTargetKind == RECEIVE_TO_MEMORY) {
        t.memory = static_cast<char*>(TaggedAlloc(
            static_cast<std::size_t>(r.header.ContentLength > 0 ? r.header.ContentLength : 1)));
        if (t.memory == nullptr)
            return FileTransferFail(t, kOWBCM023S);
    } else if (parms->bKeepResumeState) {
        t.targetPath = Utf8Path(parms->Name);
        if (t.targetPath.size() > kMaxResumeName)
            return -1;
        t.resume = std::fopen(ResumePath(t.targetPath).c_str(), "wbe");
        bool const exists = I18NFileExists(parms->Name);
        t.target = std::fopen(t.targetPath.c_str(), exists ? "rb+e" : "wbe");
        t.targetOpened = t.target != nullptr;
        t.targetCreated = t.targetOpened && !exists;
        if (t.resume == nullptr || t.target == nullptr) {
            FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM031S,
                              t.targetPath.c_str(), errno);
            return -1;
        }
        if (std::fseek(t.target, 0, SEEK_SET) != 0)
            return FileTransferFail(t, kOWBCM038S);
    } else if (parms->bCompressed) {
        if (CreateTransferTempFile(&parms->Name) != 1) {
            FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM031S, "", errno);
            return -1;
        }
        t.targetPath = Utf8Path(parms->Name);
        t.target = std::fopen(t.targetPath.c_str(), "wbe");
        t.targetOpened = t.target != nullptr;
        t.targetCreated = t.targetOpened;
        if (t.target == nullptr) {
            FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM031S,
                              t.targetPath.c_str(), errno);
            return -1;
        }
    } else {
        // The caller's open file: a failed write names where it goes.
        t.target = parms->pFile;
        t.targetPath = Utf8Path(parms->Name.IsEmpty() ? parms->TargetPath : parms->Name);
    }
    return 0;
}

// The digest (a resumed fetch's continued) and the progress, the front end's
// "recv", and a resumed fetch's target at the first record it lacks.
long StartContent(FetchRun& r) {
    Comm_server_block* block = r.block;
    FileReceiveParms* parms = r.parms;
    TransferState& t = r.t;
    r.total = r.header.ContentLength < 1 ? 100 : static_cast<long>(r.header.ContentLength);
    if (parms->bResume && parms->pDigestState != nullptr) {
        VQCRYPTO_STATUS const code = vqcrypto_hash_duplicate(parms->pDigestState, &t.digest);
        if (code != 0)
            return CryptoFailure(t, code, 58);
        vqcrypto_hash_shutdown(&parms->pDigestState);
    } else {
        if (UIIsProgressStopped() != 0)
            return FileTransferFail(t, kCanceledByUser);
        UIProgressInit(UIGetServerTransUIContext(), r.total, 0, nullptr);
        if (vqcrypto_hash_init(r.header.DigestAlgorithm, &t.digest) != 0)
            return FileTransferFail(t, "Encryption has failed (Hash Init)");
    }
    long const result = SendHttpTag(&block->iDataSocket, "recv", &t.call);
    if (result != 0)
        return result;
    r.recordsDone = parms->bResume ? parms->ullRecordsDone : 0;
    r.bytesDone = static_cast<std::int64_t>(r.recordsDone) *
                  static_cast<std::int64_t>(VQ_TRANSFER_RECORD_SIZE);
    if (parms->bResume) {
        UIProgressInit(UIGetServerTransUIContext(), r.total, 0, nullptr);
        UIProgressUpdate(-static_cast<long>(r.bytesDone));
        if (t.target != nullptr && std::fseek(t.target, r.bytesDone, SEEK_SET) != 0)
            return FileTransferFail(t, kOWBCM038S);
    }
    return 0;
}

// The records after the IV (a resumed fetch receives those after the ones
// it has); the network's speed for the presets; below 1.60 the end of the
// content acknowledged (after the front end's tag that follows a window's
// acknowledgement).
long ReceiveRecords(FetchRun& r) {
    Comm_server_block* block = r.block;
    FileReceiveParms* parms = r.parms;
    TransferState& t = r.t;
    FILE_HEADER const& header = r.header;
    bool const recordImages = r.legacy || (header.Flags & VQ_FILE_FLAG_CBC_RECORDS) == 0;
    r.remaining = header.ContentLength > r.bytesDone ? header.ContentLength - r.bytesDone : 0;
    long result = 0;
    if (!recordImages && r.remaining > 0) {
        result = FileTransferReceiveRaw(t, t.iv, static_cast<long>(t.blockSize), nullptr);
        if (result != 0)
            return result;
    }
    // A resumed fetch receives the sender's chaining value; the IV of the
    // transfer stays the one the resume file carries.
    std::memcpy(t.originalIv, parms->bResume ? parms->EncryptionKey : t.iv, sizeof t.originalIv);
    LoopConfig config{};
    config.contentLength = r.remaining;
    config.recordImages = recordImages;
    config.decrypt = !parms->bKeepEncrypted;
    config.partlyClear = (header.Flags & VQ_FILE_FLAG_PARTLY_CLEAR) != 0;
    config.digestPlain = parms->ullKeyMode == 4;
    config.statusEvery = r.legacy ? 1 : 100;
    config.recordsDone = r.recordsDone;
    std::int64_t const started = MonotonicMs();
    result = RunRecordLoop(t, config, &r.delivered);
    if (result != 0)
        return result;
    if (!r.legacy && r.remaining > 10240 && IsNetworkPerformancePreset(block) != 0) {
        double const seconds = static_cast<double>(MonotonicMs() - started) / 1000.0;
        double const rate = seconds > 0 ? static_cast<double>(r.remaining) / 1024.0 / seconds : 1e9;
        if (IsLowPerformanceNetwork(rate) != 0)
            SetLowPerformanceNetwork(block, 1);
        else
            SetHighPerformanceNetwork(block, 1);
    }
    if (!r.legacy)
        return 0;
    // An HTTP front end tags the end of the content when the client's last
    // send was a window's acknowledgement.
    std::int64_t const records =
        (r.remaining + static_cast<std::int64_t>(VQ_TRANSFER_RECORD_SIZE) - 1) /
        static_cast<std::int64_t>(VQ_TRANSFER_RECORD_SIZE);
    if (FileTransferIsHttp(block) && records > 0 && records % FileTransferWindowSize(block) == 0) {
        result = FileTransferReadTag(t);
        if (result != 0)
            return result;
    }
    return SendAck(t);
}

// The trailer: its digest against the content's, the file signature of a
// signed file (not in key mode 4), the challenge echoed; the offset table
// after it; the front end's closing tag.
long EndTransfer(FetchRun& r) {
    Comm_server_block* block = r.block;
    FileReceiveParms* parms = r.parms;
    TransferState& t = r.t;
    FILE_TRAILER trailer{};
    unsigned char digest[VQ_TRANSFER_DIGEST_CAPACITY] = {};
    unsigned digestLength = 0;
    long result = ReceiveTrailer(t, &trailer, digest, &digestLength);
    if (result != 0)
        return result;
    if ((r.header.Flags & VQ_FILE_FLAG_SIGNED) != 0 && parms->ullKeyMode != 4) {
        unsigned char signature[64] = {};
        unsigned signatureLength = 0;
        VQCRYPTO_STATUS const code = VQCreateFileSignature(
            digest, r.header.DigestAlgorithm, t.key, sizeof signature, &signatureLength, signature);
        if (code != 0) {
            SetCommErrorText(block, kSignatureFailed, static_cast<int>(code));
            return -1;
        }
        if (CRYPTO_memcmp(signature, trailer.Signature, signatureLength) != 0) {
            ClientCloseSocket(COMM_SOCKET_DATA, &t.call, COMM_CLOSE_ALWAYS);
            return FileTransferFail(t, kBadSignature);
        }
    }
    result = EchoChallenge(t, trailer);
    if (result != 0)
        return result;
    if ((r.header.Flags & VQ_FILE_FLAG_OFFSET_TABLE) != 0) {
        result = ReceiveOffsetTable(t, parms, trailer);
        if (result != 0)
            return result;
    }
    // The front end closes the transfer with a tag of its own; a client that
    // left it unread would close (HTTP/1.0) or reuse the connection before it
    // came.
    if (FileTransferIsHttp(block) && !r.legacy)
        return FileTransferReadTag(t);
    return 0;
}

// What the caller gets: the key of content kept encrypted and the fill of
// its last record, or the content in memory; a target written out whole
// (a reused partial file cut to the content) and closed.
long HandOver(FetchRun& r) {
    FileReceiveParms* parms = r.parms;
    TransferState& t = r.t;
    if (parms->bKeepEncrypted) {
        if (!parms->bResume)
            std::memcpy(parms->EncryptionKey, t.originalIv, 16);
        std::memcpy(parms->EncryptionKey + 16, t.material, 80);
    } else {
        OPENSSL_cleanse(parms->EncryptionKey, sizeof parms->EncryptionKey);
    }
    if (parms->bKeepEncrypted && t.memory == nullptr && parms->ppContent != nullptr) {
        // The fill bytes of the last record go back to the caller, for a
        // store that sends the content as it came.
        *parms->ppContent = nullptr;
        if (t.fillLength > 0) {
            *parms->ppContent = static_cast<char*>(TaggedAlloc(t.fillLength));
            if (*parms->ppContent == nullptr)
                return FileTransferFail(t, "Cannot allocate memory");
            std::memcpy(*parms->ppContent, t.fill, t.fillLength);
        }
        if (parms->plContentLength != nullptr)
            *parms->plContentLength = static_cast<std::int64_t>(t.fillLength);
    }
    if (t.memory != nullptr) {
        if (parms->ppContent != nullptr) {
            *parms->ppContent = t.memory;
            t.memory = nullptr;
        }
        if (parms->plContentLength != nullptr)
            *parms->plContentLength = r.delivered;
    }
    if (t.target != nullptr) {
        // What the buffer still held is written here: a full file system
        // shows first at this flush (a file cut short or empty otherwise).
        if (std::fflush(t.target) != 0)
            return WriteFailure(t);
        // A reused partial file may be longer than the content: cut it.
        if (parms->bKeepResumeState &&
            ::ftruncate(::fileno(t.target), r.bytesDone + r.delivered) != 0)
            return WriteFailure(t);
    }
    if (t.targetOpened && CloseTarget(t) != 0)
        return WriteFailure(t);
    UIProgressUpdate(r.header.ContentLength < 1 ? 100 : static_cast<long>(r.header.ContentLength));
    t.targetCreated = false;
    return 0;
}

// A fetch is these steps in turn; the first that fails ends it with its
// result.
long (*const kFetchSteps[])(FetchRun&) = {
    &ReceiveHeaderAndKey, &OpenTarget, &StartContent, &ReceiveRecords, &EndTransfer, &HandOver,
};

long ReceiveFileBody(Comm_server_block* block, FileReceiveParms* parms, TransferState& t) {
    FetchRun run(block, parms, t);
    for (auto* step : kFetchSteps)
        if (long const result = step(run); result != 0)
            return result;
    return 0;
}

long ReceiveBlockBody(Comm_server_block* block, BlockReceiveParms* parms, TransferState& t) {
    BINVERSIONINFO const* version = GetCommBlockVaultVersion(block);
    BLOCK_HEADER header{};
    long result = ReceiveTransferHeader(block, t, VQ_TYPE_BLOCK_HEADER, &header);
    if (result != 0)
        return result;
    parms->ullHeaderFlags = static_cast<std::uint64_t>(header.Flags);
    parms->bCompressed = (header.Flags & VQ_FILE_FLAG_COMPRESSED) != 0;
    if (header.BlockLength < 0 || header.Skip < 0 ||
        (parms->iTargetKind == RECEIVE_TO_MEMORY &&
         header.BlockLength > RECEIVE_MAX_MEMORY_CONTENT)) {
        ClientCloseSocket(COMM_SOCKET_DATA, &t.call, COMM_CLOSE_ALWAYS);
        return FileTransferFail(t, kOWBCM023S);
    }
    bool const oldVault = !BinVersionIsGreater(version, &VERSION_2_00);
    result = MakeFileKey(t, parms->ullKeyMode, header.KeyBlob, block->iSymmetricAlgorithm,
                         parms->SafeKey, oldVault ? 16 : 80, oldVault, true, 85);
    if (result != 0)
        return result;
    if (parms->iTargetKind == RECEIVE_TO_MEMORY) {
        t.memory = static_cast<char*>(
            TaggedAlloc(static_cast<std::size_t>(header.BlockLength > 0 ? header.BlockLength : 1)));
        if (t.memory == nullptr)
            return FileTransferFail(t, kOWBCM023S);
    } else {
        if (CreateTransferTempFile(&parms->TempFileName) != 1) {
            FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM031S, "", errno);
            return -1;
        }
        t.targetPath = Utf8Path(parms->TempFileName);
        t.target = std::fopen(t.targetPath.c_str(), "wbe");
        t.targetOpened = t.target != nullptr;
        t.targetCreated = true;
        if (t.target == nullptr) {
            FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM031S,
                              t.targetPath.c_str(), errno);
            return -1;
        }
    }
    int const digestAlgorithm = VQ_TransferDigestAlgorithm(version);
    if (vqcrypto_hash_init(digestAlgorithm, &t.digest) != 0)
        return FileTransferFail(t, "Encryption has failed (Hash Init)");
    UIProgressInit(UIGetServerTransUIContext(), 100, 0, nullptr);
    result = SendHttpTag(&block->iDataSocket, "recv", &t.call);
    if (result != 0)
        return result;
    bool const recordImages =
        parms->ullKeyMode != 4 && (header.Flags & VQ_FILE_FLAG_CBC_RECORDS) == 0;
    if (!recordImages && header.BlockLength > 0) {
        result = FileTransferReceiveRaw(t, t.iv, static_cast<long>(t.blockSize), nullptr);
        if (result != 0)
            return result;
    }
    LoopConfig config{};
    config.contentLength = header.BlockLength;
    config.recordImages = recordImages;
    config.imagesCountWhole = true;
    config.decrypt = true;
    config.partlyClear = (header.Flags & VQ_FILE_FLAG_PARTLY_CLEAR) != 0;
    config.digestPlain = parms->ullKeyMode == 4;
    config.statusEvery = 10;
    config.skipFirst = header.Skip;
    config.percentProgress = true;
    std::int64_t delivered = 0;
    result = RunRecordLoop(t, config, &delivered);
    if (result != 0)
        return result;
    FILE_TRAILER trailer{};
    unsigned char digest[VQ_TRANSFER_DIGEST_CAPACITY] = {};
    unsigned digestLength = 0;
    result = ReceiveTrailer(t, &trailer, digest, &digestLength);
    if (result == 0)
        result = EchoChallenge(t, trailer);
    if (result == 0 && FileTransferIsHttp(block))
        result = FileTransferReadTag(t);
    if (result != 0)
        return result;
    if (t.memory != nullptr) {
        if (parms->ppContent != nullptr) {
            *parms->ppContent = t.memory;
            t.memory = nullptr;
        }
        if (parms->plContentLength != nullptr)
            *parms->plContentLength = delivered;
    }
    if (t.targetOpened && CloseTarget(t) != 0)
        return WriteFailure(t);
    std::memcpy(parms->BlockHeaderStart, &header, sizeof parms->BlockHeaderStart);
    UIProgressUpdate(100);
    t.targetCreated = false;
    return 0;
}

// What every failed transfer leaves behind: nothing it created, except a
// partial target that a resume file describes.
long FinishTransfer(TransferState& t, long result, bool keepPartial) {
    if (result == 0)
        return 0;
    if (UIIsProgressStopped() != 0) {
        SetCommErrorText(t.block, "%s", kCanceledByUser);
        result = -1;
    }
    if (t.targetOpened && t.target != nullptr) {
        std::fclose(t.target);
        t.target = nullptr;
        t.targetOpened = false;
    }
    if (t.targetCreated && !keepPartial && !t.targetPath.empty())
        secremove(t.targetPath.c_str());
    if (t.offsetTable != nullptr) {
        std::fclose(t.offsetTable);
        t.offsetTable = nullptr;
        secremove(t.offsetTablePath.c_str());
    }
    return result;
}

}  // namespace

long ReceiveFileCommFunction(Comm_server_block* block, void* receiveParms) {
    auto* parms = static_cast<FileReceiveParms*>(receiveParms);
    TransferState t;
    long const result = ReceiveFileBody(block, parms, t);
    return FinishTransfer(t, result, parms->bKeepResumeState && t.resume != nullptr);
}

long ReceiveBlockCommFunction(Comm_server_block* block, void* blockParms) {
    auto* parms = static_cast<BlockReceiveParms*>(blockParms);
    TransferState t;
    long const result = ReceiveBlockBody(block, parms, t);
    return FinishTransfer(t, result, false);
}
