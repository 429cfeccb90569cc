#pragma once
// IQZSessionTransactions: one operation per Vault service of a session. The
// client session, the in-process bridge session and the server's session
// transactions manager implement it alike; the client layer calls it.
//
// Every operation takes a reference to its input structure and a reference
// to its result structure, which the implementation fills (operations whose
// answer the caller does not read take SQZGSessionTransactionGenericResult).
// The status is 0 on success and 1 for a call that found nothing (the
// details of a file that is not there); any other status is a failure: the
// number of the message pushed on the calling thread's error stack
// (CQZGError), negative for an error and positive for a warning or an
// information code (a session the Vault ended, OWBTS134I), or -1.
//
// The operations are the rows of the table of session operations
// (QZSSessionOperations.h), in its order; an operation without a row does
// not exist.
// Threads: one call at a time per session (the implementations take the
// session instance's busy lock).

#include <cstdint>

#include "Nimbet/NimbetServer/QZSSessionOperations.h"

class IQZSessionTransactions {
public:
#define QZS_INTERFACE_DECLARE(Operation, Parms, Result, ...) \
    virtual std::int64_t Operation(Parms& parms, Result& result) = 0;
    QZS_SESSION_TRANSACTIONS(QZS_INTERFACE_DECLARE)
#undef QZS_INTERFACE_DECLARE

protected:
    ~IQZSessionTransactions() = default;
};
