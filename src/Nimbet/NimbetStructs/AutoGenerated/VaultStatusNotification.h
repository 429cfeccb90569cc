#pragma once
// VaultStatusNotification: what the Vault agent manager's status callback
// receives when a Vault's connection status changes (ConnectionStatus, the
// other members at their constructor values) or when a logon moved to
// another address of a Vault with several addresses (AddressSwitched 1 and
// the address now in use). A plain record, alive only for the callback's
// duration; the callback runs after the Vault's lock is released.

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGIP.h"

struct VaultStatusNotification {
    std::uint8_t ConnectionStatus = 0;
    std::uint8_t AddressSwitched = 0;
    CQZGIP VaultAddress;
};

// The status callback: a function taking the record.
using VaultStatusCallback = void (*)(VaultStatusNotification* notification);
