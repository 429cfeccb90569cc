/*
 * Reads and writes stored Vault files one block at a time, under a token that the server gives out
 * at the open. The open fills the caller's OpenFileRecord with that token and the scan settings,
 * and block reads and writes send the token and can replace it from the answer. A read either lets
 * a comm function receive the data or decrypts and checks the raw bytes that follow the answer's
 * records. Writing needs a seek first, which loads the BlockWriteContext with key blob, digest
 * state, chaining value, record count and pending bytes. Each write continues from that context
 * and updates it, and the close sends its position and summary.
 */
#include "MultiPlatClient/VQSVCFileBlocks.h"

#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/FileTransferCore.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/SendFile.h"
#include "MultiPlatClient/UICallbacks.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCFileFetch.h"
#include "MultiPlatClient/VQSVCFiles.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/FileTransferRecords.h"
#include "Owbglbl/HexConversion.h"
#include "Owbglbl/SecureRemove.h"
#include "Owbglbl/TaggedAlloc.h"
#include "OwbglblWire/CompressedFileWriter.h"
#include "OwbglblWire/CompressedFiles.h"
#include "contentscan/ContentScan.h"
#include "vqserv/VaultProtocol/QZVOutputFileRecords.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Indexes into kBlockServices. The enumerators have no explicit values, so their order has to
// match the order of the rows: kBlockRead is 1 and must land on the GetFileBlockServ row. A row
// added in the middle needs its enumerator at the same place.
enum : std::size_t { kOpen, kBlockRead, kClose, kSeekWrite, kWrite };

// Turns a typed entry function into the single pointer type a row can hold. The input type and the
// function are both template arguments, so a row that pairs a function with another function's
// input struct does not compile.
template <class TInput, int (*TCall)(VQSVCInfoSTC*, TInput*)>
constexpr ServiceFunction Replay() {
    return &VQSVCReplay<TInput, TCall>;
}

// The functions below pick their row from here, for the request itself and for the service name
// used when the answer is copied to the caller. OpenFile is the one row without the exception-code
// flag.
const VQSVCRow kBlockServices[] = {
    {.pfnReplay = Replay<VqsvcFileOpenInfoNG, &VQSVCFileOpen>(),
     .szService = "OpenFile",
     .lServiceId = 148},
    {.pfnReplay = Replay<VqsvcFileBlockReadInfoNG, &VQSVCFileBlockRead>(),
     .szService = "GetFileBlockServ",
     .lServiceId = 149,
     .uiFlags = VQSVC_ROW_EXCEPTION_CODE},
    {.pfnReplay = Replay<VqsvcFileCloseInfoNG, &VQSVCFileClose>(),
     .szService = "CloseFile",
     .lServiceId = 150,
     .uiFlags = VQSVC_ROW_EXCEPTION_CODE},
    {.pfnReplay = Replay<VqsvcFileSeekWriteInfoNG, &VQSVCFileSeekWrite>(),
     .szService = "SeekWriteFileBlockServ",
     .lServiceId = 186,
     .uiFlags = VQSVC_ROW_EXCEPTION_CODE},
    {.pfnReplay = Replay<VqsvcFileWriteInfoNG, &VQSVCFileWrite>(),
     .szService = "WriteFileBlockServ",
     .lServiceId = 187,
     .uiFlags = VQSVC_ROW_EXCEPTION_CODE},
};

constexpr char kResumeInvalid[] = "OWBPE279E Resume failed - Invalid partial data.\n";
constexpr char kNoCopyHolder[] =
    "The seek of a compressed object needs a holder for its uncompressed copy.";
constexpr char kFileSystemError[] = "File system error %d on file %s";
constexpr char kCannotOpenSource[] = "Morvane cannot open file %s to write to the Workspace";
// Returned by a block write when the running digest cannot be restored, encoded or shut down,
// which keeps that case apart from the general -1 and from the 2 of a local file problem.
constexpr int kResultHashState = 3;

constexpr char kScanNotInBlockMode[] =
    "Scanning Type requested is not supported when working in block mode, Use Text Only scan.";
constexpr char kCannotWriteWorkspace[] = "Morvane cannot open file to write to the Workspace";
constexpr char kScanFailed[] = "\n\nAn error occured while scanning the file.\nInternal code: %s";
constexpr char kCorrupted[] = "Receive file failed - File was corrupted during transmission ";
constexpr char kPathTooLong[] = "The path %.64s... is longer than %d characters.";
constexpr char kBadBlockSize[] = "The block of %lld bytes at %lld cannot be read.";
constexpr char kBadDirectBlock[] =
    "The direct-read block (%lld bytes from offset %lld) does not match the %lld bytes that came.";
// Returned when a local file cannot be opened or created, and also when a write from a file asks
// for compression, which that path does not do.
constexpr int kResultCannotWrite = 2;
// Counts the folder, the joining backslash and the name together. A folder of 200 characters with
// a name of 70 gives 271 and passes; a name of 71 gives 272 and is refused before any request.
constexpr std::size_t kOpenPathMax = 271;
// The code the open formats when the file type is not allowed. Its top bit is set, the same bit
// that marks a code as worth a formatted text after a content scan.
constexpr std::uint32_t kScanTypeNotAllowed = 0x83040007;

// The name a file-details buffer holds on entry, else `fallback`.
std::string DetailsName(char const* details, std::int64_t size, char const* fallback) {
    // A buffer that is present wins even when it starts with a zero byte: the result is then an
    // empty name and the fallback is not consulted. strnlen keeps the read inside the buffer when
    // it holds no terminator.
    if (details != nullptr && size > 0)
        return std::string(details, strnlen(details, static_cast<std::size_t>(size)));
    return fallback != nullptr ? fallback : "";
}

char const* YesNo(bool yes) {
    return yes ? "Y" : "N";
}

// The token as 268 upper-case hexadecimal characters.
std::string TokenHex(unsigned char const* token) {
    // Filled with zeros and one longer than the digits, so a null token gives an empty string and
    // a real one is terminated.
    char hex[2 * VQSVC_OPEN_FILE_TOKEN_SIZE + 1] = {};
    if (token != nullptr)
        Vec2Hex(token, hex, static_cast<int>(VQSVC_OPEN_FILE_TOKEN_SIZE));
    return hex;
}

// Copies the host form of a record 46 (the token) when it is whole.
void TakeToken(char const* record, std::int64_t length, unsigned char* token) {
    // A missing or short record leaves the token as it was, so a partial token can never replace a
    // whole one. Of a longer record the leading token-sized part is taken.
    if (record != nullptr && length >= static_cast<std::int64_t>(VQSVC_OPEN_FILE_TOKEN_SIZE))
        std::memcpy(token, record, VQSVC_OPEN_FILE_TOKEN_SIZE);
}

// Every record 46 of the answer replaces the token: the last one holds.
void ReplaceTokenFromAnswer(UITSOutput const& answer, unsigned char* token) {
    // With no record 46 in the answer the lookup leaves nothing to take, and the caller goes on
    // with the token it already has.
    std::int64_t length = 0;
    char const* record = VQSVCLastRecordOfType(answer, 46, &length);
    TakeToken(record, length, token);
}

// The answer into the caller's details buffer, when an answer came.
int CopyDetails(Comm_server_block* block, VQSVCRow const& row, UITSOutput const& answer,
                char* details, std::int64_t size) {
    // A missing buffer or an empty answer counts as success and changes nothing. The buffer then
    // still holds what it held on entry, such as the file name.
    if (details == nullptr || answer.pData == nullptr || answer.lLength <= 0)
        return 0;
    return VQSVCCopyToCallerBuffer(block, row.szService, answer.pData, answer.lLength, details,
                                   size);
}

// The step after the exchange that keeps the answer for the caller (who
// frees it) instead of handing it over.
std::function<int(Comm_server_block*, UITSOutput&)> KeepAnswer(UITSOutput& kept) {
    // `kept` is captured by reference, so it must outlive the call that runs this step. Clearing
    // `answer` after the copy moves ownership: otherwise two structures would point at the same
    // memory and releasing both would free it twice.
    return [&kept](Comm_server_block*, UITSOutput& answer) {
        kept = answer;
        std::memset(static_cast<void*>(&answer), 0, sizeof answer);
        return 0;
    };
}

// A direct-read record of the answer through its record class.
bool ReadDirectBlock(Comm_server_block* block, UITSOutput const& answer, DirectReadBlock& out) {
    std::int64_t length = 0;
    char const* host = VQSVCFirstRecordOfType(answer, 49, &length);
    if (host == nullptr || length <= 0)
        return true;  // an empty block
    // The record class is loaded for the Vault's version and the fields are fetched by name, so no
    // offsets are fixed here. FileKey is copied out as well, which is why both callers cleanse it
    // once the block is decoded.
    DirectReadBlockOutputNG record;
    record.LoadHostForm(GetCommBlockVaultVersion(block), host, static_cast<std::uint64_t>(length));
    out.TotalTransferSize = record.GetNumber("TotalTransferSize");
    out.CompBlockOffset = record.GetNumber("CompBlockOffset");
    out.CompBlockLength = record.GetNumber("CompBlockLength");
    out.InitialDataOffset = record.GetNumber("InitialDataOffset");
    out.DataLength = record.GetNumber("DataLength");
    record.GetBytes("FileKey", out.FileKey, sizeof out.FileKey);
    record.GetBytes("mdFileHash", out.FileHash, sizeof out.FileHash);
    record.GetBytes("IV", out.IV, sizeof out.IV);
    out.Options = record.GetNumber("Options");
    out.ProductVersion = record.GetNumber("ProductVersion");
    return true;
}

