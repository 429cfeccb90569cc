// A raw client of the daemon's socket for end-to-end tests, independent of
// this system's client and protocol code: message texts written here by
// hand, their elements sealed with the constant key by the cryptography
// library itself (as a client of protocol version 501 to 720 sends them),
// and the answer read to the end of the stream. The cryptography library
// must be started (SystemCryptoLibrary).

#pragma once

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Cryptolib/vqcrypto_constkey.h"
#include "QZProviderEngine/tests/EngineTestSocket.h"

namespace keyward_raw {

// `plain` sealed with the constant key, as hex; "" on failure.
inline std::string Seal(std::string const& plain) {
    std::vector<char> out(3 * plain.size() + 108);
    unsigned length = 0;
    char reason[256] = {};
    if (ConstEncryptEx(plain.data(), static_cast<int>(plain.size()),
                       static_cast<unsigned>(out.size()), 1, nullptr, 0, out.data(), &length,
                       sizeof reason, reason) != 0)
        return "";
    // The length the library reports counts the text's NUL.
    return std::string(out.data(), ::strnlen(out.data(), length));
}

// The text that `hex` seals: with the constant key, or (`clientPort` not
// -1) with the key of the current protocol version, made from the client's
// port in decimal; "" on failure.
inline std::string Unseal(std::string const& hex, int clientPort = -1) {
    std::vector<char> out(hex.size() + 1);
    unsigned length = 0;
    char reason[256] = {};
    char material[1][VQCRYPTO_KEY_TEXT_SLOT] = {};
    std::snprintf(material[0], sizeof material[0], "%d", clientPort);
    bool const ported = clientPort != -1;
    if (ConstDecryptEx(hex.c_str(), static_cast<unsigned>(hex.size()),
                       static_cast<unsigned>(out.size()), 1, ported ? material : nullptr,
                       ported ? 1 : 0, out.data(), &length, sizeof reason, reason) != 0)
        return "";
    return std::string(out.data(), length);
}

// One message of `elements` (the texts of <Element> nodes) and its NUL.
inline std::string Message(std::string const& elements, int version = 720, int info = 3) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><Message><Header>"
           "<ProtocolVersion>" +
           std::to_string(version) + "</ProtocolVersion><ProtocolInfo>" + std::to_string(info) +
           "</ProtocolInfo></Header><Elements>" + Seal("<Elements>" + elements + "</Elements>") +
           "</Elements></Message>" + std::string(1, '\0');
}

// A password request element of App1 (SDK type 2) for `query`.
inline std::string PasswordRequest(std::string const& query) {
    return "<Element><ElementType>PasswordRequest</ElementType><RequestBase><AppDescs><AppID>"
           "App1</AppID></AppDescs><SdkType>2</SdkType><PasswordRequest><Query>" +
           query + "</Query></PasswordRequest></RequestBase></Element>";
}

using Received = EngineTestReceived;

// Sends `request` (nothing when empty) and reads until the end.
inline Received Exchange(int port, std::string const& request, int seconds = 30) {
    return EngineTestExchange(port, request, seconds);
}

inline int Connect(int port) {
    return EngineTestConnect(port);
}

// The unsealed elements of an answer that ends with its one NUL; "" when
// it is not such an answer. `current`: an answer of the current protocol
// version (sealed with the key of the client's port), as the daemon answers
// a message it could not read.
inline std::string AnswerElements(Received const& answer, bool current = false) {
    std::string const& bytes = answer.bytes;
    if (bytes.empty() || bytes.find('\0') != bytes.size() - 1)
        return "";
    std::smatch sealed;
    if (!std::regex_search(bytes, sealed, std::regex("<Elements>([0-9A-Fa-f]+)</Elements>")))
        return "";
    return Unseal(sealed[1].str(), current ? answer.localPort : -1);
}

// The text with the XML escapes of "<", ">" and "&" undone.
inline std::string Unescaped(std::string text) {
    for (auto const& [escape, plain] :
         {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (size_t at; (at = text.find(escape)) != std::string::npos;)
            text.replace(at, escape.size(), plain);
    return text;
}

// The ErrorMsg in an answer's elements; "" when there is none.
inline std::string ErrorMessage(std::string const& elements) {
    std::smatch message;
    return std::regex_search(elements, message, std::regex("<ErrorMsg>([^<]*)</ErrorMsg>"))
               ? message[1].str()
               : "";
}

}  // namespace keyward_raw
