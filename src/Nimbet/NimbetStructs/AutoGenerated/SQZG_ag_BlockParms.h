#pragma once
// The inputs of block-wise access to a stored file through an open-file
// handle: open ("OpenFile"), close ("CloseFile"), the position of a block
// write ("SeekWriteFileBlockServ"), a block write ("WriteFileBlockServ"), a
// block read ("GetFileBlockServ", with where the block goes,
// SQZGReadBlockType), and the state of an earlier transfer of a file
// ("GetTransferFileDetailsServ").
//
// All are Vault-service inputs (holder, bundle information, one cache entry,
// no dump) but SQZGReadBlockType, a local input embedded in the read's
// parameters. Vault names compare ignoring case, OperationReason by the
// operative collation ignoring case, the open-file state exactly, Data by
// size and bytes, pFile as a pointer (never opened, closed or freed here).
//
// The open file's transfer state (its file key and digest state) stays with
// its handle in the session: OpenFileState is held in a wiped text, never
// dumped, and no text a caller passes replaces the state the session keeps.
//
// CheckValid returns 0 or the negative number of the first check that
// fails, its QZSVL message on the thread's error stack. One thread at a time.

#include <cstdint>
#include <cstdio>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

// Safe, folder and name of a file to open or to ask about: the Safe name
// (mandatory, no wildcards), the folder (mandatory), the name in the folder
// (mandatory).
int SQZGCheckBlockFile(Stringic const& safe, CQZGVaultFileName const& folder,
                       CQZGVaultFileName const& name);

struct SQZGFileOpenParms : SQZGStruct<SQZGFileOpenParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileOpenParms)
    // OpenObjectOptions: closing the file sends "CloseFile".
    static constexpr std::int64_t kCloseSendsRequest = 0x2;
    static constexpr auto Fields() {
        using S = SQZGFileOpenParms;
        return SQZGRows(SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("Folder", &S::Folder, "VQFolderName"),
                        SQZGField("FileName", &S::FileName, "VQFileName"),
                        SQZGField("OpenObjectOptions", &S::OpenObjectOptions, "int64"),
                        SQZGField("FileTable", &S::FileTable, "VQFileName"),
                        SQZGField("SmbLockOptions", &S::SmbLockOptions, "int"),
                        SQZGField("SmbLockBehalfOnGw", &S::SmbLockBehalfOnGw, "bool"),
                        SQZGField("SkipContentScan", &S::SkipContentScan, "bool"),
                        SQZGField("ConfirmationHandling", &S::ConfirmationHandling, "int64"),
                        SQZGField("OperationReason", &S::OperationReason, "I18NString"),
                        SQZGField("RequestAccessType", &S::RequestAccessType, "int"),
                        SQZGField("RequestPeriodFrom", &S::RequestPeriodFrom, "int64"),
                        SQZGField("RequestPeriodTo", &S::RequestPeriodTo, "int64"),
                        SQZGField("FileOptions", &S::FileOptions, "int"));
    }
    // The file, then OperationReason at most 3699 UTF-16 units (QZSVL020E).
    int CheckValid() const;
    // "ConfirmationHandling": the low 32 bits as a signed number.
    std::int32_t ConfirmationHandlingSent() const {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(ConfirmationHandling));
    }

    Stringic SafeName;
    CQZGVaultFileName Folder;  // "FileName" is the folder, "\" and the name
    CQZGVaultFileName FileName;
    std::int64_t OpenObjectOptions = 0;
    CQZGVaultFileName FileTable;
    std::int32_t SmbLockOptions = 0;
    bool SmbLockBehalfOnGw = false;
    bool SkipContentScan = false;  // kept with the open file, not sent
    std::int64_t ConfirmationHandling = 0;
    CQZGI18NString OperationReason;  // UTF-8 from 6.00
    std::int32_t RequestAccessType = 0;
    std::int64_t RequestPeriodFrom = 0;
    std::int64_t RequestPeriodTo = 0;
    std::int32_t FileOptions = 0;
};

struct SQZGFileCloseParms : SQZGStruct<SQZGFileCloseParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileCloseParms)
    static constexpr auto Fields() {
        using S = SQZGFileCloseParms;
        return SQZGRows(SQZGField("CloseObjectOptions", &S::CloseObjectOptions, "int64"),
                        SQZGField("SmbLockOptions", &S::SmbLockOptions, "int"),
                        SQZGField("SmbLockBehalfOnGw", &S::SmbLockBehalfOnGw, "bool"),
                        SQZGField("FileHandle", &S::FileHandle, "int64"),
                        SQZGField("FinalWrite", &S::FinalWrite, "bool"),
                        SQZGField("OpenFileState", &S::OpenFileState, "String", kSQZGNotDumped));
    }
    int CheckValid() const { return 0; }

    std::int64_t CloseObjectOptions = 0;
    std::int32_t SmbLockOptions = 0;
    bool SmbLockBehalfOnGw = false;
    std::int64_t FileHandle = 0;  // the open file, not sent
    bool FinalWrite = false;      // a last empty write first; its failure fails the close
    destructablestring OpenFileState;
};