// What a direct decoding holds: the transfer core (key, cipher, digest,
// material) and the temporary file it writes.
struct DirectDecode : FileTransferCore {
    std::FILE* file = nullptr;
    std::string path;
    char* memory = nullptr;
    // Releases the stream and the memory on whatever return is taken. It does not remove the
    // temporary file: that is the work of Drop, so a failure after the file exists has to leave
    // through Drop, Fail or Crypto.
    ~DirectDecode() {
        if (file != nullptr)
            std::fclose(file);
        if (memory != nullptr)
            TaggedFree(reinterpret_cast<void**>(&memory));
    }
    int Fail(char const* text) {
        SetCommErrorText(block, "%s", text);
        return Drop();
    }
    // The step number goes into the error text and tells the failing call apart: 156 for setting a
    // chaining value, 107 for a digest update, 108 for the digest's end.
    int Crypto(VQCRYPTO_STATUS code, int step) {
        SetCommErrorText(block, kOWBCM027S, static_cast<int>(code), step);
        return Drop();
    }
    // Leaves nothing behind: the temporary file goes, securely.
    int Drop() {
        // The stream is closed before the file is removed, and the pointer is cleared so that the
        // destructor does not close it again. The constant -1 lets a caller write the cleanup and
        // its return as one statement.
        if (file != nullptr) {
            std::fclose(file);
            file = nullptr;
        }
        if (!path.empty())
            secremove(path.c_str());
        return -1;
    }
};

}  // namespace

bool VQSVCIsDirectRead(Comm_server_block* block, std::int64_t mode, std::int64_t blockSize) {
    if (mode == 1)
        return true;
    if (mode == 0)
        return false;
    // Modes other than 0 and 1 leave the choice to the Vault version and the block size. From
    // version 2.00 on, a block of exactly VQSVC_DIRECT_READ_MAX bytes is still read directly and
    // one byte more is not. Mode 1 applies neither test.
    return BinVersionCompare(GetCommBlockVaultVersion(block), &VERSION_2_00) >= 0 &&
           blockSize <= VQSVC_DIRECT_READ_MAX;
}

// Decrypts chunk by chunk while it digests the bytes in the form they came, and compares the
// digest at the end. Output therefore exists before it is verified, and a failure has to drop it.
// The plain bytes go to memory or to a temporary file named in `transfer`. The options, the
// compressed flag and the five block numbers also stay in `transfer`, where DecompressBlock and
// the seek read them.
int DecodeDirectReadBlock(Comm_server_block* block, DirectReadBlock const& record,
                          BlockReceiveParms* transfer, unsigned char const* bytes,
                          std::int64_t length) {
    DirectDecode d;
    d.block = block;
    // Checked before anything is allocated or copied. The total bounds the memory allocation and
    // the loop, and a null `bytes` is accepted only together with a length of zero.
    std::int64_t const total = record.TotalTransferSize;
    if (total < 0 || total > RECEIVE_MAX_MEMORY_CONTENT || record.CompBlockOffset < 0 ||
        record.CompBlockOffset > VQSVC_BLOCK_CHUNK || length < 0 ||
        (bytes == nullptr && length > 0)) {
        SetCommErrorText(block, kBadDirectBlock, static_cast<long long>(total),
                         static_cast<long long>(record.CompBlockOffset),
                         static_cast<long long>(length));
        return -1;
    }
    bool const toMemory = transfer->iTargetKind == RECEIVE_TO_MEMORY;
    if (toMemory) {
        // A total of zero still allocates one byte, so success hands out a real pointer that the
        // caller can copy nothing from and free in the usual way.
        d.memory = static_cast<char*>(TaggedAlloc(static_cast<std::size_t>(total > 0 ? total : 1)));
        if (d.memory == nullptr)
            return d.Fail(kOWBCM023S);
    }
    transfer->lOptions = record.Options;
    // Two stored forms exist. With key mode other than 4 and option bit 4 clear, each chunk
    // carries its own chaining value in front; otherwise the chunks follow one another directly
    // and the cipher chains from one to the next.
    bool const chunkVectors = transfer->ullKeyMode != 4 && (record.Options & 4) == 0;
    BINVERSIONINFO const* version = GetCommBlockVaultVersion(block);
    // Old means not later than 2.00, so a Vault at exactly 2.00 takes the old key form here
    // although VQSVCIsDirectRead already allows a direct read for it.
    bool const oldVault = !BinVersionIsGreater(version, &VERSION_2_00);
    if (MakeTransferFileKey(d, transfer->ullKeyMode, record.FileKey, block->iSymmetricAlgorithm,
                            transfer->SafeKey, oldVault ? 16 : 80, oldVault, false, 99) != 0)
        return d.Drop();
    // A memory target sets the flag to false whatever option bit 1 says. The value from an earlier
    // read is overwritten, so a caller that still needs it has to take it before this call.
    transfer->bCompressed = !toMemory && (record.Options & 1) != 0;
    if (!toMemory) {
        if (CreateTransferTempFile(&transfer->TempFileName) != 1) {
            SetCommErrorText(block, kOWBCM031S, "", errno);
            return -1;
        }
        d.path = transfer->TempFileName.GetUTF8();
        d.file = std::fopen(d.path.c_str(), "wbe");
        if (d.file == nullptr) {
            SetCommErrorText(block, kOWBCM031S, d.path.c_str(), errno);
            return d.Drop();
        }
    }
    if (vqcrypto_hash_init(VQ_TransferDigestAlgorithm(version), &d.digest) != 0)
        return d.Fail("Encryption has failed (Hash Init)");

    // The number of bytes in front of each chunk's cipher text: one cipher block when chunks carry
    // their own value, else zero. It is part of what is consumed and of what is counted toward the
    // total.
    std::size_t const vector = chunkVectors ? d.blockSize : 0;
    unsigned char chain[16] = {};
    std::memcpy(chain, record.IV, sizeof chain);
    unsigned char plain[VQSVC_BLOCK_CHUNK];
    std::int64_t advanced = 0, consumed = 0, delivered = 0;
    bool first = true;
    while (advanced < total) {
        std::int64_t const chunk = std::min<std::int64_t>(VQSVC_BLOCK_CHUNK, total - advanced);
        // Cipher text is consumed in whole chunks even when fewer plain bytes count. Without own
        // vectors, a total of one chunk plus 100 bytes needs two full chunks of input: the first
        // round delivers a full chunk, the second 100 bytes. Input that ends earlier is refused
        // before any of it is read.
        std::int64_t const take = static_cast<std::int64_t>(vector) + VQSVC_BLOCK_CHUNK;
        if (length - consumed < take) {
            SetCommErrorText(block, kBadDirectBlock, static_cast<long long>(total),
                             static_cast<long long>(record.CompBlockOffset),
                             static_cast<long long>(length));
            return d.Drop();
        }
        unsigned char const* in = bytes + consumed;
        unsigned char const* cipher = in + vector;
        // The first chunk goes with its chaining value in front (its own
        // vector, else the record's IV); a later chunk takes its own vector,
        // or runs on the chain of the one before.
        unsigned produced = 0;
        VQCRYPTO_STATUS code = 0;
        if (first) {
            unsigned char withIv[16 + VQSVC_BLOCK_CHUNK];
            std::memcpy(withIv, chunkVectors ? in : chain, d.blockSize);
            std::memcpy(withIv + d.blockSize, cipher, VQSVC_BLOCK_CHUNK);
            code = vqcrypto_sym_dec(d.cipher, 0, d.blockSize + VQSVC_BLOCK_CHUNK, withIv,
                                    sizeof plain, &produced, plain);
        } else {
            if (chunkVectors) {
                code = vqcrypto_sym_set_IV(d.cipher, d.blockSize, in);
                if (code != 0)
                    return d.Crypto(code, 156);
            }
            code = vqcrypto_sym_dec(d.cipher, 0, VQSVC_BLOCK_CHUNK, cipher, sizeof plain, &produced,
                                    plain);
        }
        // A chunk has to decrypt to exactly its own size, because the copies below take bytes from
        // `plain` by count and would otherwise pick up bytes that this round did not produce.
        if (code != 0 || produced != VQSVC_BLOCK_CHUNK) {
            OPENSSL_cleanse(plain, sizeof plain);
            return d.Fail("Decryption has failed");
        }
        std::memcpy(chain, cipher + VQSVC_BLOCK_CHUNK - d.blockSize, d.blockSize);
        // The digest covers the bytes as received: the chunk's own vector, if there is one, and
        // the whole cipher chunk, including the part of the last chunk beyond the total. Hashing
        // the plain bytes or the shortened length would not match the record's hash.
        code = vqcrypto_hash_update(d.digest, static_cast<unsigned>(take), in);
        if (code != 0) {
            OPENSSL_cleanse(plain, sizeof plain);
            return d.Crypto(code, 107);
        }
        if (toMemory) {
            // This stays inside the allocation because `delivered` never runs ahead of `advanced`,
            // and a chunk is at most what the total leaves after `advanced`.
            std::memcpy(d.memory + delivered, plain, static_cast<std::size_t>(chunk));
            delivered += chunk;
        } else {
            // A file target drops the bytes in front of the wanted position, in the first chunk
            // only. With 1,000 plain bytes and an offset of 300, the 700 bytes from index 300 on
            // are written; an offset past the chunk writes none of it. A memory target keeps all
            // the bytes, and the seek applies the offset itself.
            std::int64_t const skip = first ? std::min(record.CompBlockOffset, chunk) : 0;
            std::size_t const write = static_cast<std::size_t>(chunk - skip);
            if (std::fwrite(plain + skip, 1, write, d.file) != write) {
                OPENSSL_cleanse(plain, sizeof plain);
                return d.Fail("Write file error");
            }
        }
        // `plain` holds clear content on the stack, so it is wiped at the end of each round and
        // also on the error exits that follow a decryption.
        OPENSSL_cleanse(plain, sizeof plain);
        first = false;
        consumed += take;
        advanced += chunk + static_cast<std::int64_t>(vector);
    }
    unsigned char digest[64] = {};
    unsigned digestLength = 0;
    VQCRYPTO_STATUS const code =
        vqcrypto_hash_final(&d.digest, sizeof digest, &digestLength, digest);
    if (code != 0)
        return d.Crypto(code, 108);
    // The length is tested first so that the comparison cannot read past the record's hash field.
    // CRYPTO_memcmp takes the same time wherever the first difference lies.
    if (digestLength > sizeof record.FileHash ||
        CRYPTO_memcmp(digest, record.FileHash, digestLength) != 0)
        return d.Fail(kCorrupted);
    if (d.file != nullptr) {
        // Closing flushes what stdio still buffers, so a full disk may show up only here. The
        // pointer is cleared before the result is judged, or Drop would close the stream a second
        // time.
        int const closed = std::fclose(d.file);
        d.file = nullptr;
        if (closed != 0)
            return d.Fail("Write file error");
    }
    if (toMemory) {
        // Ownership passes to the caller, who frees the block with TaggedFree. Without a place to
        // put the pointer, it stays in `d` and the destructor frees it.
        if (transfer->ppContent != nullptr) {
            *transfer->ppContent = d.memory;
            d.memory = nullptr;
        }
        if (transfer->plContentLength != nullptr)
            *transfer->plContentLength = delivered;
    }
    // The order matters to readers of BlockHeaderStart: DecompressBlock takes the number at index
    // 3, the initial data offset, as its place in the target file.
    std::int64_t const five[5] = {record.TotalTransferSize, record.CompBlockOffset,
                                  record.CompBlockLength, record.InitialDataOffset,
                                  record.DataLength};
    std::memcpy(transfer->BlockHeaderStart, five, sizeof five);
    d.path.clear();  // the caller's from here on
    return 0;
}

