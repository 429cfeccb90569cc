// The provider registry: one list per algorithm class, the loaded provider
// libraries, the registration switch, preferred algorithms and the name table.
#include "Cryptolib/vqcrypto_registry.h"

#include "Cryptolib/vqcrypto_context.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSectionHold.h"
#include "VQOSLib/xlibraryunix.h"

#include <dlfcn.h>
#include <atomic>
#include <cstring>
#include <new>

namespace {

// One class list: nodes are pushed at the head under the lock and only
// freed by Clear (library stop), so a reader that has the head may walk the
// list without any lock.
template <class Record, class Shutdown>
struct ProviderList {
    struct Node {
        Node* next;
        Record record;
        Shutdown shutdown;
    };

    CQZGCriticalSection lock;
    std::atomic<Node*> head{nullptr};
    int preferred = 0;

    Node* Head(bool registrationOpen) {
        if (!registrationOpen) {
            return head.load(std::memory_order_acquire);
        }
        CQZGSectionHold hold(lock);
        return head.load(std::memory_order_acquire);
    }

    Record* Find(int alg, bool registrationOpen) {
        for (Node* node = Head(registrationOpen); node != nullptr; node = node->next) {
            if (node->record.head.alg_id == alg) {
                return &node->record;
            }
        }
        return nullptr;
    }

    // Pushes the node unless registration was closed after the caller
    // checked it: closing takes this lock, so once it is closed no node can
    // join a list that readers already walk without locks.
    template <class IsOpenFn>
    bool Push(Node* node, IsOpenFn isOpen) {
        CQZGSectionHold hold(lock);
        if (!isOpen()) {
            return false;
        }
        node->next = head.load(std::memory_order_relaxed);
        head.store(node, std::memory_order_release);
        return true;
    }

    // The provider's shutdown, with the record's user data where the class
    // has one (asymmetric and random).
    static void CallShutdown(Node* node) {
        if (node->shutdown == nullptr) {
            return;
        }
        if constexpr (requires { node->record.user_data; }) {
            node->shutdown(node->record.user_data);
        } else {
            node->shutdown();
        }
    }

