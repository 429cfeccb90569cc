#pragma once
// What the install tests share (Install*_test.cpp): a file's whole text, and
// the application the installed client library builds.

#include <fstream>
#include <sstream>
#include <string>

namespace install_kit {

inline std::string ReadAll(std::string const& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An application of the client library, in C: it makes and releases a
// request (no daemon is asked), once, or with a second argument again and
// again until the file its first argument names is there; 0 when every
// request was made.
inline constexpr char kApplication[] =
    "#include <QRLN.h>\n#include <stdio.h>\n#include <unistd.h>\n"
    "int main(int argc, char** argv) {\n"
    "    do {\n"
    "        QRLN_HANDLE request = QRLN_CreateRequest(\"Password\");\n"
    "        if (request == NULL || QRLN_SetAttribute(request, \"AppDescs.AppID\", \"App1\") != 0) "
    "{\n"
    "            puts(\"no request\");\n"
    "            return 2;\n"
    "        }\n"
    "        QRLN_ReleaseHandle(&request);\n"
    "    } while (argc > 2 && access(argv[1], F_OK) != 0);\n"
    "    return 0;\n"
    "}\n";

}  // namespace install_kit