int VQSVCFileOpen(VQSVCInfoSTC* info, VqsvcFileOpenInfoNG* input) {
    Comm_server_block* block = info->pCommBlock;
    // Taken as a copy before the exchange, because the answer is written over the same details
    // buffer that brought the name in.
    std::string const name = DetailsName(input->pDetails, input->lDetailsSize, input->pszFileName);
    // The scan rules are settled before anything is sent. Type 1 is refused outright, and another
    // type must allow this file name. A skipped scan passes here, but its type is still remembered
    // for the later calls.
    if (input->iScanType != 0 && input->bSkipScan == 0) {
        if (input->iScanType == 1) {
            SetCommErrorText(block, "%s", kScanNotInBlockMode);
            return -1;
        }
        if (IsFileTypeAllowed(input->iScanType, name.c_str(), info->pUIContext, block) == 0) {
            char text[COMM_ERROR_TEXT_SIZE] = {};
            FormatScanError(kScanTypeNotAllowed, 1, input->iScanType, -1, -1, text, sizeof text,
                            name.c_str());
            SetCommErrorText(block, "%s", text);
            return -1;
        }
    }
    std::string const path =
        std::string(input->pszFolder != nullptr ? input->pszFolder : "") + "\\" + name;
    if (path.size() > kOpenPathMax) {
        SetCommErrorText(block, kPathTooLong, path.c_str(), static_cast<int>(kOpenPathMax));
        return -1;
    }
    VQSVCRow const& row = kBlockServices[kOpen];
    return VQSVCCall(
        info, row,
        [input, &path](VQSVCRequest& r) {
            QZVServiceInParms& p = r.Parms();
            p.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            p.AddParm(VQSVCKEYWORD_ID_FILENAME, path.c_str());
            p.AddLongParm(VQSVCKEYWORD_ID_OPENOBJECTOPTIONS, input->lOpenObjectOptions);
            p.AddParm(VQSVCKEYWORD_ID_FILETABLE, input->pszFileTable);
            p.AddLongParm(VQSVCKEYWORD_ID_SMBLOCKOPTIONS, input->uiSmbLockOptions);
            p.AddParm(VQSVCKEYWORD_ID_SMBLOCKBEHALFONGW, YesNo(input->bSmbLockBehalfOnGw != 0));
            p.AddLongParm(VQSVCKEYWORD_ID_CHECKVIRUS, input->iScanType);
            p.AddLongParm(VQSVCKEYWORD_ID_CONFIRMATION_HANDLING, input->iConfirmationHandling);
            p.AddI18NParm(VQSVCKEYWORD_ID_OPERATION_REASON, input->pOperationReason, &VERSION_6_00);
            p.AddLongParm(VQSVCKEYWORD_ID_REQUESTACCESSTYPE, input->iRequestAccessType);
            p.AddLongParm(VQSVCKEYWORD_ID_REQUESTPERIODFROM, input->lRequestPeriodFrom);
            p.AddLongParm(VQSVCKEYWORD_ID_REQUESTPERIODTO, input->lRequestPeriodTo);
            p.AddLongParm(VQSVCKEYWORD_ID_FILE_OPTIONS, input->iFileOptions);
            return true;
        },
        {.after = [input, &row](Comm_server_block* b, UITSOutput& answer) {
            if (answer.pData == nullptr)
                return 0;
            if (CopyDetails(b, row, answer, input->pDetails, input->lDetailsSize) != 0)
                return -1;
            // The token comes from the first record 46, and a caller without an OpenFileRecord
            // simply does not get it. The scan type and the skip flag are stored beside it because
            // reads and writes judge by what the open asked for, not by a setting of their own.
            if (input->pOpenFile != nullptr) {
                std::int64_t length = 0;
                char const* record = VQSVCFirstRecordOfType(answer, 46, &length);
                TakeToken(record, length, input->pOpenFile->Token);
                input->pOpenFile->iScanType = input->iScanType;
                input->pOpenFile->bSkipScan = input->bSkipScan;
            }
            return 0;
        }});
}

