#pragma once
// The exceptions of the file hashes (CKWDCryptoUtils): the product prefix,
// the component code "CU" and the text ("001E Error opening file: [...]"),
// run together. Building one writes "501E Cryptography utilities exception
// was thrown. Message: ..." at LOG_CATEGORY_EXCEPTIONS of CKWDProtocolLogger.
// Copyable value types; an exception belongs to the thread that raised it.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException.h"

class CKWDCryptoUtilsExceptionBase : public CQZGComponentException {
public:
    CKWDCryptoUtilsExceptionBase(std::string const& name, std::string const& className,
                                 std::string const& message, int code, int codeEx,
                                 std::string const& file, int line, bool useProductPrefix,
                                 bool useComponentPrefix);
    CKWDCryptoUtilsExceptionBase(CKWDCryptoUtilsExceptionBase const&) = default;
    ~CKWDCryptoUtilsExceptionBase() override;
};

// Every failure of GetFileHash and GetCredFileHash.
class CKWDCRYPTOCredFileHashFailure : public CKWDCryptoUtilsExceptionBase {
public:
    using CKWDCryptoUtilsExceptionBase::CKWDCryptoUtilsExceptionBase;
};
