#pragma once
// The hash by which application authentication recognises a file: the
// plain file hash of CKWDCryptoUtils (only the content counts), announced
// with the trace line "264I Calculating hash value for file [<path>]".
//
// No state; any thread. Failure: CKWDCRYPTOCredFileHashFailure (001E-004E;
// anything but a regular file is refused without waiting).

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class QZFileInvestigator {
public:
    virtual ~QZFileInvestigator();
    virtual MuscleString GetFileHash(MuscleString const& path);
};