namespace {

// A compressed block into the caller's target: the temporary file is
// decompressed at the block's initial data offset (DecompressToFile removes
// it), then the written range is scanned unless the open skipped the scan.
int DecompressBlock(VQSVCInfoSTC* info, VqsvcFileBlockReadInfoNG* input, std::string const& name) {
    Comm_server_block* block = info->pCommBlock;
    BlockReceiveParms* transfer = input->pTransfer;
    std::string const temp = transfer->TempFileName.GetUTF8();
    std::string const target = transfer->TargetPath.IsEmpty() ? "" : transfer->TargetPath.GetUTF8();
    std::FILE* file = transfer->pFile;
    bool opened = false;
    // A stream given by the caller is used as it is. Otherwise the target is opened with "r+"
    // first, which keeps the blocks already written; "w+" would empty an existing file and is the
    // fallback for one that cannot be opened that way. `opened` records that the stream must be
    // closed here.
    if (file == nullptr && !target.empty()) {
        file = std::fopen(target.c_str(), "r+be");
        if (file == nullptr)
            file = std::fopen(target.c_str(), "w+be");
        opened = file != nullptr;
    }
    if (file == nullptr) {
        if (!temp.empty())
            secremove(temp.c_str());
        SetCommErrorText(block, "%s", kCannotWriteWorkspace);
        return kResultCannotWrite;
    }
    std::int64_t five[5] = {};
    std::memcpy(five, transfer->BlockHeaderStart, sizeof five);
    std::int64_t const initialOffset = five[3];
    int result = -1;
    // DecompressToFile removes the temporary file itself. When the offset is negative or the seek
    // fails it is not called, so the file has to be removed in the other branch.
    if (initialOffset >= 0 && std::fseek(file, static_cast<long>(initialOffset), SEEK_SET) == 0)
        result = DecompressToFile(block, temp.c_str(), name.c_str(), file, 0, -1);
    else
        secremove(temp.c_str());
    // The scan below opens the target by its path and would miss bytes still held in this stream's
    // buffer, so the flush has to come first. A flush error does not replace an earlier failure.
    if (std::fflush(file) != 0 && result == 0) {
        SetCommErrorText(block, "%s", "Write file error");
        result = -1;
    }
    if (opened)
        std::fclose(file);
    OpenFileRecord const* open = input->pOpenFile;
    if (result != 0 || open->bSkipScan != 0 || target.empty())
        return result;
    int character = -1;
    long long offset = -1;
    std::uint32_t const code =
        ScanFileForStore(target.c_str(), nullptr, 0, open->iScanType, 0, &character, &offset,
                         info->pUIContext, block, initialOffset, input->lBlockSize);
    if (code == 0)
        return 0;
    // Only a code with the top bit set gets a formatted text and costs the target file; another
    // nonzero code ends in -1 with the file left in place. The reported position is made relative
    // to the whole file: a hit at 20 in a block that starts at 4,096 is shown as 4,116.
    if ((code & 0x80000000u) != 0) {
        char text[COMM_ERROR_TEXT_SIZE] = {};
        FormatScanError(code, 0, open->iScanType, character,
                        offset >= 0 ? initialOffset + offset : offset, text, sizeof text,
                        target.c_str());
        SetCommErrorText(block, "%s", text);
        secremove(target.c_str());
    }
    return -1;
}

}  // namespace

int VQSVCFileBlockRead(VQSVCInfoSTC* info, VqsvcFileBlockReadInfoNG* input) {
    Comm_server_block* block = info->pCommBlock;
    BlockReceiveParms* transfer = input->pTransfer;
    OpenFileRecord* open = input->pOpenFile;
    if (transfer == nullptr || open == nullptr || input->pDetails == nullptr) {
        SetCommErrorText(block, "%s", "The block read needs its transfer, open file and details.");
        return -1;
    }
    // The offset may be zero but the size may not, and a size of exactly VQSVC_BLOCK_READ_MAX is
    // still accepted.
    if (input->lBlockOffset < 0 || input->lBlockSize <= 0 ||
        input->lBlockSize > VQSVC_BLOCK_READ_MAX) {
        SetCommErrorText(block, kBadBlockSize, static_cast<long long>(input->lBlockSize),
                         static_cast<long long>(input->lBlockOffset));
        return -1;
    }
    if (transfer->iTargetKind == RECEIVE_TO_FILE && transfer->pFile == nullptr &&
        input->bMemoryTarget == 0) {
        SetCommErrorText(block, "%s", kCannotWriteWorkspace);
        return kResultCannotWrite;
    }
    bool const direct = VQSVCIsDirectRead(block, input->lDirectReadMode, input->lBlockSize);
    std::string const name = DetailsName(input->pDetails, input->lDetailsSize, nullptr);
    std::string const token = TokenHex(open->Token);
    VQSVCRow const& row = kBlockServices[kBlockRead];
    VQSVCCallArgs args;
    // A direct read brings its data inside the answer, so no comm function is set and decoding
    // waits until the exchange is over. In the other mode the comm function receives the block and
    // works on `transfer` during the exchange.
    if (!direct) {
        args.pfnComm = &ReceiveBlockCommFunction;
        args.pCommData = transfer;
    }
    UITSOutput kept;
    UITSOutputInit(&kept);
    // The answer is kept because it is needed several times after the exchange: for the raw data,
    // the details, the token and the size counter. The caller's buffer is filled last, when
    // decoding has succeeded.
    args.after = KeepAnswer(kept);
    int result = VQSVCCall(
        info, row,
        [&](VQSVCRequest& r) {
            QZVServiceInParms& p = r.Parms();
            p.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            p.AddPathParm(VQSVCKEYWORD_ID_FILENAME, input->pszFolder, name.c_str());
            p.AddParm(VQSVCKEYWORD_ID_OPENFILETOKEN, token.c_str());
            p.AddLongParm(VQSVCKEYWORD_ID_DATABLOCKOFFSET, input->lBlockOffset);
            p.AddLongParm(VQSVCKEYWORD_ID_DATABLOCKSIZE, input->lBlockSize);
            // Two 16-bit numbers packed into one value, low half first: 0x00050002 is sent as 2
            // and 5.
            std::int64_t const pair = VQSVCRecordsPerSend(block);
            p.AddVersionParm(VQSVCKEYWORD_ID_NUMRECORDSPERSEND, pair & 0xFFFF,
                             (pair >> 16) & 0xFFFF);
            p.AddParm(VQSVCKEYWORD_ID_USEDIRECTREAD, YesNo(direct));
            p.AddParm(VQSVCKEYWORD_ID_FILETABLE, input->pszFileTable);
            p.AddLongParm(VQSVCKEYWORD_ID_CHECKVIRUS, open->iScanType);
            p.AddLongParm(VQSVCKEYWORD_ID_GET_OPTIONS, input->lGetOptions);
            return true;
        },
        args);
    if (result == 0 && direct) {
        DirectReadBlock record;
        ReadDirectBlock(block, kept, record);
        // The raw bytes lie directly behind the records in the same buffer. With 300 bytes of
        // records and 5,000 raw bytes, `raw` points at index 300 and runs to 5,299. They are valid
        // only until `kept` is freed.
        unsigned char const* raw =
            kept.pData != nullptr && kept.lLength >= 0
                ? reinterpret_cast<unsigned char const*>(kept.pData) + kept.lLength
                : nullptr;
        result = DecodeDirectReadBlock(block, record, transfer, raw,
                                       raw != nullptr ? kept.lRawLength : 0);
        OPENSSL_cleanse(record.FileKey, sizeof record.FileKey);
    }
    bool unlock = false;
    // Scan type 1 fails a block that arrived well, even when the open skipped the scan, and the
    // received temporary file is removed so that its content is not left behind.
    if (result == 0 && open->iScanType == 1) {
        std::string const target = transfer->TempFileName.GetUTF8();
        if (!target.empty())
            secremove(target.c_str());
        SetCommErrorText(block, "%s", kScanNotInBlockMode);
        result = -1;
    } else if (result != 0) {
        // A failed transfer gives up the file's lock only when a progress display is active and
        // was stopped. A failure in the decompression step unlocks without that condition.
        unlock = UIIsProgressActive() != 0 && UIIsProgressStopped() != 0;
    } else if (input->bMemoryTarget == 0 && transfer->bCompressed) {
        result = DecompressBlock(info, input, name);
        unlock = result != 0;
    } else if (open->iScanType != 0 && open->bSkipScan == 0) {
        // Reached for a block that is not decompressed here while the open asked for a scan.
        // DecompressBlock is the one place in the read that scans, so the block is refused instead
        // of being handed over unscanned.
        SetCommErrorText(block, kScanFailed, name.c_str());
        result = -1;
    }
    if (unlock)
        VQSVCUnlockAfterFailure(info, input->pszSafeName, input->pszFolder, input->pszFileName);
    if (result == 0) {
        if (CopyDetails(block, row, kept, input->pDetails, input->lDetailsSize) != 0) {
            result = -1;
        } else {
            // Token and counter change only after the read and the copy of the details have both
            // succeeded. When the answer carries several tokens the last one counts, and without a
            // record 53 the caller's counter keeps its value.
            ReplaceTokenFromAnswer(kept, open->Token);
            std::int64_t length = 0;
            if (char const* counter = VQSVCLastRecordOfType(kept, 53, &length);
                counter != nullptr && length > 0) {
                FileSizeChangesCounterOutputNG record;
                record.LoadHostForm(GetCommBlockVaultVersion(block), counter,
                                    static_cast<std::uint64_t>(length));
                input->ullFileSizeChangesCounter =
                    static_cast<std::uint64_t>(record.GetNumber("FileSizeChangesCounter"));
            }
        }
    }
    UITSOutputFree(&kept);
    return result;
}