struct SQZGFileSeekWriteParms : SQZGStruct<SQZGFileSeekWriteParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileSeekWriteParms)
    static constexpr std::int64_t kEndOfFile = -1;
    static constexpr auto Fields() {
        using S = SQZGFileSeekWriteParms;
        return SQZGRows(SQZGField("KeepCompressed", &S::KeepCompressed, "bool"),
                        SQZGField("FileHandle", &S::FileHandle, "int64"),
                        SQZGField("DataBlockOffset", &S::DataBlockOffset, "int64"));
    }
    int CheckValid() const { return 0; }

    bool KeepCompressed = false;
    std::int64_t FileHandle = 0;
    std::int64_t DataBlockOffset = 0;  // kEndOfFile: the end of the file
};

struct SQZGFileWriteParms : SQZGStruct<SQZGFileWriteParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileWriteParms)
    static constexpr auto Fields() {
        using S = SQZGFileWriteParms;
        return SQZGRows(SQZGField("LastWrite", &S::LastWrite, "bool"),
                        SQZGField("UpdateOpenFileToken", &S::UpdateOpenFileToken, "bool"),
                        SQZGField("FileHandle", &S::FileHandle, "int64"),
                        SQZGField("DataSize", &S::DataSize, "int64"),
                        SQZGField("Data", &S::Data, "Buffer", kSQZGNotDumped),
                        SQZGField("OpenFileState", &S::OpenFileState, "String", kSQZGNotDumped));
    }
    int CheckValid() const { return 0; }

    bool LastWrite = false;  // "LastWrite" Y/N
    bool UpdateOpenFileToken = false;
    std::int64_t FileHandle = 0;
    std::int64_t DataSize = 0;  // the bytes of Data to send
    CQZGBuffer Data;            // sent after the request
    destructablestring OpenFileState;
};

struct SQZGReadBlockType : SQZGStruct<SQZGReadBlockType, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGReadBlockType)
    static constexpr std::int32_t kToFile = 0;
    static constexpr std::int32_t kToMemory = 1;
    static constexpr auto Fields() {
        using S = SQZGReadBlockType;
        return SQZGRows(SQZGField("CommType", &S::CommType, "int"),
                        SQZGField("pFile", &S::pFile, "pointer"));
    }
    // 0, or the code of the refusal (QZSTM003E) of a delivery into a file
    // without its file, or of another kind than the two.
    int CheckValid() const;

    std::int32_t CommType = kToMemory;
    std::FILE* pFile = nullptr;  // receives the block for kToFile; not owned
};

struct SQZGFileReadBlockParms : SQZGStruct<SQZGFileReadBlockParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileReadBlockParms)
    // The largest block a direct read is chosen for.
    static constexpr std::int64_t kDirectReadLimit = 0x30000;
    static constexpr auto Fields() {
        using S = SQZGFileReadBlockParms;
        return SQZGRows(SQZGField("KeepCompressed", &S::KeepCompressed, "bool"),
                        SQZGField("UseDirectRead", &S::UseDirectRead, "int64"),
                        SQZGField("GetOptions", &S::GetOptions, "int64"),
                        SQZGField("FileHandle", &S::FileHandle, "int64"),
                        SQZGField("DataBlockOffset", &S::DataBlockOffset, "int64"),
                        SQZGField("DataBlockSize", &S::DataBlockSize, "int64"),
                        SQZGField("ReadBlockType", &S::ReadBlockType, ""));
    }
    int CheckValid() const { return ReadBlockType.CheckValid(); }
    // "UseDirectRead": 0 "N", 1 "Y", any other value "Y" for a Vault of 2.00
    // or later and a block of at most kDirectReadLimit bytes.
    char const* UseDirectReadValue(BINVERSIONINFO const& vault) const;
    // A block into memory is always kept as it arrived.
    bool KeepsCompressed() const {
        return KeepCompressed || ReadBlockType.CommType == SQZGReadBlockType::kToMemory;
    }

    bool KeepCompressed = false;
    std::int64_t UseDirectRead = 0;
    std::int64_t GetOptions = 0;
    std::int64_t FileHandle = 0;
    std::int64_t DataBlockOffset = 0;
    std::int64_t DataBlockSize = 0;
    SQZGReadBlockType ReadBlockType;
};

struct SQZGFileTransferDetailsParms : SQZGStruct<SQZGFileTransferDetailsParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileTransferDetailsParms)
    static constexpr auto Fields() {
        using S = SQZGFileTransferDetailsParms;
        return SQZGRows(SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("Folder", &S::Folder, "VQFolderName"),
                        SQZGField("FileName", &S::FileName, "VQFileName"));
    }
    int CheckValid() const { return SQZGCheckBlockFile(SafeName, Folder, FileName); }

    Stringic SafeName;
    CQZGVaultFileName Folder;
    CQZGVaultFileName FileName;
};
