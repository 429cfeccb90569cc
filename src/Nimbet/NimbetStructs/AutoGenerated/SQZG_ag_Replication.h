#pragma once
// The replication check that a credential-file password change asks before it
// changes a password with the disaster-recovery protection on: has the object
// (by default: the logged-on user's current password) reached the required
// disaster-recovery Vaults? ("WasObjectReplicatedByRequiredDRsServ").
//
// The parameters are a Vault-service input (holder, bundle information, one
// cache entry, no dump); CheckValid refuses a Safe name that the Safe-name
// check refuses (optional, no wildcards; QZSVL013E to QZSVL016E on the
// thread's error stack). The details dump. One thread at a time.

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

struct SQZGWasObjectReplicatedByRequiredDRsParms
    : SQZGStruct<SQZGWasObjectReplicatedByRequiredDRsParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGWasObjectReplicatedByRequiredDRsParms)
    static constexpr auto Fields() {
        using S = SQZGWasObjectReplicatedByRequiredDRsParms;
        return std::make_tuple(
            SQZGField("ReplicationObjectType", &S::ReplicationObjectType, "short"),
            SQZGField("SafeName", &S::SafeName, "SafeName"),
            SQZGField("FileName", &S::FileName, "VQFileName"));
    }
    int CheckValid() const;

    std::int16_t ReplicationObjectType = 0;  // keyword ReplicationObjectType (340)
    Stringic SafeName;                       // keyword SafeName (1)
    CQZGVaultFileName FileName;              // keyword FileName (27)
};

struct SQZGWasObjectReplicatedByRequiredDRsDetails
    : SQZGStruct<SQZGWasObjectReplicatedByRequiredDRsDetails, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGWasObjectReplicatedByRequiredDRsDetails)
    static constexpr char kDumpName[] = "WasObjectReplicatedByRequiredDRsDetails";
    static constexpr auto Fields() {
        return std::make_tuple(
            SQZGField("bReplicationPerformed",
                      &SQZGWasObjectReplicatedByRequiredDRsDetails::bReplicationPerformed, "bool"));
    }
    // From the answer's data (host order, `length` bytes): true when the
    // 32-bit value that begins them is not 0. Fewer than 4 bytes is a
    // malformed answer (QZVaultOutputDeserializationException, GXFMT075E) and
    // changes nothing.
    void ReadFromAnswerData(char const* data, std::size_t length);

    bool bReplicationPerformed = false;
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGWasObjectReplicatedByRequiredDRsParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGWasObjectReplicatedByRequiredDRsDetails, SQZGResultKind>;
