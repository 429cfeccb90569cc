#pragma once
// The two steps every service call of the session transactions manager
// shares, for the manager's sources that run service objects themselves
// (the generated transactions of CQZSGeneratedTransactions.h use them too):
// the copy's request block bound to the session's connection, and the
// object released after its run.

#include <memory>

class CQZSVQSVC;
class IQZSServiceCallContext;
class Comm_server_block;
class SQZGBase;

// Deletes `call` unless the bundle being collected keeps it (the bundle
// then owns it until the bundle ends).
void QZSReleaseServiceCall(IQZSServiceCallContext& context, std::unique_ptr<CQZSVQSVC> call);

// The copy's request block writes for the session's Vault.
void QZSBindToConnection(SQZGBase const& parms, Comm_server_block* block);
