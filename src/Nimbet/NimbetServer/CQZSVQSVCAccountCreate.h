#pragma once
// CQZSVQSVCAccountCreate: an account (password) object created without
// content in a Safe ("PutFile" through VQSVCFileStore, CREATEEMPTYFILE "Y",
// object type 1), with its file categories (identifiers and values, each a
// list the manager translated), the store hash, the master address, user
// and fingerprint and the case-sensitivity mark. Nothing is scanned (scan
// type 0), nothing is compressed (transfer flags 0) and no resume is
// allowed.
//
// The caller's parameters are copied; ProcessOutput turns the answer's file
// record into the caller's SQZGFile (CQZSVQSVCwithFilesListOutput).
// Ownership, threads and failures: as CQZSVQSVCwithFilesListOutput.

#include "Nimbet/NimbetServer/CQZSVQSVCFileStore.h"

class CQZSVQSVCAccountCreate : public CQZSVQSVCwithFilesListOutput {
public:
    // `ids` and `values` are the category lists to send (the parameters'
    // names translated into identifiers, and their values).
    CQZSVQSVCAccountCreate(IQZSServiceCallContext* manager, SQZGAccountCreateParms const& parms,
                           CQZGI18NString const& ids, CQZGI18NString const& values,
                           SQZGFile* result);
    ~CQZSVQSVCAccountCreate() override;

    // The file record into the caller's SQZGFile; the conversion's code.
    long ProcessOutput() override;

    VqsvcFileStoreInfoNG const& GetInput() const { return m_Input; }

private:
    VqsvcFileStoreInfoNG m_Input{};
    SQZGAccountCreateParms m_Parms;
    CQZGI18NString m_CategoryIds;
    CQZGI18NString m_CategoryValues;
    FileSendParms m_Transfer;
    QZSStoreTexts m_Texts;
};
