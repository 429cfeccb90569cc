#pragma once
// The bytes of DNS SRV answers as a resolver hands them over, for the tests
// that serve them through the stand-in resolver library of this folder
// (KEYWARD_RESOLV_ANSWER names the file it answers from).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace srv_answer {

inline constexpr char kName[] = "_vault._tcp.example.test";

struct Srv {
    std::uint16_t priority;
    std::uint16_t weight;
    std::uint16_t port;
    std::string target;  // "" is the root name
    std::string owner = kName;
    std::uint16_t type = 33;
};

inline void Put16(std::string& out, unsigned value) {
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

inline std::string Name(std::string const& dotted) {
    std::string out;
    std::size_t at = 0;
    while (at < dotted.size()) {
        std::size_t const dot = dotted.find('.', at);
        std::string const label =
            dotted.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        out.push_back(static_cast<char>(label.size()));
        out += label;
        if (dot == std::string::npos)
            break;
        at = dot + 1;
    }
    out.push_back('\0');
    return out;
}

// A dotted name of exactly `characters` characters, in labels of at most 63.
inline std::string Dotted(std::size_t characters) {
    std::string out;
    char letter = 'a';
    while (characters > 0) {
        std::size_t const label =
            characters <= 63 ? characters : std::min<std::size_t>(63, characters - 2);
        out.append(label, letter);
        letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
        characters -= label;
        if (characters > 0) {
            out.push_back('.');
            --characters;
        }
    }
    return out;
}

// An answer as a resolver hands it over: header, the question, the records.
inline std::string Answer(std::vector<Srv> const& records) {
    std::string out;
    Put16(out, 0x1234);
    Put16(out, 0x8180);
    Put16(out, 1);
    Put16(out, static_cast<unsigned>(records.size()));
    Put16(out, 0);
    Put16(out, 0);
    out += Name(kName);
    Put16(out, 33);
    Put16(out, 1);
    for (Srv const& r : records) {
        // The owner by a pointer to the question's name when it is that name.
        if (r.owner == kName) {
            out.push_back(static_cast<char>(0xC0));
            out.push_back(12);
        } else {
            out += Name(r.owner);
        }
        std::string data;
        Put16(data, r.priority);
        Put16(data, r.weight);
        Put16(data, r.port);
        data += r.target.empty() ? std::string(1, '\0') : Name(r.target);
        Put16(out, r.type);
        Put16(out, 1);
        Put16(out, 0);
        Put16(out, 300);
        Put16(out, static_cast<unsigned>(data.size()));
        out += data;
    }
    return out;
}

}  // namespace srv_answer
