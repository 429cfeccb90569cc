/*
 * Writes into a Vault file that is already open, in two kinds of call joined by a shared file
 * handle. A seek positions the write and leaves its context, serialised, in the handle's
 * SeekState. Each write restores that context, sends one block from memory and stores the changed
 * context for the next one. The seek must therefore succeed before the first write, and writes on
 * one handle build on each other in order. The open-file token travels through the handle in the
 * same way.
 */
#include "Nimbet/NimbetServer/CQZSVQSVCFileWrite.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string>

#include "Nimbet/NimbetServer/CQZSFileHelpers.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileBlock.h"
#include "Owbglbl/ValueChecks.h"

// The path text starts at offset kFetchInfoPlainSize, so a larger context would run into it.
static_assert(sizeof(BlockWriteContext) <= kFetchInfoPlainSize,
              "the write context fits its serialised form");

// Lays out the context at offset 0, zeros up to kFetchInfoPlainSize, then the path in UTF-8 with
// its terminator. CopyFetchInfo reads the same layout, so the two must change together.
void StoreFetchInfo(BlockWriteContext const& context, CQZGI18NString const& path,
                    CQZGDestructableBuffer& seek) {
    std::string const text = path.IsEmpty() ? std::string() : path.GetUTF8();
    // The path "a.txt" takes 6 bytes after the fixed part. An empty path still takes 1, which is
    // the smallest size CopyFetchInfo accepts.
    seek.ReallocSize(kFetchInfoPlainSize + text.size() + 1, true);
    unsigned char* const to = seek;
    std::memset(to, 0, seek.GetSize());
    std::memcpy(to, &context, sizeof context);
    // The pointer means nothing outside this process and this call.
    BlockWriteContext* const stored = reinterpret_cast<BlockWriteContext*>(to);
    std::memset(&stored->pUncompressedCopy, 0, sizeof stored->pUncompressedCopy);
    std::memcpy(to + kFetchInfoPlainSize, text.c_str(), text.size() + 1);
}

// Restores what StoreFetchInfo wrote. On false the context is all zeros and the path is unchanged;
// on true the context points at the caller's path, which must live as long as the context is used.
bool CopyFetchInfo(CQZGDestructableBuffer const& seek, BlockWriteContext& context,
                   CQZGI18NString& path) {
    OPENSSL_cleanse(&context, sizeof context);
    unsigned long const size = seek.GetSize();
    if (size < kFetchInfoPlainSize + 1)
        return false;
    unsigned char const* const from = seek;
    char const* const name = reinterpret_cast<char const*>(from + kFetchInfoPlainSize);
    // The terminator has to lie inside the buffer, because SetUTF8 below gets no length and would
    // read past the end.
    if (std::memchr(name, 0, size - kFetchInfoPlainSize) == nullptr)
        return false;
    std::memcpy(&context, from, sizeof context);
    // The stored size must match this build's structure, and the pending length must lie between 0
    // and one block chunk, before the wire function works with them.
    if (context.lSize != static_cast<std::int64_t>(sizeof context) || context.lPendingLength < 0 ||
        context.lPendingLength > VQSVC_BLOCK_CHUNK) {
        OPENSSL_cleanse(&context, sizeof context);
        return false;
    }
    path.SetUTF8(name, -2);
    context.pUncompressedCopy = &path;
    return true;
}

CQZSVQSVCFileSeekWrite::CQZSVQSVCFileSeekWrite(IQZSServiceCallContext* manager,
                                               SQZGFileSeekWriteParms const& parms,
                                               std::shared_ptr<SQZGFileHandle> record,
                                               SQZGFile* result)
    : CQZSVQSVCwithFilesListOutput(manager, MuscleString(record->SafeName.Cstr()), result),
      m_pRecord(std::move(record)) {
    BindWire<VqsvcFileSeekWriteInfoNG, &VQSVCFileSeekWrite>("FileSeekWrite", &m_Input);
    m_Parms = parms;
    PrepareCallInfo(&m_Input, &m_Parms.BundleParms, true);
    // The parameter was moved into m_pRecord after the base class had read the Safe name from it,
    // so the body goes through the member.
    SQZGFileHandle const& open = *m_pRecord;
    m_FolderName = open.Folder;
    m_FullPath = QZSVaultFilePath(open.Folder.Cstr(), open.FileName.Cstr());
    QZSNameOpenFile(open, m_Narrow, m_Open);
    std::int64_t const options = open.SafeDetails.Options;
    // The stored form is compressed when the Safe compresses and the name is
    // of a kind that compresses.
    m_bCompress = (options & 0x4) != 0 && ShouldCompressFile(open.FileName.Cstr()) != 0;
    m_Transfer.iTargetKind = RECEIVE_TO_MEMORY;
    m_Transfer.bCompressed = m_bCompress;
    m_Transfer.ullKeyMode = 1;
    m_Transfer.lOptions = options;
    m_Transfer.TargetPath.SetUTF8(open.FileName.Cstr(), -2);
    // The context writes its path through this pointer; ProcessOutput later saves m_WritePath
    // beside it.
    m_Write.pUncompressedCopy = &m_WritePath;
    m_Input.lSize = sizeof m_Input;
    // These pointers are taken after QZSNameOpenFile has filled m_Narrow, and the texts must not
    // change until the call is over.
    m_Input.pszSafeName = m_Narrow[0].Cstr();
    m_Input.pszFolder = m_Narrow[1].Cstr();
    m_Input.bMemoryTarget = m_Parms.KeepCompressed ? 1 : 0;
    m_Input.lWriteOffset = m_Parms.DataBlockOffset;
    m_Input.pTransfer = &m_Transfer;
    m_Input.pDetails = m_FileRecord;
    m_Input.lDetailsSize = kFileRecordSize;
    m_Input.pToken = m_Open.Token;
    m_Input.pWrite = &m_Write;
    QZSPrepareFetchRecord(m_FileRecord, kFileRecordSize, open.FileName.Cstr(), kFileObjectType);
}

