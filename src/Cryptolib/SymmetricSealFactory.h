#pragma once
// The seal factory: builds the session seal of a seal type, deletes one, and
// picks the seal type from the Vault's version and offer.
// Plain functions, no state; thread-safe. Never throw.

#include "Cryptolib/ISymmetricSeal.h"

struct BINVERSIONINFO;
struct vqcrypto_rng_handle;

// Type 1: hash-and-encrypt (handle and role unused; material shorter than the
// cipher's key size gives 8);
// type 2: encrypt-then-MAC; other types: null with code 29. A construction
// failure gives null with its code and leaves nothing allocated; success 0.
ISymmetricSeal* CreateSymmetricSeal(int sealType, int cipherAlg, uint32_t materialLen,
                                    const void* material, vqcrypto_rng_handle* rng, int role,
                                    VQCRYPTO_STATUS* code);
// Deletes the seal when there is one and nulls the pointer.
void DestroySymmetricSeal(ISymmetricSeal** seal);
// 2 when the Vault is newer than 9.70.x and offers 2, else 1.
int ChooseSymmetricSealType(const BINVERSIONINFO* vaultVersion, unsigned char offered);
