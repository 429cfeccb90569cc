#pragma once
// The table of the session operations that the client layer carries beside
// the transactions: the first control operations of IQZSessionControl, then
// IQZVault and IQZSessionFactory. The transaction rows (IQZSessionTransactions,
// grouped by service area) are the server half's table,
// Nimbet/NimbetServer/QZSSessionOperations.h, which this header brings in.
// The local bridge session and the client session generate their members
// from these rows (the bridge's in its CQZCBridgeLocalSession_ag_<Area>.cpp
// sources, the client's forwarders in CQZCSession_ag_Forwarders.cpp), the
// client and the bridge infrastructures their Vault operations and the
// bridge's factory its forwarders, so an operation is added to every layer
// by adding its row, and only there.
//
// Transaction rows: QZSSessionOperations.h.
//
// Control rows: X(Operation, Parms, Result, Bridge)
//   Bridge    Plain, or Token (the bridge binds to the instance the returned
//             token names).
//
// Vault rows (IQZVault, implemented by the client and the bridge
// infrastructures): X(Operation, Parms, Result).
//
// Session factory rows (IQZSessionFactory, forwarded by the bridge's
// factory): X(Operation, Parms, Result, Bridge)
//   Bridge    Plain, or KeyCheck (a token whose key cannot be its session's
//             is refused as unknown first).
// ReservedCreate takes no structures and has no row.

#include "Nimbet/NimbetServer/QZSSessionOperations.h"

// clang-format off
#define QZC_SESSION_CONTROL(X)                                                                  \
    X(GetSessionToken, SQZGSessionParms, SQZGSessionFactoryResult, Token)                       \
    X(SetSessionCharacters, SQZGSetSessionCharactersParms, SQZGSessionCharactersResult, Plain)  \
    X(SetSessionInstanceCharacters, SQZGSetSessionInstanceCharactersParms,                      \
      SQZGSessionInstanceCharactersResult, Plain)                                               \
    X(GetSessionCharacters, SQZGSessionParms, SQZGSessionCharactersResult, Plain)               \
    X(GetSessionInstanceCharacters, SQZGSessionParms, SQZGSessionInstanceCharactersResult,      \
      Plain)                                                                                    \
    X(CloseNimbetHandle, SQZGCloseNimbetHandleParms, SQZGSessionTransactionGenericResult,       \
      Plain)                                                                                    \
    X(GetVaultId, SQZGSessionTransactionGenericParms, SQZGVaultIdResult, Plain)                 \
    X(IsDisconnected, SQZGSessionTransactionGenericParms, SQZGIsDisconnectedResult, Plain)      \
    X(GetErrorType, SQZGSessionTransactionGenericParms, SQZGGetErrorTypeResult, Plain)

#define QZC_VAULT_OPERATIONS(X)                                                                 \
    X(LoadVault, SQZGLoadVaultParms, SQZGSessionTransactionGenericResult)                       \
    X(AddVault, SQZGAddVaultParms, SQZGSessionTransactionGenericResult)                         \
    X(GetVaultDetails, SQZGGetVaultDetailsParms, SQZGVaultDetails)                              \
    X(GetVaultAddresses, SQZGGetVaultDetailsParms, SQZGIpAddressesList)                         \
    X(GetVaultActiveAddress, SQZGGetVaultDetailsParms, SQZGVaultActiveAddress)                  \
    X(GetVaultFromConfFile, SQZGGetVaultFromConfFileParms, SQZGVaultDetails)                    \
    X(GetVaultCommunicationError, SQZGGetVaultDetailsParms, SQZGVaultCommunicationErrorOutput)  \
    X(SetVaultAddress, SQZGSetVaultAddressParms, SQZGSessionTransactionGenericResult)

#define QZC_SESSION_FACTORY(X)                                                                  \
    X(CreateSession, SQZGCreateSessionParms, SQZGSessionFactoryResult, Plain)                   \
    X(CreateSessionFromFile, SQZGCreateSessionFromFileParms, SQZGSessionFactoryResult, Plain)   \
    X(CreateSessionFromFileShared, SQZGCreateAgentSessionParms, SQZGSessionFactoryResult,       \
      Plain)                                                                                    \
    X(CreateChildSession, SQZGCreateChildSessionParms, SQZGSessionFactoryResult, Plain)         \
    X(AttachExistingSession, SQZGExistingSession, SQZGSessionFactoryResult, KeyCheck)           \
    X(EndSession, SQZGExistingSession, SQZGSessionFactoryResult, Plain)
// clang-format on
