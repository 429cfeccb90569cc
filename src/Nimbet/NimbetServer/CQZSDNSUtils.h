#pragma once
// CQZSDNSUtils: the address table of a distributed Vault from the DNS SRV
// records of its SRV name. The resolver is not linked: each look-up opens
// "libresolv.so.2" at run time and finds its query and name-expansion
// functions by name (res_query and dn_expand first, the "__" names only
// where those are missing), so the daemon runs without the library as long
// as no Vault takes its addresses from DNS.
//
// The answer is read within bounds: at most its first 4,096 bytes (a longer,
// truncated answer ends there), names expanded into 1,025 bytes, at most 32
// records kept. Only SRV records owned by the query name count; a record
// with port 0, an empty (root) target or a target longer than 255
// characters is skipped. A record whose fixed fields or data run past the
// answer, or a name that cannot be expanded, refuses the whole answer. The
// table lists the targets by ascending priority, within one priority by
// descending weight, ties in answer order ("Adding address #k = name"). The
// ports of the records are not used: the Vault's configured port stays, and
// so do its certificate checks and every other setting of the Vault
// definition: a host found by DNS is trusted no more than a configured one.
//
// Each SRV name belongs to one object (one per distributed connection
// manager), so two distributed Vaults never query each other's name.
//
// The temporary files of the server (CreateServerTempFile,
// CreateServerTempFileName): a new file "F" + six characters in the server's
// temporary folder (the agent manager's), created owner-only and closed, its
// path handed back, for files that the transport and the service objects
// receive.
//
// Results: 0, or -1 with a trace line saying why; on -1 the table is
// untouched. Trace lines (category 8) name hosts, never secrets.
// Threads: the static operations keep no state between calls; an object is
// used by one thread at a time (its manager's callers hold the Vault's
// lock or the distributed-logon lock).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGIP.h"

class CQZGI18NString;

class CQZSDNSUtils {
public:
    // The room of a temporary file's path, its NUL included.
    static constexpr std::size_t kTempPathSize = 260;
    static constexpr std::size_t kAnswerSize = 4096;
    static constexpr std::size_t kNameSize = 1025;
    static constexpr std::size_t kMaxRecords = 32;
    static constexpr std::size_t kMaxTarget = 255;

    // dn_expand: the message, its end, the compressed name's position, the
    // output and its size; the bytes the name took, or negative.
    using DnExpand = int (*)(unsigned char const* message, unsigned char const* end,
                             unsigned char const* source, char* target, int size);

    struct SSrvRecord {
        char target[kMaxTarget + 1] = {};
        std::int32_t expandedLength = 0;
        std::uint16_t port = 0;
        std::int32_t priority = 0;
        std::int32_t weight = 0;
    };

    // The SRV name this object resolves.
    void SetSRVAddress(CQZGIP const& name);
    CQZGIP const& GetSRVAddress() const { return srvAddress; }
    // Resolve for this object's SRV name.
    long ResolveBySrvType(std::vector<CQZGIP>& table) const;

    static long Resolve(CQZGIP const& name, std::vector<CQZGIP>& table);
    static long ResolveUnixType(CQZGIP const& name, std::vector<CQZGIP>& table);

    // The reading of one answer (`length` as the query returned it) into
    // `records` (replaced only on success).
    static long ReadSrvAnswer(unsigned char const* answer, std::size_t length,
                              char const* queryName, DnExpand expand,
                              std::vector<SSrvRecord>& records);
    // The records in table order.
    static std::vector<CQZGIP> OrderRecords(std::vector<SSrvRecord> const& records);

    // The library opened by every look-up ("libresolv.so.2"); tests name a
    // missing one to see the load failure.
    static void SetResolverLibrary(char const* name);

    // A new temporary file; its path in `path` (kTempPathSize characters).
    // 0, or -1 (`path` empty) without an agent manager, a temporary folder
    // or a file that could be made.
    static int CreateServerTempFile(char* path);
    // The same with the path as Unicode text: 1 made, 0 not (`path`
    // unchanged).
    static int CreateServerTempFileName(CQZGI18NString& path);

private:
    CQZGIP srvAddress;
};
