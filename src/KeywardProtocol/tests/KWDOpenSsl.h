#pragma once
// The openssl command line as an independent peer: `openssl enc` over bytes.

#include <string>
#include <vector>

// The output of `openssl enc <args>` over `input`; "" when it fails.
std::string KWDOpenSslEnc(std::vector<std::string> const& args, std::string const& input);
// The key the variable-key encryptor derives from one port text, worked out
// here with MGF1-SHA-1 over OpenSSL's SHA-1: 16 bytes as hex.
std::string KWDPortKeyHex(std::string const& port);
// `plain` sealed as the protocol seals it, by openssl alone: `iv` (hex),
// then AES-128-CBC of the text and its SHA-1; upper-case hex.
std::string KWDOpenSslSeal(std::string const& plain, std::string const& keyHex,
                           std::string const& ivHex);
