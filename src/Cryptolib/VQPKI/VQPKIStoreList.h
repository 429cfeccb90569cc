#pragma once
// The certificate list of the file and memory stores: a singly linked list of
// nodes that own their own copies of certificates (new ones at the head), a
// cursor on the node last handed out, and the last failure's texts.
// A certificate is present when a stored one has the same issuer and serial
// number. Removing the node under the cursor clears the cursor, so it never
// refers to a freed certificate.
// Not thread-safe (one thread per store). Failure: VQPKICodes.h.

#include <openssl/x509.h>

struct VQPKIStoreNode {
    X509* cert;
    VQPKIStoreNode* next;
};

struct VQPKIStoreList {
    VQPKIStoreNode* head = nullptr;
    VQPKIStoreNode* cursor = nullptr;
    int count = 0;
    char message[250] = {};
    char details[250] = {};
    const char* source = "";         // the back end's source name, for the details
    const char* duplicateText = "";  // the back end's text for an existing certificate
    const char* path = nullptr;      // the file store's path, for that text
};

// Records a failure's texts and returns its code.
int VQPKIStoreFail(VQPKIStoreList& list, int code, int line, const char* text);
int VQPKIStoreAdd(VQPKIStoreList& list, X509* cert);
int VQPKIStoreRemove(VQPKIStoreList& list, X509* cert);
int VQPKIStoreFind(VQPKIStoreList& list, X509* cert, int* found);
int VQPKIStoreFirst(VQPKIStoreList& list, X509** cert);
int VQPKIStoreNext(VQPKIStoreList& list, X509** cert);
// Frees every node and certificate.
void VQPKIStoreClear(VQPKIStoreList& list);
