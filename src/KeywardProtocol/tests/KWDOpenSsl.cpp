/*
 * Drives the openssl program through the shell, passing input and output as files in a fresh
 * temporary directory. KWDOpenSslSeal builds on KWDOpenSslEnc and takes its key as hex, the form
 * KWDPortKeyHex returns.
 */
#include "KeywardProtocol/tests/KWDOpenSsl.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "KeywardProtocol/tests/KWDTestSupport.h"

std::string KWDOpenSslEnc(std::vector<std::string> const& args, std::string const& input) {
    char dir[] = "/tmp/kwd-enc-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return "";
    std::string const in = std::string(dir) + "/in";
    std::string const out = std::string(dir) + "/out";
    std::ofstream(in, std::ios::binary) << input;
    std::string command = "openssl enc";
    for (auto const& a : args)
        command += " " + a;
    command += " -in " + in + " -out " + out + " 2>/dev/null";
    int const rc = std::system(command.c_str());
    std::ifstream result(out, std::ios::binary);
    std::ostringstream bytes;
    bytes << result.rdbuf();
    // rmdir removes only an empty directory, so both files go first.
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(dir);
    return rc == 0 ? bytes.str() : "";
}

std::string KWDPortKeyHex(std::string const& port) {
    return KWDHex(KWDMgf1Sha1(port, 32).substr(0, 16));
}

std::string KWDOpenSslSeal(std::string const& plain, std::string const& keyHex,
                           std::string const& ivHex) {
    // Even an empty `plain` leaves the 20 digest bytes to encrypt, padded to 32, so an empty
    // cipher can only mean failure.
    std::string const cipher =
        KWDOpenSslEnc({"-aes-128-cbc", "-K", keyHex, "-iv", ivHex}, plain + KWDSha1(plain));
    return cipher.empty() ? "" : ivHex + KWDHex(cipher);
}
