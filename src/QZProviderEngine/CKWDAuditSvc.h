#pragma once
// CKWDAuditSvc: writes one audit record about a Vault object into the audit
// log of its Safe, through an open Vault session of the daemon.
//
// The record (the Vault's Safe log message data) is five fields, each ended
// by the byte 0x1E: the first field, the Safe, "<folder>\<object>", the
// parameters ("key=value;" each, in the map's case-insensitive key order,
// every "=" and then every ";" inside a key or a value preceded by "\"),
// and the last field. A record longer than kMaxRecordLength bytes is cut so
// that it keeps its five field ends (176I, logged before line feeds become
// spaces); the parameter "UUID" (any case) is the record's external
// identifier.
//
// A caller's value that holds 0x1E or 0x1F (the record's field end and the
// request's unit separator) could forge a field of the record or of the
// request: it is refused (177E), and nothing is sent.
//
// Failures raise, all built with "STATIC" as their class:
//   CKWDAuditServiceFailedException             174E null session, 175E a
//       missing mandatory field, 177E a refused value, 179E a Vault refusal;
//   CKWDKeywardErrorConnectionToVaultException  179E the Vault out of reach;
//   CKWDKeywardVaultIsBusyException             179E the Vault busy.
// A failed Vault call is logged first (178E, trace). The calling thread's
// error stack keeps the Vault's errors. Stateless: any thread that owns the
// session may call it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "KeywardProtocol/KWDTypes.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class IQZSessionTransactions;

class CKWDAuditSvc {
public:
    static std::string const ED_SEPERATOR_PARAM_VALUE;  // "="
    static std::string const ED_SEPERATOR_PARAMS;       // ";"
    static std::string const ED_ESC_CHAR_PARAMS;        // "\"

    static constexpr char kFieldEnd = '\x1E';
    static constexpr std::size_t kMaxRecordLength = 3984;
    static constexpr std::size_t kRecordFields = 5;

    static void WriteAuditLog(IQZSessionTransactions* session, Stringic const& firstField,
                              Stringic const& safe, Stringic const& folder, Stringic const& object,
                              CKWDStringMap const& parameters, std::string const& lastField,
                              std::int64_t externalOperationTime, int safeLogMessageCode);

    // Cuts `record` to its first kMaxRecordLength bytes when it is longer;
    // when fewer than kRecordFields field ends remain (counted from byte
    // `countFrom` on), as many bytes as are missing are dropped from the end
    // and as many field ends appended. True when it cut.
    static bool FitRecord(std::string& record, std::size_t countFrom);
    // True when `text` holds a field end (0x1E) or a unit separator (0x1F).
    static bool HoldsSeparator(std::string const& text);
};