int VQSVCFileClose(VQSVCInfoSTC* info, VqsvcFileCloseInfoNG* input) {
    BlockWriteContext* write = input->pWrite;
    std::int64_t options = input->lCloseObjectOptions;
    // The seek sets this flag when it was asked to write at the end of the file (offset -1). The
    // close passes the fact on as option bit 8, added to the caller's own options.
    if (write != nullptr && (write->uiFlags & VQSVC_BLOCK_WRITE_AT_END) != 0)
        options |= 8;
    std::string const name = DetailsName(input->pDetails, input->lDetailsSize, input->pszFileName);
    std::string const token = TokenHex(input->pToken);
    unsigned char const zeros[VQSVC_TRANSFER_SUMMARY_SIZE] = {};
    char summary[2 * VQSVC_TRANSFER_SUMMARY_SIZE + 1] = {};
    // Without a write context the summary is still sent at full width, as the digits of zero
    // bytes, and the size below is sent as 0.
    Vec2Hex(write != nullptr ? write->Summary : zeros, summary,
            static_cast<int>(VQSVC_TRANSFER_SUMMARY_SIZE));
    VQSVCRow const& row = kBlockServices[kClose];
    int const result = VQSVCCall(
        info, row,
        [&](VQSVCRequest& r) {
            QZVServiceInParms& p = r.Parms();
            p.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            p.AddPathParm(VQSVCKEYWORD_ID_FILENAME, input->pszFolder, name.c_str());
            p.AddLongParm(VQSVCKEYWORD_ID_CLOSEOBJECTOPTIONS, options);
            p.AddParm(VQSVCKEYWORD_ID_OPENFILETOKEN, token.c_str());
            p.AddLongParm(VQSVCKEYWORD_ID_SIZE, write != nullptr ? write->lWritePosition : 0);
            p.AddParm(VQSVCKEYWORD_ID_SENDFILESUMMARY, summary);
            p.AddLongParm(VQSVCKEYWORD_ID_SMBLOCKOPTIONS, input->uiSmbLockOptions);
            p.AddBoolParm(VQSVCKEYWORD_ID_SMBLOCKBEHALFONGW, input->bSmbLockBehalfOnGw);
            return true;
        },
        {.after = [input, &row](Comm_server_block* b, UITSOutput& answer) {
            return CopyDetails(b, row, answer, input->pDetails, input->lDetailsSize);
        }});
    // The uncompressed copy holds clear content, so it is removed whether or not the close
    // succeeded. Emptying the name keeps a later call from trying to remove it again.
    if (write != nullptr && write->pUncompressedCopy != nullptr &&
        !write->pUncompressedCopy->IsEmpty()) {
        secremove(write->pUncompressedCopy->GetUTF8());
        write->pUncompressedCopy->SetUTF8("", -2);
    }
    return result;
}

namespace {

// The write context's digest state, decoded; null with the text set.
vqcrypto_hash_handle* RestoreDigest(Comm_server_block* block, BlockWriteContext const& write) {
    // The algorithm follows the Vault version and has to be the one the state was encoded with.
    // The size it asks for is checked against the stored array before decoding, so a larger state
    // is refused and not read past its end. The returned handle belongs to the caller; in a write,
    // FollowTransport shuts it down.
    vqcrypto_hash_handle* digest = nullptr;
    unsigned size = 0;
    int const algorithm = VQ_TransferDigestAlgorithm(GetCommBlockVaultVersion(block));
    if (vqcrypto_hash_get_encoded_buffer_size_by_id(algorithm, &size) != 0 || size == 0 ||
        size > sizeof write.HashState ||
        vqcrypto_hash_decode(size, write.HashState, &digest) != 0) {
        SetCommErrorText(block, "%s", kResumeInvalid);
        return nullptr;
    }
    return digest;
}

// The 212-byte summary of a store: its trailer's digest, signature and
// challenge, then the offset-table entry count (32 bits, big-endian).
void SummaryFromTrailer(FILE_TRAILER const& trailer, unsigned char* summary) {
    std::size_t const head =
        sizeof trailer.Digest + sizeof trailer.Signature + sizeof trailer.Challenge;
    // One copy takes all three fields, which relies on them being the first members of
    // FILE_TRAILER, in this order and without gaps.
    std::memcpy(summary, &trailer, head);
    std::uint32_t const entries = static_cast<std::uint32_t>(trailer.OffsetTableEntries);
    // The most significant byte goes first whatever the machine's byte order: 258 entries become
    // the bytes 0, 0, 1, 2.
    for (int i = 0; i < 4; ++i)
        summary[head + static_cast<std::size_t>(i)] =
            static_cast<unsigned char>(entries >> (24 - 8 * i));
}

// Removes a file of `holder` securely, when it names one, and empties it.
void RemoveHeldFile(CQZGI18NString* holder) {
    // Because the name is emptied after the removal, calling this again on the same holder does
    // nothing, and the failure path of the seek can use it without knowing how far the work got.
    if (holder != nullptr && !holder->IsEmpty()) {
        secremove(holder->GetUTF8());
        holder->SetUTF8("", -2);
    }
}

// A new file for the caller's content only (0600, never an existing one).
std::FILE* CreatePrivateFile(std::string const& path) {
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    // After a successful fdopen the stream owns the descriptor and fclose closes both. When it
    // fails nobody owns it, so it is closed by hand.
    if (file == nullptr)
        ::close(fd);
    return file;
}

// The seek into a compressed object: the stored bytes from the member start
// (`memberStart` of the decoded block) go to a temporary file, which must be
// a compressed stream, and the uncompressed bytes from the member's start
// (the write position) up to the write offset become the uncompressed copy
// the first write compresses again in front of its data. The temporary file
// is removed securely on every path. 0, -1 with the text, 2 when the copy
// cannot be created.
int PrepareCompressedSeek(Comm_server_block* block, BlockReceiveParms* transfer,
                          BlockWriteContext* write, char const* decoded, std::int64_t decodedLength,
                          std::int64_t memberStart, std::int64_t writeOffset,
                          std::string const& name) {
    // The plain bytes between the start of the compressed member and the wanted offset. A member
    // that begins at 1,000 with a write at 1,500 needs a copy of 500 bytes. A write offset in
    // front of the member gives a negative number and is refused.
    std::int64_t const prefix = writeOffset - write->lWritePosition;
    if (memberStart < 0 || memberStart > decodedLength || prefix < 0) {
        SetCommErrorText(block, kBadDirectBlock, static_cast<long long>(decodedLength),
                         static_cast<long long>(memberStart), static_cast<long long>(writeOffset));
        return -1;
    }
    if (CreateTransferTempFile(&transfer->TempFileName) != 1) {
        SetCommErrorText(block, kOWBCM031S, "", errno);
        return -1;
    }
    std::string const temp = transfer->TempFileName.GetUTF8();
    std::size_t const stored = static_cast<std::size_t>(decodedLength - memberStart);
    std::FILE* out = std::fopen(temp.c_str(), "wbe");
    bool written = out != nullptr && std::fwrite(decoded + memberStart, 1, stored, out) == stored;
    // The stream is closed after a short write too, and a failing close counts as a failed write,
    // since buffered bytes may not have reached the file.
    if (out != nullptr && std::fclose(out) != 0)
        written = false;
    int result = 0;
    if (!written) {
        SetCommErrorText(block, kOWBCM031S, temp.c_str(), errno);
        result = -1;
    } else if (IsCompressedFile(transfer->TempFileName) != 1) {
        SetCommErrorText(block, kOWBCM030S, 3, 0);
        result = -1;
    }
    if (result != 0) {
        RemoveHeldFile(&transfer->TempFileName);
        return result;
    }
    std::string const copy = temp + ".uncom";
    write->pUncompressedCopy->SetUTF8(copy.c_str(), -2);
    std::FILE* file = CreatePrivateFile(copy);
    if (file == nullptr) {
        RemoveHeldFile(&transfer->TempFileName);
        // The name is withdrawn because no file of ours stands behind it. CreatePrivateFile also
        // fails when the path already exists, and a name left in the holder would make the seek's
        // cleanup remove that other file.
        write->pUncompressedCopy->SetUTF8("", -2);
        return kResultCannotWrite;
    }
    // DecompressToFile removes the temporary file whatever the outcome.
    result = DecompressToFile(block, temp.c_str(), name.c_str(), file, 0, prefix);
    // The file is already gone at this point, so its name is cleared before the caller's cleanup
    // can act on it.
    transfer->TempFileName.SetUTF8("", -2);
    if (std::fclose(file) != 0 && result == 0) {
        SetCommErrorText(block, "%s", "Write file error");
        result = -1;
    }
    // Moves the position from the member's start to the write offset, once the copy is complete.
    // The first write subtracts the copy's size again to find where its members begin.
    if (result == 0)
        write->lWritePosition = writeOffset;
    return result;
}

}  // namespace

