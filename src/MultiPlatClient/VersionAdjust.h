#pragma once
// Adaptation of a request to the Vault's and the client's versions before it
// is packed: keywords a request of an older client lacks are added with
// their defaults, a few pairs whose meaning changed are rewritten, and
// requests an older Vault cannot carry out are refused.
//
// The client version is the one of the client identity record (9.80.0.0 in
// this system, so the client-side rules stay inert unless the record says
// otherwise); the Vault version is the connection's. The packer calls both
// functions through a VersionAdjustInfo; a null adjuster copies requests
// unchanged.
//
// Plain functions on the caller's records; any thread.

#include "Owbglbl/BinVersionInfo.h"
#include "Owbglbl/Db_remcell_process_block.h"

struct VersionAdjustInfo;

using VersionAdjustSizeFn = int (*)(VersionAdjustInfo*, Db_remcell_process_block*, long*);
using VersionAdjustAdaptFn = int (*)(VersionAdjustInfo*, Db_remcell_process_block*, char*);

struct VersionAdjustInfo {
    long lServiceId;  // set by the packer before each call
    BINVERSIONINFO ClientVersion;
    BINVERSIONINFO VaultVersion;
    VersionAdjustSizeFn pfnGetRequestSize;
    VersionAdjustAdaptFn pfnAdjustRequest;
};

// The host bytes the adapted request takes (block + 65), with the block's
// DataLength raised to the adapted length. A request that the adaptation
// will refuse is given its own size here; the refusal comes from
// VersionAdjust_AdjustRequest. 0, or -1 when no bound can be given.
int VersionAdjust_GetRequestSize(VersionAdjustInfo* info, Db_remcell_process_block* block,
                                 long* size);
// Writes the adapted data (16-byte prefix, text, NUL, one more zero) to
// `out` and sets the block's DataLength to its length. 0, or -1 when the
// request cannot be adapted (nothing is sent then).
int VersionAdjust_AdjustRequest(VersionAdjustInfo* info, Db_remcell_process_block* block,
                                char* out);