    // Calls every shutdown and frees the nodes.
    void Clear() {
        CQZGSectionHold hold(lock);
        Node* node = head.exchange(nullptr);
        while (node != nullptr) {
            Node* next = node->next;
            CallShutdown(node);
            delete node;
            node = next;
        }
        preferred = 0;
    }
};

struct LibraryRecord {
    LibraryRecord* next;
    XLIBRARY handle;
};

struct Registry {
    CQZGCriticalSection librariesLock;
    LibraryRecord* libraries = nullptr;
    std::atomic<int> open{0};
    ProviderList<vqcrypto_sym_prov, vqcrypto_sym_shutdown_fn> sym;
    ProviderList<vqcrypto_asym_prov, vqcrypto_asym_shutdown_fn> asym;
    ProviderList<vqcrypto_rng_prov, vqcrypto_rng_shutdown_fn> rng;
    ProviderList<vqcrypto_hash_prov, vqcrypto_hash_shutdown_fn> hash;
    ProviderList<vqcrypto_hmac_prov, vqcrypto_hmac_shutdown_fn> hmac;
};

Registry g_registry;

bool IsOpen() {
    return g_registry.open.load(std::memory_order_acquire) != 0;
}

template <class List, class Init, class Shutdown>
VQCRYPTO_STATUS Register(List& list, Init init, Shutdown shutdown) {
    if (!IsOpen()) {
        return VQCRYPTO_ERR_REGISTRATION_CLOSED;
    }
    if (init == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    auto* node = new (std::nothrow) typename List::Node{};
    if (node == nullptr) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    node->shutdown = shutdown;
    const int rc = init(vqcrypto_get_context(), &node->record);
    if (rc != 0) {
        delete node;
        return static_cast<VQCRYPTO_STATUS>(rc);
    }
    if (!list.Push(node, IsOpen)) {
        // Closed while the provider started: undo its start.
        List::CallShutdown(node);
        delete node;
        return VQCRYPTO_ERR_REGISTRATION_CLOSED;
    }
    return VQCRYPTO_OK;
}

const vqcrypto_prov_head* FindHead(int type, int alg, VQCRYPTO_STATUS* rc) {
    const vqcrypto_prov_head* head = nullptr;
    switch (type) {
        case VQCRYPTO_CLASS_SYM:
            if (auto* r = get_sym_interface_by_alg_id(alg))
                head = &r->head;
            break;
        case VQCRYPTO_CLASS_RNG:
            if (auto* r = get_rng_interface_by_alg_id(alg))
                head = &r->head;
            break;
        case VQCRYPTO_CLASS_HASH:
            if (auto* r = get_hash_interface_by_alg_id(alg))
                head = &r->head;
            break;
        case VQCRYPTO_CLASS_ASYM:
            if (auto* r = get_asym_interface_by_alg_id(alg))
                head = &r->head;
            break;
        case VQCRYPTO_CLASS_HMAC:
            if (auto* r = get_hmac_interface_by_alg_id(alg))
                head = &r->head;
            break;
        default:
            *rc = VQCRYPTO_ERR_INVALID_ARGUMENT;
            return nullptr;
    }
    *rc = head != nullptr ? VQCRYPTO_OK : VQCRYPTO_ERR_UNKNOWN_ALG;
    return head;
}

int* PreferredCell(int type) {
    switch (type) {
        case VQCRYPTO_CLASS_SYM:
            return &g_registry.sym.preferred;
        case VQCRYPTO_CLASS_RNG:
            return &g_registry.rng.preferred;
        case VQCRYPTO_CLASS_HASH:
            return &g_registry.hash.preferred;
        case VQCRYPTO_CLASS_ASYM:
            return &g_registry.asym.preferred;
        case VQCRYPTO_CLASS_HMAC:
            return &g_registry.hmac.preferred;
        default:
            return nullptr;
    }
}

size_t TextSize(const char* text) {
    return (text != nullptr ? std::strlen(text) : 0) + 1;
}

// The length with its NUL of one text of a provider's head.
VQCRYPTO_STATUS TextLength(int type, int alg, const char* vqcrypto_prov_head::*text, int* len) {
    VQCRYPTO_STATUS rc = VQCRYPTO_OK;
    const vqcrypto_prov_head* head = FindHead(type, alg, &rc);
    if (head == nullptr) {
        return rc;
    }
    if (len != nullptr) {
        *len = static_cast<int>(TextSize(head->*text));
    }
    return VQCRYPTO_OK;
}

struct AlgName {
    const char* name;
    int type;
    int alg;
};

const AlgName kAlgNames[] = {
    {"3DES-VQ16", VQCRYPTO_CLASS_SYM, 3},      {"AES-128", VQCRYPTO_CLASS_SYM, 1},
    {"AES-256", VQCRYPTO_CLASS_SYM, 2},        {"RSA-1024", VQCRYPTO_CLASS_ASYM, 2},
    {"RSA-2048", VQCRYPTO_CLASS_ASYM, 1},      {"SHA1", VQCRYPTO_CLASS_HASH, 1},
    {"MD5", VQCRYPTO_CLASS_HASH, 2},           {"SHA2-256", VQCRYPTO_CLASS_HASH, 4},
    {"SHA2-512", VQCRYPTO_CLASS_HASH, 3},      {"PRNG-DUV", VQCRYPTO_CLASS_RNG, 1},
    {"HMAC-SHA2-512", VQCRYPTO_CLASS_HMAC, 1},
};

}  // namespace

VQCRYPTO_STATUS vqcrypto_register_sym_prov(vqcrypto_sym_init_fn init,
                                           vqcrypto_sym_shutdown_fn shutdown) {
    return Register(g_registry.sym, init, shutdown);
}
VQCRYPTO_STATUS vqcrypto_register_asym_prov(vqcrypto_asym_init_fn init,
                                            vqcrypto_asym_shutdown_fn shutdown) {
    return Register(g_registry.asym, init, shutdown);
}
VQCRYPTO_STATUS vqcrypto_register_hash_prov(vqcrypto_hash_init_fn init,
                                            vqcrypto_hash_shutdown_fn shutdown) {
    return Register(g_registry.hash, init, shutdown);
}
VQCRYPTO_STATUS vqcrypto_register_rng_prov(vqcrypto_rng_init_fn init,
                                           vqcrypto_rng_shutdown_fn shutdown) {
    return Register(g_registry.rng, init, shutdown);
}
VQCRYPTO_STATUS vqcrypto_register_hmac_prov(vqcrypto_hmac_init_fn init,
                                            vqcrypto_hmac_shutdown_fn shutdown) {
    return Register(g_registry.hmac, init, shutdown);
}

vqcrypto_sym_prov* get_sym_interface_by_alg_id(int alg) {
    return g_registry.sym.Find(alg, IsOpen());
}
vqcrypto_rng_prov* get_rng_interface_by_alg_id(int alg) {
    return g_registry.rng.Find(alg, IsOpen());
}
vqcrypto_hash_prov* get_hash_interface_by_alg_id(int alg) {
    return g_registry.hash.Find(alg, IsOpen());
}
vqcrypto_asym_prov* get_asym_interface_by_alg_id(int alg) {
    return g_registry.asym.Find(alg, IsOpen());
}
vqcrypto_hmac_prov* get_hmac_interface_by_alg_id(int alg) {
    return g_registry.hmac.Find(alg, IsOpen());
}

VQCRYPTO_STATUS vqcrypto_enable_dynamic_alg_registration(int on) {
    const int wanted = on != 0 ? 1 : 0;
    if (g_registry.open.load() == wanted) {
        return VQCRYPTO_OK;
    }
    if (wanted == 1) {
        g_registry.open.store(1);
        return VQCRYPTO_OK;
    }
    // Closing waits for every registration and locked look-up in flight.
    CQZGSectionHold libraries(g_registry.librariesLock);
    CQZGSectionHold asym(g_registry.asym.lock);
    CQZGSectionHold sym(g_registry.sym.lock);
    CQZGSectionHold rng(g_registry.rng.lock);
    CQZGSectionHold hash(g_registry.hash.lock);
    CQZGSectionHold hmac(g_registry.hmac.lock);
    g_registry.open.store(0);
    return VQCRYPTO_OK;
}

int vqcrypto_is_dynamic_alg_registration_open() {
    return IsOpen() ? 1 : 0;
}

VQCRYPTO_STATUS vqcrypto_load_library(const char* path) {
    if (!IsOpen()) {
        return VQCRYPTO_ERR_REGISTRATION_CLOSED;
    }
    auto* record = new (std::nothrow) LibraryRecord{nullptr, nullptr};
    if (record == nullptr) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    record->handle = XLoadLibrary(path, RTLD_NOW);
    if (record->handle == nullptr) {
        delete record;
        return VQCRYPTO_ERR_LIBRARY_LOAD;
    }
    struct Entry {
        const char* init;
        const char* shutdown;
        VQCRYPTO_STATUS missingShutdown;
    };
    static const Entry kEntries[] = {
        {"init_asym_provider", "shutdown_asym_provider", VQCRYPTO_ERR_LIBRARY_NO_ASYM_SHUTDOWN},
        {"init_sym_provider", "shutdown_sym_provider", VQCRYPTO_ERR_LIBRARY_NO_SYM_SHUTDOWN},
        {"init_hash_provider", "shutdown_hash_provider", VQCRYPTO_ERR_LIBRARY_NO_HASH_SHUTDOWN},
        {"init_rng_provider", "shutdown_rng_provider", VQCRYPTO_ERR_LIBRARY_NO_RNG_SHUTDOWN},
    };
    int registered = 0;
    VQCRYPTO_STATUS stop = VQCRYPTO_ERR_LIBRARY_NO_ENTRY;
    bool stopped = false;
    for (size_t i = 0; i < sizeof(kEntries) / sizeof(kEntries[0]) && !stopped; ++i) {
        void* init = XGetProcAddress(record->handle, kEntries[i].init);
        if (init == nullptr) {
            continue;
        }
        void* shutdown = XGetProcAddress(record->handle, kEntries[i].shutdown);
        if (shutdown == nullptr) {
            stop = kEntries[i].missingShutdown;
            stopped = true;
            break;
        }
        VQCRYPTO_STATUS rc = VQCRYPTO_OK;
        switch (i) {
            case 0:
                rc = vqcrypto_register_asym_prov(
                    reinterpret_cast<vqcrypto_asym_init_fn>(init),
                    reinterpret_cast<vqcrypto_asym_shutdown_fn>(shutdown));
                break;
            case 1:
                rc = vqcrypto_register_sym_prov(
                    reinterpret_cast<vqcrypto_sym_init_fn>(init),
                    reinterpret_cast<vqcrypto_sym_shutdown_fn>(shutdown));
                break;
            case 2:
                rc = vqcrypto_register_hash_prov(
                    reinterpret_cast<vqcrypto_hash_init_fn>(init),
                    reinterpret_cast<vqcrypto_hash_shutdown_fn>(shutdown));
                break;
            default:
                rc = vqcrypto_register_rng_prov(
                    reinterpret_cast<vqcrypto_rng_init_fn>(init),
                    reinterpret_cast<vqcrypto_rng_shutdown_fn>(shutdown));
                break;
        }
        if (rc != VQCRYPTO_OK) {
            stop = rc;
            stopped = true;
            break;
        }
        ++registered;
    }
    if (registered == 0) {
        XCloseLibrary(record->handle);
        delete record;
        return stop;
    }
    {
        CQZGSectionHold hold(g_registry.librariesLock);
        record->next = g_registry.libraries;
        g_registry.libraries = record;
    }
    return stopped ? stop : VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_get_alg_name_length(int type, int alg, int* len) {
    return TextLength(type, alg, &vqcrypto_prov_head::alg_name, len);
}

VQCRYPTO_STATUS vqcrypto_get_provider_string_length(int type, int alg, int* len) {
    return TextLength(type, alg, &vqcrypto_prov_head::provider_string, len);
}

VQCRYPTO_STATUS vqcrypto_get_alg_details(int type, int alg, unsigned name_size,
                                         unsigned provider_size, char* name, char* provider,
                                         vqcrypto_version* version) {
    VQCRYPTO_STATUS rc = VQCRYPTO_OK;
    const vqcrypto_prov_head* head = FindHead(type, alg, &rc);
    if (head == nullptr) {
        return rc;
    }
    const size_t nameNeeded = TextSize(head->alg_name);
    const size_t providerNeeded = TextSize(head->provider_string);
    if (name == nullptr || provider == nullptr || name_size < nameNeeded ||
        provider_size < providerNeeded) {
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(name, head->alg_name != nullptr ? head->alg_name : "", nameNeeded);
    std::memcpy(provider, head->provider_string != nullptr ? head->provider_string : "",
                providerNeeded);
    if (version != nullptr) {
        *version = head->version;
    }
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_get_algid_by_str(const char* name, int* type, int* alg) {
    if (name == nullptr) {
        return VQCRYPTO_ERR_UNKNOWN_ALG;
    }
    for (const AlgName& row : kAlgNames) {
        if (std::strcmp(row.name, name) == 0) {
            if (type != nullptr) {
                *type = row.type;
            }
            if (alg != nullptr) {
                *alg = row.alg;
            }
            return VQCRYPTO_OK;
        }
    }
    return VQCRYPTO_ERR_UNKNOWN_ALG;
}

int vqcrypto_get_prefered_alg(int type) {
    const int* cell = PreferredCell(type);
    return cell != nullptr ? *cell : 0;
}

VQCRYPTO_STATUS vqcrypto_set_prefered_alg(int type, int alg) {
    int* cell = PreferredCell(type);
    if (cell == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *cell = alg;
    return VQCRYPTO_OK;
}

void vqcrypto_registry_open() {
    g_registry.sym.preferred = g_registry.asym.preferred = g_registry.rng.preferred = 0;
    g_registry.hash.preferred = g_registry.hmac.preferred = 0;
    g_registry.open.store(1);
}

void vqcrypto_registry_close() {
    g_registry.asym.Clear();
    g_registry.sym.Clear();
    g_registry.rng.Clear();
    g_registry.hash.Clear();
    g_registry.hmac.Clear();
    // The libraries stay loaded: their code may still be referenced.
    CQZGSectionHold hold(g_registry.librariesLock);
    LibraryRecord* record = g_registry.libraries;
    g_registry.libraries = nullptr;
    while (record != nullptr) {
        LibraryRecord* next = record->next;
        delete record;
        record = next;
    }
    g_registry.open.store(0);
}
