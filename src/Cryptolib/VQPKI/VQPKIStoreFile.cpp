#include "Cryptolib/VQPKI/VQPKIStoreFile.h"

#include "Cryptolib/VQPKI/VQPKIStoreList.h"
#include "VQOSLib/xfilesunix.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr size_t kMaxPath = 263;

struct FileStore {
    char path[kMaxPath + 1] = {};
    FILE* stream = nullptr;
    bool locked = false;
    int access = 0;
    VQPKIStoreList list;
};

FileStore* Store(void* context) {
    return static_cast<FileStore*>(context);
}

const char* OpenModeFor(int access, const char* path) {
    switch (access) {
        case VQPKISTORE_READ:
            return "r";
        case VQPKISTORE_CREATE:
            return "w+";
        case VQPKISTORE_UPDATE:
            return "r+";
        case VQPKISTORE_OPEN_ALWAYS:
            return XFileExists(path) ? "r+" : "w+";
        default:
            return nullptr;
    }
}

bool OnlyBlanksLeft(const char* data, long len) {
    for (long i = 0; i < len; ++i)
        if (!std::isspace(static_cast<unsigned char>(data[i])))
            return false;
    return true;
}

const char kNotRecognized[] = "Certificates store is not in a recognized format";

}  // namespace

int VQPKISTORE_File_Open(void** context, const char* name, int access) {
    if (context == nullptr || name == nullptr || name[0] == '\0')
        return VQPKI_ERR_ARGUMENT;
    // A path the context cannot hold whole is refused rather than cut.
    if (std::strlen(name) > kMaxPath)
        return VQPKI_ERR_ARGUMENT;
    auto* store = new (std::nothrow) FileStore();
    if (store == nullptr)
        return VQPKI_ERR_NO_MEMORY;
    const char* mode = OpenModeFor(access, name);
    store->stream = mode == nullptr ? nullptr : std::fopen(name, mode);
    if (store->stream == nullptr) {
        delete store;
        return VQPKI_ERR_FILE;
    }
    if (access != VQPKISTORE_READ) {
        if (XFileStreamLock(store->stream) != 0) {
            std::fclose(store->stream);
            delete store;
            return VQPKI_ERR_FILE;
        }
        store->locked = true;
    }
    std::memcpy(store->path, name, std::strlen(name) + 1);
    store->access = access;
    store->list.source = "Cryptolib/VQPKI/VQPKIStoreFile";
    store->list.duplicateText = "Certificate already exists in store %s";
    store->list.path = store->path;
    *context = store;
    return VQPKI_OK;
}

int VQPKISTORE_File_LoadCerts(void* context) {
    FileStore* store = Store(context);
    if (store == nullptr)
        return VQPKI_ERR_ARGUMENT;
    VQPKIStoreList& list = store->list;
    std::rewind(store->stream);
    struct stat st {};
    if (::fstat(fileno(store->stream), &st) == 0 && st.st_size == 0)
        return VQPKI_OK;

    BIO* file = BIO_new(BIO_s_file());
    if (file == nullptr)
        return VQPKIStoreFail(list, VQPKI_ERR_FILE, __LINE__, "Failed to allocate new BIO handle");
    if (BIO_read_filename(file, store->path) != 1) {
        BIO_free(file);
        return VQPKIStoreFail(list, VQPKI_ERR_OPENSSL, __LINE__, "Failed to read store filename");
    }
    // The whole file is read first so that the end can be recognised: only
    // blanks after the last block (a trailing blank line, say) end the store.
    BIO* text = BIO_new(BIO_s_mem());
    char chunk[4096];
    int n;
    bool readOk = text != nullptr;
    while (readOk && (n = BIO_read(file, chunk, sizeof chunk)) > 0)
        readOk = BIO_write(text, chunk, n) == n;
    BIO_free(file);
    if (!readOk) {
        BIO_free(text);
        return VQPKIStoreFail(list, VQPKI_ERR_OPENSSL, __LINE__, "Failed to read store filename");
    }

    int result = VQPKI_OK;
    for (;;) {
        char* rest = nullptr;
        long restLen = BIO_get_mem_data(text, &rest);
        if (restLen <= 0 || OnlyBlanksLeft(rest, restLen))
            break;
        char* label = nullptr;
        char* header = nullptr;
        unsigned char* der = nullptr;
        long derLen = 0;
        if (PEM_read_bio(text, &label, &header, &der, &derLen) != 1) {
            ERR_clear_error();
            result = VQPKIStoreFail(list, VQPKI_ERR_OPENSSL, __LINE__, kNotRecognized);
            break;
        }
        X509* cert = nullptr;
        if (std::strcmp(label, PEM_STRING_X509) == 0) {
            const unsigned char* p = der;
            cert = d2i_X509(nullptr, &p, derLen);
        }
        OPENSSL_free(label);
        OPENSSL_free(header);
        OPENSSL_free(der);
        if (cert == nullptr) {
            ERR_clear_error();
            result = VQPKIStoreFail(list, VQPKI_ERR_OPENSSL, __LINE__, kNotRecognized);
            break;
        }
        result = VQPKIStoreAdd(list, cert);
        X509_free(cert);
        if (result != VQPKI_OK)
            break;
    }
    BIO_free(text);
    return result;
}