CQZSVQSVCFileSeekWrite::~CQZSVQSVCFileSeekWrite() {
    OPENSSL_cleanse(&m_Write, sizeof m_Write);
    OPENSSL_cleanse(m_Open.Token, sizeof m_Open.Token);
    OPENSSL_cleanse(m_Transfer.SafeKey, sizeof m_Transfer.SafeKey);
}

// After a failure the handle keeps the context and token it had before.
long CQZSVQSVCFileSeekWrite::ProcessOutput() {
    if (m_Rc != 0)
        return 0;
    // The Vault sends the file's record only for a seek to the end; else
    // the details buffer holds the answer's first record, the block's.
    long converted = 0;
    if (m_Parms.DataBlockOffset == SQZGFileSeekWriteParms::kEndOfFile)
        converted = ConvertFileRecord();
    // Bit 0x4 carries the compression choice to the writes, which read it from the stored context
    // and do not look at the Safe or the name again. It must be set before StoreFetchInfo.
    if (m_bCompress)
        m_Write.lOptions |= 0x4;
    else
        m_Write.lOptions &= ~std::int64_t{0x4};
    StoreFetchInfo(m_Write, m_WritePath, m_pRecord->SeekState);
    m_pRecord->SetOpenFileTokenRecord(m_Open);
    return converted;
}

// Continues from the context in the handle and sends at most one buffer of data. It passes no
// bundle parameters, unlike the seek.
CQZSVQSVCFileWrite::CQZSVQSVCFileWrite(IQZSServiceCallContext* manager,
                                       SQZGFileWriteParms const& parms,
                                       std::shared_ptr<SQZGFileHandle> record, SQZGFile* result)
    : CQZSVQSVCwithFilesListOutput(manager, MuscleString(record->SafeName.Cstr()), result),
      m_pRecord(std::move(record)) {
    BindWire<VqsvcFileWriteInfoNG, &VQSVCFileWrite>("FileWrite", &m_Input);
    m_Parms = parms;
    PrepareCallInfo(&m_Input, nullptr, true);
    SQZGFileHandle const& open = *m_pRecord;
    m_FolderName = open.Folder;
    m_FullPath = QZSVaultFilePath(open.Folder.Cstr(), open.FileName.Cstr());
    QZSNameOpenFile(open, m_Narrow, m_Open);
    // False means there was no usable context. m_Write is then all zeros, so the compression bit
    // read below is off as well.
    m_bContext = CopyFetchInfo(open.SeekState, m_Write, m_WritePath);
    // Never more than the buffer holds.
    std::int64_t const held = static_cast<std::int64_t>(m_Parms.Data.Size());
    // With 100 bytes held, a DataSize of 150 gives 100, 40 gives 40 and -1 gives 0.
    std::int64_t const length =
        m_Parms.DataSize < 0 ? 0 : (m_Parms.DataSize > held ? held : m_Parms.DataSize);
    m_Source.iKind = VQSVC_WRITE_FROM_MEMORY;
    m_Source.lLength = length;
    m_Source.pPath = nullptr;
    // Borrowed from the object's own m_Parms, which must not change while the call runs.
    m_Source.pData = reinterpret_cast<unsigned char const*>(m_Parms.Data.Data());
    m_Input.lSize = sizeof m_Input;
    m_Input.pszSafeName = m_Narrow[0].Cstr();
    m_Input.pszFolder = m_Narrow[1].Cstr();
    m_Input.pszFileName = m_Narrow[2].Cstr();
    m_Input.pSource = &m_Source;
    m_Input.bCompress = (m_Write.lOptions & 0x4) != 0 ? 1 : 0;
    m_Input.pDetails = m_FileRecord;
    m_Input.lDetailsSize = kFileRecordSize;
    m_Input.bLastWrite = m_Parms.LastWrite ? 1 : 0;
    m_Input.bUpdateToken = m_Parms.UpdateOpenFileToken ? 1 : 0;
    m_Input.pOpenFile = &m_Open;
    m_Input.pWrite = &m_Write;
    // Puts the file's name at the start of the record. ProcessOutput relies on it to see whether
    // the Vault sent a record back.
    QZSPrepareFetchRecord(m_FileRecord, kFileRecordSize, open.FileName.Cstr(), kFileObjectType);
}

CQZSVQSVCFileWrite::~CQZSVQSVCFileWrite() {
    OPENSSL_cleanse(&m_Write, sizeof m_Write);
    OPENSSL_cleanse(m_Open.Token, sizeof m_Open.Token);
}

// A failed write changes nothing in the handle, so its last good context and token remain.
long CQZSVQSVCFileWrite::ProcessOutput() {
    if (m_Rc != 0)
        return 0;
    // A file record came back when the record no longer starts with the
    // name it was given.
    long converted = 0;
    if (std::strncmp(m_FileRecord, m_pRecord->FileName.Cstr(), kFileRecordSize) != 0)
        converted = ConvertFileRecord();
    // The context moved on during the write, and without this the next write would start from the
    // old state. The token is handed over just when the caller asked for it.
    StoreFetchInfo(m_Write, m_WritePath, m_pRecord->SeekState);
    if (m_Parms.UpdateOpenFileToken)
        m_pRecord->SetOpenFileTokenRecord(m_Open);
    return converted;
}
