#pragma once
// The provider registry: one list of providers per algorithm class, the
// provider libraries loaded at run time, the dynamic-registration switch, the
// preferred algorithm per class and the algorithm name table.
//
// Registration is open from vqcrypto_init_ex until
// vqcrypto_enable_dynamic_alg_registration(0); while it is open,
// registrations and look-ups may run on any thread (each class list has a
// mutex guarding its head). Once it is closed, registrations and library loads
// fail with 21 and look-ups run without locks: nodes are only ever added at the
// head and only freed by vqcrypto_shutdown. Records returned by the look-ups
// stay valid until vqcrypto_shutdown. All functions return a status
// (vqcrypto_status.h) and never throw.

#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_status.h"

VQCRYPTO_STATUS vqcrypto_register_sym_prov(vqcrypto_sym_init_fn init,
                                           vqcrypto_sym_shutdown_fn shutdown);
VQCRYPTO_STATUS vqcrypto_register_asym_prov(vqcrypto_asym_init_fn init,
                                            vqcrypto_asym_shutdown_fn shutdown);
VQCRYPTO_STATUS vqcrypto_register_hash_prov(vqcrypto_hash_init_fn init,
                                            vqcrypto_hash_shutdown_fn shutdown);
VQCRYPTO_STATUS vqcrypto_register_rng_prov(vqcrypto_rng_init_fn init,
                                           vqcrypto_rng_shutdown_fn shutdown);
VQCRYPTO_STATUS vqcrypto_register_hmac_prov(vqcrypto_hmac_init_fn init,
                                            vqcrypto_hmac_shutdown_fn shutdown);

// Loads a provider library (immediate binding) and registers the classes it
// exports (init_/shutdown_asym_provider, _sym_, _hash_, _rng_). 21 closed, 10,
// 1 not loadable, 2 no entry point, 3..6 an init without its shutdown, or an
// init's status. A library that registered something stays loaded.
VQCRYPTO_STATUS vqcrypto_load_library(const char* path);

// 1 opens, 0 closes registration. Returns 0.
VQCRYPTO_STATUS vqcrypto_enable_dynamic_alg_registration(int on);
// 1 while registration is open.
int vqcrypto_is_dynamic_alg_registration_open();

// The newest registered record of the number, or null.
vqcrypto_sym_prov* get_sym_interface_by_alg_id(int alg);
vqcrypto_rng_prov* get_rng_interface_by_alg_id(int alg);
vqcrypto_hash_prov* get_hash_interface_by_alg_id(int alg);
vqcrypto_asym_prov* get_asym_interface_by_alg_id(int alg);
vqcrypto_hmac_prov* get_hmac_interface_by_alg_id(int alg);

// Lengths include the NUL. 11 unknown class, 12 unknown number.
VQCRYPTO_STATUS vqcrypto_get_alg_name_length(int type, int alg, int* len);
VQCRYPTO_STATUS vqcrypto_get_provider_string_length(int type, int alg, int* len);
// 8 when either buffer cannot hold its text and NUL; 11, 12 as above. The
// version is stored as its four 16-bit parts.
VQCRYPTO_STATUS vqcrypto_get_alg_details(int type, int alg, unsigned name_size,
                                         unsigned provider_size, char* name, char* provider,
                                         vqcrypto_version* version);
// Exact, case-sensitive look-up of a name of the algorithm table; 12 otherwise.
VQCRYPTO_STATUS vqcrypto_get_algid_by_str(const char* name, int* type, int* alg);

// The class's preferred number, 0 when never set or for an unknown class.
int vqcrypto_get_prefered_alg(int type);
// 0, or 11 for an unknown class. Not checked against the registry.
VQCRYPTO_STATUS vqcrypto_set_prefered_alg(int type, int alg);

// Used by the library's start and stop (vqcrypto_init.h) only.
void vqcrypto_registry_open();
void vqcrypto_registry_close();
