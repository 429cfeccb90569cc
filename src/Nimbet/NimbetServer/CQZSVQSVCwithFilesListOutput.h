#pragma once
// CQZSVQSVCwithFilesListOutput: the base of the service objects whose
// answer is one file record (the file-state calls, the fetches). The wire
// function copies the answer into the object's file record, a buffer of
// kFileRecordSize bytes whose capacity it is given; an answer that does not
// fit fails the call. ProcessOutput turns the record into the caller's
// SQZGFile with the call's Safe name and folder (FilesListOutput2SQZGFile).
//
// Ownership, threads and failures: as CQZSVQSVC; a record that cannot be
// read (a protocol or Unicode exception, a file name the Vault cannot have
// sent) makes ProcessOutput return the code of the error it pushed
// ("QZVO"), leaving the caller's SQZGFile as the reader left it.

#include <cstddef>
#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGVaultFileName.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetServer/CQZSVQSVC.h"

struct SQZGFile;

class CQZSVQSVCwithFilesListOutput : public CQZSVQSVC {
public:
    static constexpr std::size_t kFileRecordSize = 8192;

    CQZSVQSVCwithFilesListOutput(IQZSServiceCallContext* manager, MuscleString const& safeName,
                                 SQZGFile* result);
    ~CQZSVQSVCwithFilesListOutput() override;

    long ProcessOutput() override;
    bool HasFilesListOutput() const override { return true; }
    // The caller's file record and the Vault path of the call (empty when
    // the object does not record it).
    SQZGFile const* GetResultFile() const { return m_pResultFile; }
    CQZGVaultFileName const& GetFullPath() const { return m_FullPath; }

protected:
    // The base conversion: 0, or the code of a read failure.
    long ConvertFileRecord();

    char m_FileRecord[kFileRecordSize] = {};
    char* m_pFileRecord = m_FileRecord;
    CQZGVaultFileName m_FolderName;
    CQZGI18NString m_FolderNameI18N;
    CQZGVaultFileName m_FullPath;
    CQZGI18NString m_FullPathI18N;
    SQZGFile* m_pResultFile;  // the caller's
};
