#pragma once
// The password requests' Vault access over the daemon's Vault handler (one
// CKWDVaultHandler per request, which gives its session back when the
// access object goes) and the provider session supplier. The program
// installs MakeKWDVaultHandlerAccess as the factory (KWDPasswordVaultAccess.h).

#include <memory>

#include "Keyward/KWDPasswordVaultAccess.h"

std::unique_ptr<IKWDPasswordVaultAccess> MakeKWDVaultHandlerAccess();