int VQPKISTORE_File_SaveCerts(void* context) {
    FileStore* store = Store(context);
    if (store == nullptr)
        return VQPKI_ERR_ARGUMENT;
    VQPKIStoreList& list = store->list;
    if (store->access == VQPKISTORE_READ)
        return VQPKIStoreFail(list, VQPKI_ERR_FILE, __LINE__,
                              "Cannot save certificates to file. Store is opened for read only");
    std::rewind(store->stream);
    if (!XSetEndOfFile(store->stream))
        return VQPKIStoreFail(list, VQPKI_ERR_FILE, __LINE__, "Failed to clear store file content");
    BIO* out = BIO_new_fp(store->stream, BIO_NOCLOSE);
    if (out == nullptr)
        return VQPKIStoreFail(list, VQPKI_ERR_FILE, __LINE__, "Failed to allocate new BIO handle");
    int result = VQPKI_OK;
    for (VQPKIStoreNode* node = list.head; node != nullptr; node = node->next) {
        if (PEM_write_bio_X509(out, node->cert) != 1) {
            result =
                VQPKIStoreFail(list, VQPKI_ERR_OPENSSL, __LINE__, "Unable to save certificate");
            break;
        }
    }
    if (BIO_flush(out) != 1 && result == VQPKI_OK)
        result =
            VQPKIStoreFail(list, VQPKI_ERR_OPENSSL, __LINE__, "Failed to write to store filename");
    BIO_free(out);
    std::fflush(store->stream);
    return result;
}

int VQPKISTORE_File_ImportCerts(VQPKISTORE* store, VQPKISTORE* source) {
    return VQPKISTORE_ImportThroughHandle(store, source);
}

int VQPKISTORE_File_Close(VQPKISTORE* handle) {
    FileStore* store = handle == nullptr ? nullptr : Store(handle->context);
    if (store == nullptr)
        return VQPKI_ERR_ARGUMENT;
    if (store->locked)
        XFileStreamUnlock(store->stream);
    int result = std::fclose(store->stream) == 0 ? VQPKI_OK : VQPKI_ERR_FILE;
    VQPKIStoreClear(store->list);
    delete store;
    handle->context = nullptr;
    return result;
}

int VQPKISTORE_File_AddCert(void* context, X509* cert) {
    return context == nullptr ? VQPKI_ERR_ARGUMENT : VQPKIStoreAdd(Store(context)->list, cert);
}
int VQPKISTORE_File_RemoveCert(void* context, X509* cert) {
    return context == nullptr ? VQPKI_ERR_ARGUMENT : VQPKIStoreRemove(Store(context)->list, cert);
}
int VQPKISTORE_File_FindCert(void* context, X509* cert, int* found) {
    return context == nullptr ? VQPKI_ERR_ARGUMENT
                              : VQPKIStoreFind(Store(context)->list, cert, found);
}
int VQPKISTORE_File_GetCertsCount(void* context) {
    return context == nullptr ? -1 : Store(context)->list.count;
}
const char* VQPKISTORE_File_GetLastErrorMessage(void* context) {
    return context == nullptr ? nullptr : Store(context)->list.message;
}
const char* VQPKISTORE_File_GetLastErrorMessageDetails(void* context) {
    return context == nullptr ? nullptr : Store(context)->list.details;
}
int VQPKISTORE_File_GetFirstCert(void* context, X509** cert) {
    return context == nullptr ? VQPKI_ERR_ARGUMENT : VQPKIStoreFirst(Store(context)->list, cert);
}
int VQPKISTORE_File_GetNextCert(void* context, X509** cert) {
    return context == nullptr ? VQPKI_ERR_ARGUMENT : VQPKIStoreNext(Store(context)->list, cert);
}

const VQPKISTORE_OPS* VQPKISTORE_FileOps() {
    static const VQPKISTORE_OPS ops = {
        VQPKISTORE_File_Open,
        VQPKISTORE_File_LoadCerts,
        VQPKISTORE_File_SaveCerts,
        VQPKISTORE_File_ImportCerts,
        VQPKISTORE_File_Close,
        VQPKISTORE_File_AddCert,
        VQPKISTORE_File_RemoveCert,
        VQPKISTORE_File_FindCert,
        VQPKISTORE_File_GetCertsCount,
        VQPKISTORE_File_GetLastErrorMessage,
        VQPKISTORE_File_GetLastErrorMessageDetails,
        VQPKISTORE_File_GetFirstCert,
        VQPKISTORE_File_GetNextCert,
    };
    return &ops;
}
