/*
 * Converts the file record that a wire call left in the object's buffer into the caller's
 * SQZGFile. ProcessOutput delegates to ConvertFileRecord, which a derived class can also call, and
 * a read failure comes back as the code that ReadGuarded returns.
 */
#include "Nimbet/NimbetServer/CQZSVQSVCwithFilesListOutput.h"

#include <string>

#include "Nimbet/NimbetServer/CQZSFileHelpers.h"

CQZSVQSVCwithFilesListOutput::CQZSVQSVCwithFilesListOutput(IQZSServiceCallContext* manager,
                                                           MuscleString const& safeName,
                                                           SQZGFile* result)
    : CQZSVQSVC(manager, safeName), m_pResultFile(result) {}

CQZSVQSVCwithFilesListOutput::~CQZSVQSVCwithFilesListOutput() = default;

long CQZSVQSVCwithFilesListOutput::ConvertFileRecord() {
    // A failed call or an absent result gives 0 without touching the buffer or the result; the
    // failure itself stays in m_Rc.
    if (m_Rc != 0 || m_pResultFile == nullptr)
        return 0;
    // The I18N folder name wins when both are set. The local string keeps folder.c_str() valid
    // during the conversion.
    std::string const folder = !m_FolderNameI18N.IsEmpty()
                                   ? std::string(m_FolderNameI18N.GetAscii())
                                   : m_FolderName.Cstr();
    return ReadGuarded([&] {
        char const* cursor = m_FileRecord;
        FilesListOutput2SQZGFile(VaultVersion(), kFilesListRecord, cursor,
                                 m_FileRecord + kFileRecordSize, m_SafeName.Cstr(), folder.c_str(),
                                 *m_pResultFile);
        return 0L;
    });
}

long CQZSVQSVCwithFilesListOutput::ProcessOutput() {
    return ConvertFileRecord();
}
