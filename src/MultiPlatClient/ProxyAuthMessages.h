#pragma once
// The credential texts a proxy that asks for authentication receives: the
// Basic credential header line and the base64 texts of the NTLM (version 1)
// negotiate and authenticate messages, plus a small host-name resolver. The
// handshakes that send them are in CommProxy.h (plain connections) and
// CommFraming.h (HTTP-wrapped sessions).
//
// Secrets. The proxy password travels only to the proxy: the Basic text is a
// Proxy-Authorization line alone (never an Authorization line, which an HTTP
// proxy passes on to the end server). The NTLM authenticate message carries
// no LM response (an upper-cased, 14-character DES hash that is cheap to
// reverse): its LM field repeats the NT response. Scratch buffers with
// password-derived material are wiped; nothing is logged.
//
// DES and MD4 come from OpenSSL's legacy provider, loaded into a library
// context of this file's own. In FIPS mode, or when the provider does not
// load, the NTLM authenticate message is refused (result 0 with a text).
//
// Plain functions; any thread (the library context is made once, safely).

#include <cstddef>

// Writes "Proxy-Authorization: Basic " + base64(user ":" password) + "\r\n"
// into `output`. User name and password together may have at most 188
// characters (with the colon 189). Result 1, or 0 when the texts are too long
// or the line does not fit `capacity` (output then empty).
int BuildBasicAuthorizationLines(char const* userName, char const* password, char* output,
                                 std::size_t capacity);

// The base64 text of the negotiate message of `domain` and `hostName` (both
// upper case, at most 255 characters each). Result 1, or 0 when the text does
// not fit `capacity`.
int BuildNtlmNegotiateMessage(char const* domain, char const* hostName, char* output,
                              std::size_t capacity);

// The base64 text of the authenticate message answering `challengeText` (the
// base64 challenge message of the proxy, at least 32 bytes once decoded).
// Result 1; 0 when the challenge is short or not base64, the texts are too
// long (255 characters each), the output does not fit, or DES/MD4 are not to
// be had (FIPS mode, no legacy provider): `reason` (when given, 256 bytes)
// then says why.
int BuildNtlmAuthenticateMessage(char const* userName, char const* password, char const* domain,
                                 char const* hostName, char const* challengeText, char* output,
                                 std::size_t capacity, char* reason = nullptr);

// The first IPv4 address of `hostName` in dotted form; 0, or -1 when the name
// does not resolve (or the text does not fit).
int ResolveHostToAddressText(char const* hostName, char* output, std::size_t capacity);

// The NT response (24 bytes) of `password` to an 8-byte challenge; the LM
// field of the authenticate message repeats it. 0, or -1 when DES/MD4 are not
// to be had (see above). Exposed for the published test vectors.
int ComputeNtlmResponse(char const* password, unsigned char const challenge[8],
                        unsigned char response[24]);
