#include "Nimbet/NimbetServer/CQZSDNSUtils.h"

#include <dlfcn.h>
#include <netdb.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "VQOSLib/xfilesunix.h"

namespace {

constexpr char kProduct[] = "Nimb";
constexpr char kClass[] = "static CQZSDNSUtils";
constexpr char kSource[] = "CQZSDNSUtils";
constexpr unsigned long kTrace = 8;
constexpr int kClassIn = 1;
constexpr int kTypeSrv = 33;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kFixedRecordSize = 10;  // type, class, time to live, data length
constexpr std::size_t kSrvFixedData = 6;      // priority, weight, port

std::atomic<char const*> g_Library{"libresolv.so.2"};

void Trace(int line, char const* format, ...) __attribute__((format(printf, 2, 3)));
void Trace(int line, char const* format, ...) {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    logs->PrepareSource(kProduct, kClass, kSource, line);
    va_list args;
    va_start(args, format);
    logs->Write(kTrace, 0, format, args);
    va_end(args);
}

std::uint16_t Read16(unsigned char const* at) {
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

// Names compare without regard to case, a final dot or none.
bool SameName(char const* a, char const* b) {
    std::size_t la = std::strlen(a);
    std::size_t lb = std::strlen(b);
    if (la > 0 && a[la - 1] == '.')
        --la;
    if (lb > 0 && b[lb - 1] == '.')
        --lb;
    return la == lb && strncasecmp(a, b, la) == 0;
}

using ResQuery = int (*)(char const* name, int klass, int type, unsigned char* answer, int length);

// The first of the two names the library exports.
void* Find(void* library, char const* name, char const* fallback) {
    dlerror();
    void* found = dlsym(library, name);
    if (found == nullptr)
        found = dlsym(library, fallback);
    return found;
}

class CLibrary {
public:
    explicit CLibrary(char const* name) : m_pHandle(dlopen(name, RTLD_LAZY | RTLD_LOCAL)) {}
    ~CLibrary() {
        if (m_pHandle != nullptr)
            dlclose(m_pHandle);
    }
    CLibrary(CLibrary const&) = delete;
    CLibrary& operator=(CLibrary const&) = delete;
    void* Get() const { return m_pHandle; }

private:
    void* m_pHandle;
};

}  // namespace

void CQZSDNSUtils::SetResolverLibrary(char const* name) {
    g_Library = name;
}

void CQZSDNSUtils::SetSRVAddress(CQZGIP const& name) {
    Trace(__LINE__, "CQZSDNSUtils::SetSRVAddress was called with address [%s]",
          name.GetValue().Cstr());
    srvAddress = name;
}

long CQZSDNSUtils::ResolveBySrvType(std::vector<CQZGIP>& table) const {
    Trace(__LINE__, "CQZSDNSUtils::ResolveBySrvType was called with SRV server [%s]",
          srvAddress.GetValue().Cstr());
    return Resolve(srvAddress, table);
}

long CQZSDNSUtils::Resolve(CQZGIP const& name, std::vector<CQZGIP>& table) {
    return ResolveUnixType(name, table);
}

long CQZSDNSUtils::ResolveUnixType(CQZGIP const& name, std::vector<CQZGIP>& table) {
    char const* const libraryName = g_Library.load();
    CLibrary const library(libraryName);
    if (library.Get() == nullptr) {
        Trace(__LINE__,
              "Error has occured when trying to load %s needed for resolving DNS SRV records",
              libraryName);
        return -1;
    }
    Trace(__LINE__, "CQZSDNSUtils::ResolveUnixType before dlsym of __res_query method");
    auto const query = reinterpret_cast<ResQuery>(Find(library.Get(), "res_query", "__res_query"));
    if (query == nullptr) {
        Trace(__LINE__, "Error has occured when trying to find %s method as part of DNS SRV query",
              "res_query");
        return -1;
    }
    std::string const text = name.GetValue().Cstr();
    // Zeroed: a resolver that reports more than it wrote leaves zeros, never
    // stale bytes of the stack, behind its answer.
    unsigned char answer[kAnswerSize] = {};
    int const length = query(text.c_str(), kClassIn, kTypeSrv, answer, sizeof answer);
    if (length < 0) {
        Trace(__LINE__,
              "Error has occured when trying to resolve DNS SRV using resQuery, Error code "
              "returned = %d for address =%s",
              h_errno, text.c_str());
        return -1;
    }
    auto const expand = reinterpret_cast<DnExpand>(Find(library.Get(), "dn_expand", "__dn_expand"));
    if (expand == nullptr) {
        Trace(__LINE__, "Error has occured when trying to find %s method as part of DNS SRV query",
              "dn_expand");
        return -1;
    }
    std::vector<SSrvRecord> records;
    if (ReadSrvAnswer(answer, static_cast<std::size_t>(length), text.c_str(), expand, records) != 0)
        return -1;
    table = OrderRecords(records);
    return 0;
}

long CQZSDNSUtils::ReadSrvAnswer(unsigned char const* answer, std::size_t length,
                                 char const* queryName, DnExpand expand,
                                 std::vector<SSrvRecord>& records) {
    // A truncated answer reports its full length: only the buffer counts.
    unsigned char const* const end = answer + std::min(length, kAnswerSize);
    if (static_cast<std::size_t>(end - answer) < kHeaderSize) {
        Trace(__LINE__, "DNS SRV answer of %zu bytes is shorter than its header", length);
        return -1;
    }
    char name[kNameSize];
    unsigned char const* at = answer + kHeaderSize;
    int used = expand(answer, end, at, name, sizeof name);
    if (used < 0 || end - at < used + 4) {
        Trace(__LINE__,
              "Error has occured when trying to resolve DNS SRV using fist dnExpand, Error code "
              "returned = %d",
              used);
        return -1;
    }
    at += used + 4;

    std::vector<SSrvRecord> read;
    while (at < end) {
        used = expand(answer, end, at, name, sizeof name);
        if (used < 0 || end - at < used) {
            Trace(__LINE__,
                  "Error has occured when trying to resolve DNS SRV inside while dnExpand, Error "
                  "code returned = %d",
                  used);
            return -1;
        }
        at += used;
        if (static_cast<std::size_t>(end - at) < kFixedRecordSize) {
            Trace(__LINE__, "DNS SRV answer ends inside a record's fixed fields");
            return -1;
        }
        int const type = Read16(at);
        std::size_t const dataLength = Read16(at + 8);
        at += kFixedRecordSize;
        if (static_cast<std::size_t>(end - at) < dataLength) {
            Trace(__LINE__, "DNS SRV record of %zu data bytes runs past the answer", dataLength);
            return -1;
        }
        unsigned char const* const data = at;
        at += dataLength;
        Trace(__LINE__, "DNS SRV result type is %d", type);
        if (type != kTypeSrv)
            continue;
        if (!SameName(name, queryName)) {
            Trace(__LINE__, "DNS SRV record of [%s] skipped: it does not answer [%s]", name,
                  queryName);
            continue;
        }
        SSrvRecord record;
        char target[kNameSize];
        used = dataLength > kSrvFixedData
                   ? expand(answer, end, data + kSrvFixedData, target, sizeof target)
                   : -1;
        if (used < 0 || static_cast<std::size_t>(used) > dataLength - kSrvFixedData) {
            Trace(__LINE__,
                  "Error has occured when trying to resolve DNS SRV, Error code returned = %d",
                  used);
            return -1;
        }
        record.priority = Read16(data);
        record.weight = Read16(data + 2);
        record.port = Read16(data + 4);
        record.expandedLength = used;
        std::size_t const targetLength = std::strlen(target);
        if (record.port == 0 || targetLength == 0)
            continue;
        if (targetLength > kMaxTarget) {
            Trace(__LINE__, "DNS SRV target of %zu characters skipped", targetLength);
            continue;
        }
        if (read.size() == kMaxRecords) {
            Trace(__LINE__, "DNS SRV record [%s] skipped: the table holds %zu", target,
                  kMaxRecords);
            continue;
        }
        std::memcpy(record.target, target, targetLength + 1);
        read.push_back(record);
    }
    records = std::move(read);
    return 0;
}

std::vector<CQZGIP> CQZSDNSUtils::OrderRecords(std::vector<SSrvRecord> const& records) {
    std::vector<SSrvRecord const*> order;
    for (SSrvRecord const& record : records)
        order.push_back(&record);
    std::stable_sort(order.begin(), order.end(), [](SSrvRecord const* a, SSrvRecord const* b) {
        return a->priority != b->priority ? a->priority < b->priority : a->weight > b->weight;
    });
    std::vector<CQZGIP> table;
    for (SSrvRecord const* record : order) {
        Trace(__LINE__, "Adding address #%d = %s", static_cast<int>(table.size()), record->target);
        table.emplace_back(Stringic(record->target), true);
    }
    return table;
}

int CQZSDNSUtils::CreateServerTempFile(char* path) {
    path[0] = '\0';
    std::string folder;
    try {
        folder = CQZSVaultAgentMgr::GetInstance()->GetTempFolder().Cstr();
    } catch (CQZGExceptionAssertion const&) {
        Trace(__LINE__, "CreateServerTempFile: the server infrastructure is not initialized");
        return -1;
    }
    if (XCreateUniqueFile(path, folder.c_str(), kTempPathSize) == nullptr) {
        path[0] = '\0';
        Trace(__LINE__, "CreateServerTempFile: no temporary file could be made in [%s]",
              folder.c_str());
        return -1;
    }
    return 0;
}

int CQZSDNSUtils::CreateServerTempFileName(CQZGI18NString& path) {
    char made[kTempPathSize];
    if (CreateServerTempFile(made) != 0)
        return 0;
    path.SetUTF8(made, -2);
    return 1;
}
