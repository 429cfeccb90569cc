// The SRV answer reader of the DNS look-up over arbitrary answer bytes,
// with the system resolver's name expansion (found as the look-up finds it).
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Nimbet/NimbetServer/CQZSDNSUtils.h"

namespace {

CQZSDNSUtils::DnExpand Expand() {
    static CQZSDNSUtils::DnExpand const expand = [] {
        void* library = dlopen("libresolv.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            return CQZSDNSUtils::DnExpand(nullptr);
        void* found = dlsym(library, "dn_expand");
        if (found == nullptr)
            found = dlsym(library, "__dn_expand");
        return reinterpret_cast<CQZSDNSUtils::DnExpand>(found);
    }();
    return expand;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    CQZSDNSUtils::DnExpand const expand = Expand();
    if (expand == nullptr)
        return 0;
    // The reader sees the bytes as the query's buffer holds them.
    std::vector<unsigned char> answer(data, data + size);
    std::vector<CQZSDNSUtils::SSrvRecord> records;
    if (CQZSDNSUtils::ReadSrvAnswer(answer.data(), answer.size(), "_vault._tcp.example.test",
                                    expand, records) == 0)
        CQZSDNSUtils::OrderRecords(records);
    return 0;
}
