#pragma once
// The keyword pairs of a request text as (keyword text, value) in order, for
// the request tables of the structure tests. The text is written with the
// separator 0x1F; a keyword's text comes from the keyword table by its id.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

using SQZGPairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of a request text; every pair ends with the separator 0x1F.
inline SQZGPairs SQZGPairsOfText(std::string const& text) {
    SQZGPairs pairs;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t const end = text.find('\x1F', start);
        std::string const pair = text.substr(start, end - start);
        std::size_t const equals = pair.find('=');
        char name[VQSVC_KEYWORD_NAME_SIZE] = {};
        VQSVCGetKeyWordName(pair.substr(0, equals).c_str(), name);
        pairs.emplace_back(name, pair.substr(equals + 1));
        if (end == std::string::npos) {
            ADD_FAILURE() << "the last pair lacks its separator";
            break;
        }
        start = end + 1;
    }
    return pairs;
}

inline SQZGPairs SQZGRequestPairs(QZVServiceInParms& request) {
    SQZGPairs pairs = SQZGPairsOfText(request.GetParmsBuffer(0));
    EXPECT_EQ(static_cast<int>(pairs.size()), request.GetPairsCount());
    return pairs;
}

// The pairs from `first` (a keyword text) to `last`, both included.
inline SQZGPairs SQZGPairsBetween(SQZGPairs const& pairs, std::string const& first,
                                  std::string const& last) {
    SQZGPairs part;
    bool inside = false;
    for (auto const& pair : pairs) {
        inside = inside || pair.first == first;
        if (inside) {
            part.push_back(pair);
        }
        if (inside && pair.first == last) {
            break;
        }
    }
    return part;
}

// The value of the first pair of `name`; "<absent>" when there is none.
inline std::string SQZGPairValue(SQZGPairs const& pairs, std::string const& name) {
    for (auto const& pair : pairs) {
        if (pair.first == name) {
            return pair.second;
        }
    }
    return "<absent>";
}
