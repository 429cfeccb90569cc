#pragma once
// Result codes of the certificate layer (functions named VQPKI...): 1 is
// success, failures are negative. No function of the layer throws.

enum : int {
    VQPKI_OK = 1,
    VQPKI_ERR_MISSING_INPUT = -1,   // a mandatory input is missing, or a name could not be made
    VQPKI_ERR_NOT_SUPPORTED = -16,  // unknown store kind, stub operations, unset operation slots
    VQPKI_ERR_BUFFER_TOO_SMALL = -19,
    VQPKI_ERR_NO_MEMORY = -20,
    VQPKI_ERR_OPENSSL = -24,  // an OpenSSL call failed or the data could not be decoded
    VQPKI_ERR_NOT_RSA = -27,  // not an RSA key, or a symmetric key could not be used
    VQPKI_ERR_DIGEST = -28,   // unsupported digest algorithm
    VQPKI_ERR_FILE = -29,     // a file could not be opened or written
    VQPKI_ERR_STORE_EMPTY = -30,
    VQPKI_ERR_STORE_EOF = -31,
    VQPKI_ERR_CERT_EXISTS = -32,
    VQPKI_ERR_CERT_NOT_FOUND = -33,
    VQPKI_ERR_ARGUMENT = -34,      // an argument is null or out of range
    VQPKI_ERR_RSA = -35,           // an RSA operation failed; for TLS, the private key is refused
    VQPKI_ERR_SUBJECT = -36,       // a subject string could not be parsed
    VQPKI_ERR_ALTNAME_TYPE = -37,  // an alternative name has an unexpected value type
    // Codes of the TLS connection functions (VQSSL.h).
    VQPKI_ERR_TLS_CONTEXT = -38,     // the TLS context cannot be created
    VQPKI_ERR_TLS_HANDSHAKE = -40,   // the TLS handshake failed
    VQPKI_ERR_TLS_TRUST_FILE = -41,  // the trusted-certificate file cannot be loaded
    VQPKI_ERR_TLS_CIPHERS = -42,     // the cipher list is refused
    VQPKI_ERR_TLS_CREDENTIAL = -43,  // unknown credential kind, or a trust store cannot be created
};
