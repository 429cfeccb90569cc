// The guard's stand-ins for dlsym and dlvsym. A function of the system
// library looked up by name and called through the pointer is a call of its
// exported name: for a name the guard stands in for, a lookup that finds the
// system library's definition hands back the guard's own entry instead
// (RTLD_NEXT lookups excepted, and the guard's own). Every other lookup is
// the system library's, made as if called by the original caller: the entry
// jumps to it with the caller's return address in place, so that RTLD_NEXT
// (and a caller's own scope) is still resolved from the caller, as another
// library that wraps a function through dlsym(RTLD_NEXT) relies on.
//
// The system library's dlsym and dlvsym are found in its dynamic symbol
// table in memory (every dlsym call in the process reaches the guard's).
// This code runs before the sanitizers' runtime may be ready (that runtime
// looks its functions up through dlsym): no checks, and no call of a library
// function it wraps.

#include <dlfcn.h>
#include <link.h>

#include <cstdint>

#include "preload/GatewellState.h"

namespace {

#define GW_EARLY __attribute__((no_sanitize("address", "undefined")))

GW_EARLY bool SameText(char const* a, char const* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

GW_EARLY uint32_t GnuHash(char const* name) {
    uint32_t hash = 5381;
    for (auto const* c = reinterpret_cast<unsigned char const*>(name); *c != '\0'; ++c)
        hash = hash * 33 + *c;
    return hash;
}

struct Search {
    uintptr_t inside;  // an address within the object searched
    char const* name;
    void* found;
};

// An address the object's dynamic section gives, wherever the loader left
// it (it relocates most objects' entries in place).
GW_EARLY uintptr_t Address(ElfW(Addr) value, ElfW(Addr) bias) {
    return value < bias ? bias + value : value;
}

// The definition of `name` in one object's dynamic symbol table (by its GNU
// hash table), into `search.found`.
GW_EARLY int SearchObject(dl_phdr_info* object, size_t, void* data) {
    auto& search = *static_cast<Search*>(data);
    ElfW(Dyn) const* dynamic = nullptr;
    bool holds = false;
    for (ElfW(Half) i = 0; i < object->dlpi_phnum; ++i) {
        ElfW(Phdr) const& segment = object->dlpi_phdr[i];
        uintptr_t const start = object->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && search.inside >= start &&
            search.inside < start + segment.p_memsz)
            holds = true;
        if (segment.p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<ElfW(Dyn) const*>(start);
    }
    if (!holds)
        return 0;
    ElfW(Sym) const* symbols = nullptr;
    char const* names = nullptr;
    uint32_t const* table = nullptr;
    for (; dynamic != nullptr && dynamic->d_tag != DT_NULL; ++dynamic) {
        uintptr_t const at = Address(dynamic->d_un.d_ptr, object->dlpi_addr);
        if (dynamic->d_tag == DT_SYMTAB)
            symbols = reinterpret_cast<ElfW(Sym) const*>(at);
        else if (dynamic->d_tag == DT_STRTAB)
            names = reinterpret_cast<char const*>(at);
        else if (dynamic->d_tag == DT_GNU_HASH)
            table = reinterpret_cast<uint32_t const*>(at);
    }
    if (symbols == nullptr || names == nullptr || table == nullptr)
        return 1;
    uint32_t const buckets = table[0], first = table[1], bloomWords = table[2];
    auto const* bucket = reinterpret_cast<uint32_t const*>(
        reinterpret_cast<ElfW(Addr) const*>(table + 4) + bloomWords);
    uint32_t const* chain = bucket + buckets;
    uint32_t const hash = GnuHash(search.name);
    uint32_t index = buckets == 0 ? 0 : bucket[hash % buckets];
    if (index < first)
        return 1;
    for (;; ++index) {
        uint32_t const link = chain[index - first];
        ElfW(Sym) const& symbol = symbols[index];
        if ((link | 1) == (hash | 1) && symbol.st_shndx != SHN_UNDEF && symbol.st_value != 0 &&
            SameText(names + symbol.st_name, search.name)) {
            search.found = reinterpret_cast<void*>(object->dlpi_addr + symbol.st_value);
            return 1;
        }
        if ((link & 1) != 0)
            return 1;
    }
}

// The definition of `name` in the object that holds `inside`; null when it
// has none.
GW_EARLY void* Definition(void const* inside, char const* name) {
    Search search{reinterpret_cast<uintptr_t>(inside), name, nullptr};
    ::dl_iterate_phdr(SearchObject, &search);
    return search.found;
}

// The object that holds `address` (its base), 0 when none does.
GW_EARLY uintptr_t ObjectOf(void const* address) {
    Dl_info info{};
    return ::dladdr(address, &info) != 0 ? reinterpret_cast<uintptr_t>(info.dli_fbase) : 0;
}

// A function of the system library's (the object searched for its dlsym).
GW_EARLY void const* LibraryFunction() {
    return reinterpret_cast<void const*>(&::dl_iterate_phdr);
}

GW_EARLY void* NoLookup(void*, char const*) {
    return nullptr;
}

GW_EARLY void* NoVersionedLookup(void*, char const*, char const*) {
    return nullptr;
}

}  // namespace

extern "C" {

// The system library's dlsym and dlvsym.
__attribute__((visibility("hidden"), used)) GW_EARLY void* GatewellLibraryDlsym() {
    static void* const found = Definition(LibraryFunction(), "dlsym");
    return found != nullptr ? found : reinterpret_cast<void*>(&NoLookup);
}

__attribute__((visibility("hidden"), used)) GW_EARLY void* GatewellLibraryDlvsym() {
    static void* const found = Definition(LibraryFunction(), "dlvsym");
    return found != nullptr ? found : reinterpret_cast<void*>(&NoVersionedLookup);
}

// The guard's own entry for a lookup of `name` (with `version`, for dlvsym)
// in `handle` by the code at `caller`; null for every lookup that is the
// system library's to answer: before the library's constructor, through
// RTLD_NEXT, from the guard itself, and from code the guard called (another
// library that wraps a function and looks up the system library's while the
// guard calls it must get the system library's, or the two would call each
// other without end).
__attribute__((visibility("hidden"), used)) GW_EARLY void* GatewellOwnEntry(void* handle,
                                                                            char const* name,
                                                                            char const* version,
                                                                            void* caller) {
    if (!gatewell::g_loaded || handle == RTLD_NEXT || name == nullptr || gatewell::InsideGuard())
        return nullptr;
    void const* const self = reinterpret_cast<void const*>(&GatewellOwnEntry);
    uintptr_t const own = ObjectOf(self);
    if (own == 0 || ObjectOf(caller) == own)
        return nullptr;
    void* const mine = Definition(self, name);
    if (mine == nullptr)
        return nullptr;
    void* const found =
        version != nullptr
            ? reinterpret_cast<void* (*)(void*, char const*, char const*)>(GatewellLibraryDlvsym())(
                  handle, name, version)
            : reinterpret_cast<void* (*)(void*, char const*)>(GatewellLibraryDlsym())(handle, name);
    if (found == nullptr || found == mine || ObjectOf(found) != ObjectOf(LibraryFunction()))
        return nullptr;
    gatewell::Log(1, "Lookup of %s answered with the guard's entry.\n", name);
    return mine;
}

}  // extern "C"

// dlsym(handle, name) and dlvsym(handle, name, version): the guard's own
// entry when GatewellOwnEntry gives one, else a jump to the system
// library's with the caller's arguments and return address as they came.
// One macro of each word size makes both (`versioned`: the third argument
// is the version).
#define GW_LOOKUP_BEGIN                           \
    ".macro GW_LOOKUP name, library, versioned\n" \
    ".text\n"                                     \
    ".globl \\name\n"                             \
    ".type \\name, @function\n"                   \
    ".p2align 4\n"                                \
    "\\name:\n"                                   \
    ".cfi_startproc\n"
#define GW_LOOKUP_END                            \
    ".cfi_endproc\n"                             \
    ".size \\name, .-\\name\n"                   \
    ".endm\n"                                    \
    "GW_LOOKUP dlsym, GatewellLibraryDlsym, 0\n" \
    "GW_LOOKUP dlvsym, GatewellLibraryDlvsym, 1\n"
#if defined(__x86_64__)
asm(GW_LOOKUP_BEGIN R"(
    pushq %rdi
    .cfi_adjust_cfa_offset 8
    pushq %rsi
    .cfi_adjust_cfa_offset 8
    pushq %rdx
    .cfi_adjust_cfa_offset 8
    .if \versioned == 0
    xorl %edx, %edx
    .endif
    movq 24(%rsp), %rcx
    call GatewellOwnEntry
    testq %rax, %rax
    jz 1f
    addq $24, %rsp
    .cfi_adjust_cfa_offset -24
    ret
1:
    .cfi_adjust_cfa_offset 24
    call \library
    popq %rdx
    .cfi_adjust_cfa_offset -8
    popq %rsi
    .cfi_adjust_cfa_offset -8
    popq %rdi
    .cfi_adjust_cfa_offset -8
    jmp *%rax
)" GW_LOOKUP_END);
#elif defined(__i386__)
asm(GW_LOOKUP_BEGIN R"(
    subl $12, %esp
    .cfi_adjust_cfa_offset 12
    pushl 12(%esp)
    .cfi_adjust_cfa_offset 4
    .if \versioned == 0
    pushl $0
    .else
    pushl 28(%esp)
    .endif
    .cfi_adjust_cfa_offset 4
    pushl 28(%esp)
    .cfi_adjust_cfa_offset 4
    pushl 28(%esp)
    .cfi_adjust_cfa_offset 4
    call GatewellOwnEntry
    addl $28, %esp
    .cfi_adjust_cfa_offset -28
    testl %eax, %eax
    jz 1f
    ret
1:
    subl $12, %esp
    .cfi_adjust_cfa_offset 12
    call \library
    addl $12, %esp
    .cfi_adjust_cfa_offset -12
    jmp *%eax
)" GW_LOOKUP_END);
#else
#error "the guard's dlsym and dlvsym are written for x86-64 and x86"
#endif
