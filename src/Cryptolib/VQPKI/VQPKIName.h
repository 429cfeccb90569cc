#pragma once
// Names and subject alternative names of the certificate layer, over
// OpenSSL's X.509 name and general-name objects.
//
// Ownership: names are freed with VQPKI_NameFree, alternative-name lists with
// VQPKI_AltNamesFree, name texts with free(); names taken from a list belong
// to the list. Nothing read from a certificate is ever used as a format.
// Thread-safe on distinct objects. Failure: result codes of VQPKICodes.h;
// messages go to the caller's buffer.

#include "Cryptolib/VQPKI/VQPKICodes.h"

#include <openssl/x509v3.h>

enum : int {
    VQPKI_ALT_OTHERNAME = 1,
    VQPKI_ALT_X400 = 2,
    VQPKI_ALT_EDIPARTY = 3,
    VQPKI_ALT_EMAIL = 4,
    VQPKI_ALT_DNS = 5,
    VQPKI_ALT_URI = 6,
    VQPKI_ALT_DIRNAME = 7,
    VQPKI_ALT_IP = 8,
    VQPKI_ALT_RID = 9,
};

int VQPKI_NameNew(X509_NAME** out);
int VQPKI_NameFree(X509_NAME** name);
int VQPKI_NameEncodeDER(X509_NAME* name, unsigned char* out, int* len);
// Entries "type=value" separated by ","; "\" makes the next character literal.
int VQPKI_NameAddEntries(const char* subject, X509_NAME* name, char* message, int size);
// One component per line in the printer, joined with "," and DN-escaped.
char* VQPKI_NameToString(X509_NAME* name, unsigned long flags);

int VQPKI_CertGetSubjectAltNames(X509* cert, int* count, GENERAL_NAMES** out);
int VQPKI_AltNameGet(GENERAL_NAMES* list, int index, GENERAL_NAME** out);
int VQPKI_AltNameGetType(GENERAL_NAMES* list, int index, GENERAL_NAME** out, int* kind);
int VQPKI_AltNameGetText(GENERAL_NAMES* list, int index, char* buffer, int size, int* kind);
int VQPKI_AltNameGetUPN(GENERAL_NAME* name, char* buffer, int size, int* isUpn);
int VQPKI_AltNamesFree(GENERAL_NAMES** list);