int VQSVCFileSeekWrite(VQSVCInfoSTC* info, VqsvcFileSeekWriteInfoNG* input) {
    Comm_server_block* block = info->pCommBlock;
    BlockReceiveParms* transfer = input->pTransfer;
    BlockWriteContext* write = input->pWrite;
    if (transfer == nullptr || write == nullptr || input->pDetails == nullptr ||
        input->pToken == nullptr) {
        SetCommErrorText(block, "%s", "The seek needs its transfer, write context and details.");
        return -1;
    }
    // -1 is a valid request and means the end of the file; its real offset is known only from the
    // answer. Lower values are refused.
    if (input->lWriteOffset < -1) {
        SetCommErrorText(block, kBadBlockSize, 0LL, static_cast<long long>(input->lWriteOffset));
        return -1;
    }
    // A compressed object (the transfer's last block read said so) keeps an
    // uncompressed copy of the bytes in front of the write offset.
    bool const compressed = input->bMemoryTarget == 0 && transfer->bCompressed;
    if (compressed && write->pUncompressedCopy == nullptr) {
        SetCommErrorText(block, "%s", kNoCopyHolder);
        return -1;
    }
    std::string const name = DetailsName(input->pDetails, input->lDetailsSize, nullptr);
    std::string const token = TokenHex(input->pToken);
    VQSVCRow const& row = kBlockServices[kSeekWrite];
    UITSOutput kept;
    UITSOutputInit(&kept);
    int result =
        VQSVCCall(info, row,
                  [&](VQSVCRequest& r) {
                      QZVServiceInParms& p = r.Parms();
                      p.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                      p.AddPathParm(VQSVCKEYWORD_ID_FILENAME, input->pszFolder, name.c_str());
                      p.AddParm(VQSVCKEYWORD_ID_OPENFILETOKEN, token.c_str());
                      p.AddLongParm(VQSVCKEYWORD_ID_DATABLOCKOFFSET, input->lWriteOffset);
                      return true;
                  },
                  {.after = KeepAnswer(kept)});
    if (result != 0) {
        UITSOutputFree(&kept);
        return result;
    }
    BINVERSIONINFO const* version = GetCommBlockVaultVersion(block);
    DirectReadBlock direct;
    ReadDirectBlock(block, kept, direct);
    std::int64_t length = 0;
    char const* seekRecord = VQSVCLastRecordOfType(kept, 51, &length);
    std::int64_t writeOffset = input->lWriteOffset;
    // The context is filled from three places: the Safe key and key mode from the transfer of an
    // earlier read, the encrypted file key from the direct-read record, and the record count,
    // digest state and chaining value from record 51. A later write has no other source for them.
    write->lSize = sizeof *write;
    write->lWritePosition = direct.InitialDataOffset;
    std::memcpy(write->KeyMaterial, transfer->SafeKey, sizeof write->KeyMaterial);
    write->ullKeyMode = transfer->ullKeyMode;
    std::memcpy(write->EncryptedFileKey, direct.FileKey, sizeof write->EncryptedFileKey);
    if (seekRecord != nullptr && length > 0) {
        SeekWriteBlockOutputNG record;
        record.LoadHostForm(version, seekRecord, static_cast<std::uint64_t>(length));
        write->lCurrentRecord = record.GetNumber("CurrentRecord");
        record.GetBytes("StoredMdCtx", write->HashState, sizeof write->HashState);
        record.GetBytes("LastIV", write->ullChaining, sizeof write->ullChaining);
    }
    if (writeOffset == -1) {
        // The first answer record is the file's: its size is the offset.
        FilesListOutputNG file;
        file.LoadHostForm(version, kept.pData,
                          static_cast<std::uint64_t>(VQSVCFirstRecordLength(kept)));
        writeOffset = file.GetNumber("FileSize");
        // The offset now comes from the server's file size, and the flag remembers that the caller
        // asked for the end, which the close has to report.
        write->uiFlags |= VQSVC_BLOCK_WRITE_AT_END;
    }
    // The chunk that holds the offset, into memory.
    char* decoded = nullptr;
    std::int64_t decodedLength = 0;
    // Decoding to memory keeps the chunk from its first byte, since the bytes in front of the
    // offset are the ones needed. Both pointers refer to local variables and are set to null again
    // before the function returns.
    transfer->iTargetKind = RECEIVE_TO_MEMORY;
    transfer->ppContent = &decoded;
    transfer->plContentLength = &decodedLength;
    unsigned char const* raw =
        kept.pData != nullptr && kept.lLength >= 0
            ? reinterpret_cast<unsigned char const*>(kept.pData) + kept.lLength
            : nullptr;
    result =
        DecodeDirectReadBlock(block, direct, transfer, raw, raw != nullptr ? kept.lRawLength : 0);
    OPENSSL_cleanse(direct.FileKey, sizeof direct.FileKey);
    // The options of the stored form, as the seek's block gave them (bit 4:
    // a compressed object).
    write->lOptions = transfer->lOptions;
    if (result == 0) {
        // The number of bytes at the front of the chunk that the next write must send again before
        // its own data. With bit 4 set it is the offset inside the stored chunk. Otherwise it is
        // the distance from the chunk's plain start: a chunk from 4,000 and a write at 4,100 leave
        // 100 pending. More than a chunk, or more than was decoded, is refused before the copy.
        std::int64_t const pending = (transfer->lOptions & 4) != 0
                                         ? direct.CompBlockOffset
                                         : writeOffset - write->lWritePosition;
        if (pending < 0 || pending > VQSVC_BLOCK_CHUNK || pending > decodedLength) {
            SetCommErrorText(block, kBadDirectBlock, static_cast<long long>(decodedLength),
                             static_cast<long long>(pending), static_cast<long long>(writeOffset));
            result = -1;
        } else {
            write->lPendingLength = pending;
            std::memcpy(write->Pending, decoded, static_cast<std::size_t>(pending));
        }
    }
    // `compressed` was read from the transfer before the decode, which sets that flag to false for
    // a memory target. Testing the transfer here would skip this step for compressed objects.
    if (result == 0 && compressed)
        result = PrepareCompressedSeek(block, transfer, write, decoded, decodedLength,
                                       direct.CompBlockOffset, writeOffset, name);
    if (decoded != nullptr) {
        // The chunk is clear content, so it is wiped before the memory is released, on success and
        // on failure alike.
        OPENSSL_cleanse(decoded, static_cast<std::size_t>(decodedLength > 0 ? decodedLength : 0));
        TaggedFree(reinterpret_cast<void**>(&decoded));
    }
    transfer->ppContent = nullptr;
    transfer->plContentLength = nullptr;
    if (result == 0 && CopyDetails(block, row, kept, input->pDetails, input->lDetailsSize) != 0)
        result = -1;
    if (result == 0) {
        std::int64_t tokenLength = 0;
        char const* tokenRecord = VQSVCFirstRecordOfType(kept, 46, &tokenLength);
        TakeToken(tokenRecord, tokenLength, input->pToken);
    } else {
        // A failed seek leaves neither the uncompressed copy nor the temporary file on disk,
        // whichever step stopped it.
        RemoveHeldFile(write->pUncompressedCopy);
        RemoveHeldFile(&transfer->TempFileName);
    }
    UITSOutputFree(&kept);
    return result;
}

