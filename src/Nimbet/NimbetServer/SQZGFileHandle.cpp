/*
 * Moves a file's token, scan mode and scan flag between the handle and the fixed-size
 * OpenFileRecord. A token counts as open as soon as one of its bytes is non-zero.
 */
#include "Nimbet/NimbetServer/SQZGFileHandle.h"

#include <cstring>

#include "MultiPlatClient/VQSVCFileBlocks.h"
#include "Nimbet/NimbetServer/CQZSFileHelpers.h"

void SQZGFileHandle::SetOpenFileTokenRecord(OpenFileRecord const& record) {
    OpenFileToken.Load(reinterpret_cast<char const*>(record.Token), sizeof record.Token);
    ScanMode = NormalizeScanMode(record.iScanType);
    bScannedFlag = record.bSkipScan != 0;
    bOpened = false;
    for (unsigned char const byte : record.Token)
        bOpened = bOpened || byte != 0;
    bTokenFlag = bOpened;
}

void SQZGFileHandle::GetOpenFileTokenRecord(OpenFileRecord& record) const {
    std::memset(record.Token, 0, sizeof record.Token);
    // A token longer than the record's field is cut to fit; a shorter one is followed by the zeros
    // written above.
    std::size_t const length = OpenFileToken.GetSize() < sizeof record.Token
                                   ? OpenFileToken.GetSize()
                                   : sizeof record.Token;
    if (length > 0)
        std::memcpy(record.Token, static_cast<unsigned char*>(OpenFileToken), length);
    record.iScanType = ScanMode;
    record.bSkipScan = bScannedFlag ? 1 : 0;
}
