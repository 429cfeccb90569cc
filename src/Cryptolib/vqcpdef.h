#pragma once
// The default provider set: one table per algorithm class, indexed by the
// algorithm number (row 0 empty), naming the init / shutdown pair of each
// default provider (vqcpdef_providers.h).
//
// Registration goes through the registry (vqcrypto_registry.h) and is subject
// to its switch. Thread-safety is the registry's.

#include "Cryptolib/vqcrypto_status.h"

// 11 for a class above 4 (or below 0); 12 for row 0 or a number beyond the
// class's table; else the registration's status.
VQCRYPTO_STATUS vqcpdef_register_alg(int type, int alg);

// Registers every default provider: 0 when all succeeded, 190 when a success
// followed a failure, otherwise the status of the first failure.
VQCRYPTO_STATUS vqcpdef_register_all_algs();
