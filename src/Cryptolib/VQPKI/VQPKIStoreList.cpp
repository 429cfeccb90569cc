#include "Cryptolib/VQPKI/VQPKIStoreList.h"

#include "Cryptolib/VQPKI/VQPKICert.h"
#include "Cryptolib/VQPKI/VQPKICodes.h"

#include <cstdio>
#include <new>

int VQPKIStoreFail(VQPKIStoreList& list, int code, int line, const char* text) {
    std::snprintf(list.message, sizeof list.message, "%s. (Code: %d)", text, code);
    std::snprintf(list.details, sizeof list.details, "(File: %s, Line: %d)", list.source, line);
    return code;
}

int VQPKIStoreAdd(VQPKIStoreList& list, X509* cert) {
    if (cert == nullptr)
        return VQPKIStoreFail(list, VQPKI_ERR_ARGUMENT, __LINE__, "Invalid parameters");
    int found = 0;
    int result = VQPKIStoreFind(list, cert, &found);
    if (result != VQPKI_OK)
        return result;
    if (found) {
        char text[400];
        std::snprintf(text, sizeof text, list.duplicateText, list.path == nullptr ? "" : list.path);
        return VQPKIStoreFail(list, VQPKI_ERR_CERT_EXISTS, __LINE__, text);
    }
    auto* node = new (std::nothrow) VQPKIStoreNode{nullptr, list.head};
    if (node == nullptr)
        return VQPKIStoreFail(list, VQPKI_ERR_NO_MEMORY, __LINE__, "Unable to allocate memory");
    node->cert = X509_dup(cert);
    if (node->cert == nullptr) {
        delete node;
        return VQPKIStoreFail(list, VQPKI_ERR_OPENSSL, __LINE__,
                              "Unable to replicate user certificate");
    }
    list.head = node;
    ++list.count;
    return VQPKI_OK;
}

int VQPKIStoreRemove(VQPKIStoreList& list, X509* cert) {
    if (list.head == nullptr)
        return VQPKIStoreFail(list, VQPKI_ERR_STORE_EMPTY, __LINE__, "Store is empty");
    for (VQPKIStoreNode** link = &list.head; *link != nullptr; link = &(*link)->next) {
        VQPKIStoreNode* node = *link;
        if (cert != nullptr && VQPKI_CertCompare(node->cert, cert) == 0) {
            *link = node->next;
            if (list.cursor == node)
                list.cursor = nullptr;
            X509_free(node->cert);
            delete node;
            --list.count;
            return VQPKI_OK;
        }
    }
    return VQPKIStoreFail(list, VQPKI_ERR_CERT_NOT_FOUND, __LINE__,
                          "Requested certificate is not found in the store");
}

int VQPKIStoreFind(VQPKIStoreList& list, X509* cert, int* found) {
    if (found == nullptr)
        return VQPKIStoreFail(list, VQPKI_ERR_ARGUMENT, __LINE__, "Invalid parameters");
    *found = 0;
    X509* stored = nullptr;
    int result = VQPKIStoreFirst(list, &stored);
    while (result == VQPKI_OK) {
        if (VQPKI_CertCompare(stored, cert) == 0) {
            *found = 1;
            return VQPKI_OK;
        }
        result = VQPKIStoreNext(list, &stored);
    }
    return result == VQPKI_ERR_STORE_EMPTY || result == VQPKI_ERR_STORE_EOF ? VQPKI_OK : result;
}

int VQPKIStoreFirst(VQPKIStoreList& list, X509** cert) {
    if (cert == nullptr)
        return VQPKIStoreFail(list, VQPKI_ERR_ARGUMENT, __LINE__, "Invalid parameters");
    if (list.head == nullptr)
        return VQPKIStoreFail(list, VQPKI_ERR_STORE_EMPTY, __LINE__, "Store is empty");
    list.cursor = list.head;
    *cert = list.cursor->cert;
    return VQPKI_OK;
}

int VQPKIStoreNext(VQPKIStoreList& list, X509** cert) {
    if (cert == nullptr)
        return VQPKIStoreFail(list, VQPKI_ERR_ARGUMENT, __LINE__, "Invalid parameters");
    if (list.cursor == nullptr)
        return VQPKIStoreFail(list, VQPKI_ERR_STORE_EMPTY, __LINE__, "Store is empty");
    list.cursor = list.cursor->next;
    if (list.cursor == nullptr)
        return VQPKIStoreFail(list, VQPKI_ERR_STORE_EOF, __LINE__, "Reached store EOF");
    *cert = list.cursor->cert;
    return VQPKI_OK;
}

void VQPKIStoreClear(VQPKIStoreList& list) {
    while (list.head != nullptr) {
        VQPKIStoreNode* node = list.head;
        list.head = node->next;
        X509_free(node->cert);
        delete node;
    }
    list.cursor = nullptr;
    list.count = 0;
}