namespace {

// The compressed form of a write into a compressed object, in a new
// temporary file `temp` with its offset table (`temp` ".ot"): the
// uncompressed copy the seek kept, then the data, compressed as members that
// begin where the copy's bytes begin in the object (the write position less
// the copy's size; in the stored form at the current record's start plus the
// pending bytes). The data is scanned first unless the open skipped the
// scan. 0; -1 with the text; 2 when the temporary file cannot be created.
// Nothing is left behind on failure.
int PrepareCompressedWrite(VQSVCInfoSTC* info, VqsvcFileWriteInfoNG const& input,
                           std::string& temp) {
    Comm_server_block* block = info->pCommBlock;
    FileWriteSource const& source = *input.pSource;
    BlockWriteContext const& write = *input.pWrite;
    OpenFileRecord const& open = *input.pOpenFile;
    std::string const name = input.pszFileName != nullptr ? input.pszFileName : "";
    if (source.lLength > 0 && source.pData == nullptr)
        return -1;
    // The scan runs on the plain data in memory, before anything is compressed or a temporary file
    // exists. Unlike in DecompressBlock, only a code with the top bit set stops the work here.
    if (open.bSkipScan == 0) {
        if (open.iScanType == 1) {
            SetCommErrorText(block, "%s", kScanNotInBlockMode);
            return -1;
        }
        int character = -1;
        long long offset = -1;
        std::uint32_t const code = ScanFileForStore(
            nullptr, source.pData, static_cast<std::size_t>(source.lLength), open.iScanType, 0,
            &character, &offset, info->pUIContext, block, -1, source.lLength);
        if ((code & 0x80000000u) != 0) {
            char text[COMM_ERROR_TEXT_SIZE] = {};
            FormatScanError(code, 1, open.iScanType, character, write.lWritePosition + offset, text,
                            sizeof text, name.c_str());
            SetCommErrorText(block, "%s", text);
            return -1;
        }
    }
    CQZGI18NString gzipName;
    if (CreateTransferTempFile(&gzipName) != 1) {
        SetCommErrorText(block, "%s", kCannotWriteWorkspace);
        return kResultCannotWrite;
    }
    temp = gzipName.GetUTF8();
    CQZGI18NString tableName;
    tableName.SetUTF8((temp + ".ot").c_str(), -2);
    auto fail = [&](char const* format, int first, int second) {
        // Removes both files and then clears `temp`, in that order, because the table's name is
        // built from it. An empty `temp` tells the caller that there is no compressed form to send
        // or remove.
        SetCommErrorText(block, format, first, second);
        SecureRemoveFile(gzipName);
        secremove((temp + ".ot").c_str());
        temp.clear();
        return -1;
    };
    CQZGI18NString const* copy = write.pUncompressedCopy;
    bool const hasCopy = copy != nullptr && !copy->IsEmpty();
    long long copySize = 0;
    // The copy exists only for the first write after a seek, as VQSVCFileWrite removes it after a
    // success. Later writes find no copy, use a size of 0 and begin at the write position.
    if (write.lWritePosition >= 1 && hasCopy) {
        struct stat st {};
        if (::stat(copy->GetUTF8(), &st) != 0) {
            int const error = errno;
            SetCommErrorText(block, kFileSystemError, error, copy->GetUTF8());
            SecureRemoveFile(gzipName);
            temp.clear();
            return -1;
        }
        copySize = static_cast<long long>(st.st_size);
    }
    // The writer needs two starting points. In plain bytes, a write position of 1,500 with a copy
    // of 500 bytes starts at 1,000. In stored bytes it is the finished records times the chunk
    // size plus the pending bytes, which are sent in front of the compressed data.
    CompressedFileWriter* writer =
        CompressedFileWriterOpen(gzipName, tableName, write.lWritePosition - copySize,
                                 write.lCurrentRecord * VQSVC_BLOCK_CHUNK + write.lPendingLength);
    if (writer == nullptr)
        return fail(kOWBCM030S, errno, 1);
    int code = COMPRESS_OK;
    if (copySize > 0)
        code = CompressedFileWriterAppendFile(writer, *copy);
    if (code == COMPRESS_OK && source.lLength > 0)
        code = CompressedFileWriterWrite(writer, static_cast<std::size_t>(source.lLength),
                                         source.pData);
    // The writer is closed even after a failed append or write, so that it is released. The first
    // error is the one reported, and a close error counts only when the earlier steps went well.
    int const closed = CompressedFileWriterClose(writer);
    if (code == COMPRESS_OK)
        code = closed;
    if (code != COMPRESS_OK)
        return fail(kOWBCM030S, errno, code);
    return 0;
}

// One block write as its steps hand it on: the caller's records, the
// transfer's record, and what the source left for the write context (the
// memory bytes, the compressed form, the remainder that does not fill a
// record).
struct BlockWrite {
    BlockWrite(VQSVCInfoSTC* call, VqsvcFileWriteInfoNG* in)
        : info(call),
          input(in),
          block(call->pCommBlock),
          source(in->pSource),
          write(in->pWrite),
          open(in->pOpenFile) {}
    VQSVCInfoSTC* info;
    VqsvcFileWriteInfoNG* input;
    Comm_server_block* block;
    FileWriteSource const* source;
    BlockWriteContext* write;
    OpenFileRecord* open;
    bool last = false;
    std::string fileName;
    FileSendParms parms;
    std::string temp;  // the compressed form of a compressed object's write
    std::vector<unsigned char> buffer;
    // Memory from the tagged allocator that the transport may hand back for a source read from a
    // file. A plain memory source leaves it null, because its tail is still in `buffer`.
    char* remainder = nullptr;
    std::int64_t remainderLength = 0;
    FILE_TRAILER trailer{};

    // What the write holds of the content and the keys, wiped and released.
    void Wipe() {
        // Runs once per write: the closed stream's pointer is not reset. It comes after
        // FollowTransport, which still reads the buffer and the remainder to save the pending
        // bytes.
        if (!buffer.empty())
            OPENSSL_cleanse(buffer.data(), buffer.size());
        OPENSSL_cleanse(parms.SafeKey, sizeof parms.SafeKey);
        OPENSSL_cleanse(parms.KeyBlob, sizeof parms.KeyBlob);
        if (parms.pFile != nullptr)
            std::fclose(parms.pFile);
        if (remainder != nullptr) {
            OPENSSL_cleanse(remainder, static_cast<std::size_t>(remainderLength));
            TaggedFree(reinterpret_cast<void**>(&remainder));
        }
    }
    // The compressed form and its offset table removed.
    void RemoveCompressedForm() const {
        secremove(temp.c_str());
        secremove((temp + ".ot").c_str());
    }
};

// Whether the open file's scan refuses the write of content named `shown`: a
// scan the open did not skip cannot be made here, and a scan of type 1 is
// never made in block mode.
bool ScanRefused(BlockWrite const& w, std::string const& shown) {
    // Type 0 is never refused. A type other than 0 is refused when the open did not skip its scan,
    // and type 1 is refused even when it did. So type 2 passes with the scan skipped and fails
    // without.
    if (w.open->iScanType != 0 && w.open->bSkipScan == 0) {
        SetCommErrorText(w.block, kScanFailed, shown.c_str());
        return true;
    }
    if (w.open->iScanType == 1 && w.open->bSkipScan != 0) {
        SetCommErrorText(w.block, "%s", kScanNotInBlockMode);
        return true;
    }
    return false;
}

// The source of a write: the pending bytes, then a file (not compressed
// here) or the memory bytes (in a compressed object, their compressed form);
// a write that is not the last hands back what does not fill a record.
// `*proceed` false with the write's result when the write ends here.
int PrepareWriteSource(BlockWrite& w, bool* proceed) {
    Comm_server_block* block = w.block;
    FileWriteSource const* source = w.source;
    BlockWriteContext* write = w.write;
    FileSendParms& parms = w.parms;
    // The seek stored these options from the block it decoded, so whether the object counts as
    // compressed is known only after a seek.
    bool const compressedObject = (write->lOptions & 4) != 0;
    *proceed = false;
    if (source->iKind == VQSVC_WRITE_FROM_FILE) {
        std::string const path =
            source->pPath != nullptr && !source->pPath->IsEmpty() ? source->pPath->GetUTF8() : "";
        if (w.input->bCompress != 0) {
            SetCommErrorText(block, kCannotOpenSource, path.c_str());
            return kResultCannotWrite;
        }
        if (ScanRefused(w, path))
            return -1;
        parms.iSourceKind = SEND_CARRIED_THEN_FILE;
        parms.pFile = std::fopen(path.c_str(), "rbe");
        if (parms.pFile == nullptr) {
            SetCommErrorText(block, kCannotOpenSource, path.c_str());
            return kResultCannotWrite;
        }
        // The pending bytes go first because sending resumes at a record boundary: the start of
        // the current record has to be encrypted again together with the new data.
        parms.pData = reinterpret_cast<char const*>(write->Pending);
        parms.lLength = write->lPendingLength;
        if (!w.last) {
            parms.ppRemainder = &w.remainder;
            parms.plRemainderLength = &w.remainderLength;
        }
    } else if (source->iKind == VQSVC_WRITE_FROM_MEMORY &&
               (!compressedObject || w.input->bCompress == 0)) {
        if (source->lLength != 0 && ScanRefused(w, w.fileName))
            return -1;
        std::int64_t const total = write->lPendingLength + source->lLength;
        // With nothing pending and nothing new, the write ends as a success without a request,
        // even when it was marked as the last one.
        if (total == 0)
            return 0;
        if (source->lLength > 0 && source->pData == nullptr)
            return -1;
        w.buffer.resize(static_cast<std::size_t>(total));
        std::memcpy(w.buffer.data(), write->Pending,
                    static_cast<std::size_t>(write->lPendingLength));
        if (source->lLength > 0)
            std::memcpy(w.buffer.data() + write->lPendingLength, source->pData,
                        static_cast<std::size_t>(source->lLength));
        // Only whole chunks are sent unless this is the last write. With 100 pending and one chunk
        // plus 50 new bytes the total is a chunk plus 150: the chunk is sent and 150 bytes wait. A
        // small write may send no bytes and keep them all. The last write sends everything and
        // leaves nothing.
        w.remainderLength = w.last ? 0 : total % VQSVC_BLOCK_CHUNK;
        parms.iSourceKind = SEND_FROM_MEMORY;
        parms.pData = reinterpret_cast<char const*>(w.buffer.data());
        parms.lLength = total - w.remainderLength;
    } else if (source->iKind == VQSVC_WRITE_FROM_MEMORY) {
        // On failure this has already removed its files and cleared the name, so the result can be
        // returned without any cleanup here.
        int const prepared = PrepareCompressedWrite(w.info, *w.input, w.temp);
        if (prepared != 0)
            return prepared;
        parms.iSourceKind = SEND_CARRIED_THEN_FILE;
        parms.ucFlags |= SEND_FLAG_COMPRESSED;
        parms.CompressedName.SetUTF8(w.temp.c_str(), -2);
        parms.OffsetTableName.SetUTF8((w.temp + ".ot").c_str(), -2);
        // Counts the new data only. The uncompressed copy that is compressed in front of it was
        // part of the object before.
        parms.ullPlainLength = static_cast<std::uint64_t>(source->lLength);
        parms.pData = reinterpret_cast<char const*>(write->Pending);
        parms.lLength = write->lPendingLength;
        if (!w.last) {
            parms.ppRemainder = &w.remainder;
            parms.plRemainderLength = &w.remainderLength;
        }
    } else {
        return -1;
    }
    *proceed = true;
    return 0;
}

// The transfer goes on where the seek left the file: the records done, the
// key blob, the chaining value, the Safe key, the key mode and the digest
// state the context holds; its trailer comes back.
int ContinueTransfer(BlockWrite& w) {
    BlockWriteContext* write = w.write;
    FileSendParms& parms = w.parms;
    parms.HeaderName.SetUTF8(w.fileName.c_str(), -2);
    parms.bResume = true;
    parms.ullRecordsDone = static_cast<std::uint64_t>(write->lCurrentRecord);
    std::memcpy(parms.KeyBlob, write->EncryptedFileKey, sizeof parms.KeyBlob);
    std::memcpy(parms.ChainingValue, write->ullChaining, sizeof parms.ChainingValue);
    std::memcpy(parms.SafeKey, write->KeyMaterial, sizeof parms.SafeKey);
    parms.ullKeyMode = write->ullKeyMode;
    // Points into `w`, so `w` has to live until the exchange is over. FollowTransport builds the
    // summary for the close from it.
    parms.pTrailer = &w.trailer;
    parms.pDigestState = RestoreDigest(w.block, *write);
    if (parms.pDigestState != nullptr)
        return 0;
    // No request follows a digest that cannot be restored, so the content, the keys, an open
    // source file and the compressed form are given up here and not in VQSVCFileWrite.
    w.Wipe();
    if (!w.temp.empty())
        w.RemoveCompressedForm();
    return kResultHashState;
}

// The write service, its records sent by the file store's comm function; the
// answer's details and, where asked, the token it brings.
int SendWriteRequest(BlockWrite& w) {
    Comm_server_block* block = w.block;
    VqsvcFileWriteInfoNG* input = w.input;
    OpenFileRecord* open = w.open;
    // The token is turned into text before the exchange, since the step after it may replace the
    // bytes in `open` with the token for the next call.
    std::string const token = TokenHex(open->Token);
    VQSVCRow const& row = kBlockServices[kWrite];
    return VQSVCCall(
        w.info, row,
        [&](VQSVCRequest& r) {
            QZVServiceInParms& p = r.Parms();
            p.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            p.AddPathParm(VQSVCKEYWORD_ID_FILENAME, input->pszFolder, w.fileName.c_str());
            p.AddParm(VQSVCKEYWORD_ID_OPENFILETOKEN, token.c_str());
            std::int64_t const pair = VQSVCRecordsPerSend(block);
            p.AddVersionParm(VQSVCKEYWORD_ID_NUMRECORDSPERSEND, pair & 0xFFFF,
                             (pair >> 16) & 0xFFFF);
            p.AddParm(VQSVCKEYWORD_ID_LASTWRITE, YesNo(w.last));
            p.AddParm(VQSVCKEYWORD_ID_DIRECT_WRITE, "N");
            p.AddParm(VQSVCKEYWORD_ID_DATABLOCKOFFSET, "0");
            p.AddParm(VQSVCKEYWORD_ID_DATABLOCKSIZE, "0");
            p.AddParm(VQSVCKEYWORD_ID_DIRECT_WRITE_BLOCK, "");
            p.AddLongParm(VQSVCKEYWORD_ID_CHECKVIRUS, open->iScanType);
            return true;
        },
        {.pfnComm = &SendFileCommFunction,
         .pCommData = &w.parms,
         .after = [&](Comm_server_block* b, UITSOutput& answer) {
             // The details are copied first: when that fails the write fails as a whole and the
             // open file's token stays as it was.
             if (CopyDetails(b, row, answer, input->pDetails, input->lDetailsSize) != 0)
                 return -1;
             if (input->bUpdateToken != 0)
                 ReplaceTokenFromAnswer(answer, open->Token);
             return 0;
         }});
}

// Whatever the result, the write context follows what the transport did:
// the key blob, the digest state, the chaining value, the write position,
// the records done, the pending bytes; a written block's summary.
int FollowTransport(BlockWrite& w, int result) {
    Comm_server_block* block = w.block;
    FileWriteSource const* source = w.source;
    BlockWriteContext* write = w.write;
    FileSendParms& parms = w.parms;
    // Saved first, because the position is computed from the old count and the field is
    // overwritten further down.
    std::int64_t const oldPending = write->lPendingLength;
    std::memcpy(write->EncryptedFileKey, parms.KeyBlob, sizeof write->EncryptedFileKey);
    // Cleared before encoding so that a failure, or a digest that is gone, cannot leave the state
    // of an earlier write in the context.
    std::memset(write->HashState, 0, sizeof write->HashState);
    if (parms.pDigestState != nullptr &&
        vqcrypto_hash_encode(parms.pDigestState, sizeof write->HashState,
                             reinterpret_cast<char*>(write->HashState)) != 0) {
        SetCommErrorText(block, kOWBCM027S, 0, 11);
        result = kResultHashState;
    }
    std::memcpy(write->ullChaining, parms.ChainingValue, sizeof write->ullChaining);
    // With a compressed form the position moves by the new data alone: 200 bytes at 1,500 give
    // 1,700, and the copy was counted by the seek. Otherwise it moves by what was really sent and
    // stays at the first pending byte: 100 pending, a chunk plus 50 new and 150 left over advance
    // it by exactly one chunk.
    if (!w.temp.empty())
        write->lWritePosition += source->lLength;
    else
        write->lWritePosition += source->lLength + oldPending - w.remainderLength;
    write->lCurrentRecord = static_cast<std::int64_t>(parms.ullRecordsDone);
    // Limits the remainder to what the Pending array takes, whatever length the transport
    // reported.
    std::int64_t const keep =
        std::min<std::int64_t>(std::max<std::int64_t>(w.remainderLength, 0), VQSVC_BLOCK_CHUNK);
    // The tail of the joined buffer is what was not sent: in a buffer of one chunk plus 150 bytes,
    // the last 150 begin exactly one chunk in.
    if (source->iKind == VQSVC_WRITE_FROM_MEMORY && w.temp.empty()) {
        std::memcpy(write->Pending,
                    w.buffer.data() + (w.buffer.size() - static_cast<std::size_t>(keep)),
                    static_cast<std::size_t>(keep));
    } else if (w.remainder != nullptr) {
        std::memcpy(write->Pending, w.remainder, static_cast<std::size_t>(keep));
    }
    write->lPendingLength = keep;
    // Ends the digest handle that RestoreDigest created; its state lives on in encoded form in the
    // context. A failure here is reported only when nothing went wrong before.
    if (parms.pDigestState != nullptr && vqcrypto_hash_shutdown(&parms.pDigestState) != 0 &&
        result == 0) {
        SetCommErrorText(block, kOWBCM027S, 0, 12);
        result = kResultHashState;
    }
    // A failed write keeps the summary of the last good one, which is what the close would send.
    if (result == 0)
        SummaryFromTrailer(w.trailer, write->Summary);
    return result;
}

}  // namespace

int VQSVCFileWrite(VQSVCInfoSTC* info, VqsvcFileWriteInfoNG* input) {
    Comm_server_block* block = info->pCommBlock;
    FileWriteSource const* source = input->pSource;
    BlockWriteContext* write = input->pWrite;
    OpenFileRecord* open = input->pOpenFile;
    // The pending length is checked here because the later steps copy that many bytes out of the
    // fixed Pending array without testing it again.
    if (source == nullptr || write == nullptr || open == nullptr || source->lLength < 0 ||
        write->lPendingLength < 0 || write->lPendingLength > VQSVC_BLOCK_CHUNK) {
        SetCommErrorText(block, "%s", "The write needs its source, write context and open file.");
        return -1;
    }
    BlockWrite w(info, input);
    w.last = input->bLastWrite != 0;
    w.fileName = input->pszFileName != nullptr ? input->pszFileName : "";
    bool proceed = false;
    // A source that does not go ahead has left nothing open or allocated in `w`, so returning
    // without Wipe is enough.
    int result = PrepareWriteSource(w, &proceed);
    if (!proceed)
        return result;
    result = ContinueTransfer(w);
    if (result != 0)
        return result;
    // The request has finished before FollowTransport starts, since it is evaluated as an
    // argument. Its result, good or bad, is passed in so that the context is updated in both
    // cases.
    result = FollowTransport(w, SendWriteRequest(w));
    w.Wipe();
    // A transfer the Vault may take up again (OWBPE278E, code 1) keeps the
    // compressed form for the retry.
    if (!w.temp.empty() && (result == 0 || IsTransferErrorPE278Code1(block->szErrorText) == 0))
        w.RemoveCompressedForm();
    // The copy's bytes are now part of the stored object. After a failed write it stays, because a
    // repeated attempt has to compress it in front of the data again.
    if (result == 0 && write->pUncompressedCopy != nullptr &&
        !write->pUncompressedCopy->IsEmpty()) {
        secremove(write->pUncompressedCopy->GetUTF8());
        write->pUncompressedCopy->SetUTF8("", -2);
    }
    return result;
}
