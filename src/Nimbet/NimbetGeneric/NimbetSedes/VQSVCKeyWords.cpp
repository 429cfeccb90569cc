#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

#include <strings.h>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "VQOSLib/xstringsunix.h"

// Zero-filled and constant-initialised: valid before any dynamic initialiser.
char VQSVCKeyWordsVec[VQSVC_KEYWORD_TABLE_SIZE][VQSVC_KEYWORD_NAME_SIZE] = {};
int KeyWordsLastId = -1;
char KeyWordIdStrs[VQSVC_KEYWORD_TABLE_SIZE][VQSVC_KEYWORD_ID_TEXT_SIZE] = {};

namespace {

constexpr char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive order of two texts (ASCII letters, as the keyword texts are).
constexpr int CompareNoCase(char const* a, char const* b) {
    for (;; ++a, ++b) {
        char const x = Lower(*a);
        char const y = Lower(*b);
        if (x != y) {
            return x < y ? -1 : 1;
        }
        if (x == '\0') {
            return 0;
        }
    }
}

struct STextEntry {
    char const* pszText;
    std::int32_t iId;
};

// Every keyword text with its id, sorted by text ignoring case and then by id,
// so that the first entry of a text holds its lowest id. Built at compile time.
constexpr auto BuildTextMap() {
    std::array<STextEntry, VQSVC_KEYWORD_ROW_COUNT> map{};
    for (std::size_t i = 0; i < VQSVC_KEYWORD_ROW_COUNT; ++i) {
        map[i] = {VQSVCKeyWordRows[i].pszText, VQSVCKeyWordRows[i].iId};
    }
    std::sort(map.begin(), map.end(), [](STextEntry const& a, STextEntry const& b) {
        int const order = CompareNoCase(a.pszText, b.pszText);
        return order != 0 ? order < 0 : a.iId < b.iId;
    });
    return map;
}

constexpr auto kTextMap = BuildTextMap();

constexpr bool AllIdsInLookupRange() {
    for (auto const& row : VQSVCKeyWordRows) {
        if (row.iId < 0 || row.iId > VQSVC_KEYWORD_LAST_LOOKUP_ID) {
            return false;
        }
    }
    return true;
}
static_assert(AllIdsInLookupRange(), "every keyword id must lie within the lookup range");

int FindInTextMap(char const* name) {
    auto const it = std::lower_bound(
        kTextMap.begin(), kTextMap.end(), name,
        [](STextEntry const& e, char const* text) { return CompareNoCase(e.pszText, text) < 0; });
    return it != kTextMap.end() && CompareNoCase(it->pszText, name) == 0 ? it->iId : -1;
}

// Ids a caller registered under a text of its own.
int FindInNameTable(char const* name) {
    for (int id = 0; id <= VQSVC_KEYWORD_LAST_LOOKUP_ID; ++id) {
        if (VQSVCKeyWordsVec[id][0] != '\0' && strcasecmp(VQSVCKeyWordsVec[id], name) == 0) {
            return id;
        }
    }
    return -1;
}

char* WriteId(int id, char* out) {
    if (id < 0) {
        out[0] = '\0';
        return nullptr;
    }
    Xitoa(id, out, 10);
    return out;
}

}  // namespace

void VQSVCSetKeyWordName(int id, char const* name) {
    if (id < 0 || id >= VQSVC_KEYWORD_TABLE_SIZE || name == nullptr) {
        return;
    }
    char* entry = VQSVCKeyWordsVec[id];
    std::size_t const length = strnlen(name, VQSVC_KEYWORD_NAME_SIZE - 1);
    std::memset(entry, 0, VQSVC_KEYWORD_NAME_SIZE);
    std::memcpy(entry, name, length);
    if (id > KeyWordsLastId) {
        KeyWordsLastId = id;
    }
}

void VQSVCKeyWordsInit() {
    VQSVCKeyWordsEnsureRegistered();
    for (int id = 0; id <= KeyWordsLastId && id < VQSVC_KEYWORD_TABLE_SIZE; ++id) {
        Xitoa(id, KeyWordIdStrs[id], 10);
    }
}

int VQSVCFindKeyWordId(char const* name) {
    if (name == nullptr) {
        return -1;
    }
    VQSVCKeyWordsEnsureRegistered();
    int const id = FindInTextMap(name);
    return id >= 0 ? id : FindInNameTable(name);
}

int VQSVCShiftKeyWordIdForPeer(int id, BINVERSIONINFO const* peer) {
    if (peer != nullptr && BinVersionIsLess(peer, &VERSION_5_00) &&
        id > VQSVCKEYWORD_ID_CLIENT_IP && id <= VQSVCKEYWORD_ID_FIND_FILE_MAX_FILES_NUMBER) {
        return id - 1;
    }
    return id;
}

char* VQSVCGetKeyWordID(char const* name, char* out) {
    return WriteId(VQSVCFindKeyWordId(name), out);
}

char* VQSVCGetKeyWordIDEX(char const* name, BINVERSIONINFO const* peer, char* out) {
    int const id = VQSVCFindKeyWordId(name);
    return WriteId(id < 0 ? id : VQSVCShiftKeyWordIdForPeer(id, peer), out);
}

char* VQSVCGetKeyWordName(char const* idText, char* out) {
    if (idText == nullptr || out == nullptr) {
        return nullptr;
    }
    long const id = std::strtol(idText, nullptr, 10);
    if (id < 0 || id > VQSVC_KEYWORD_LAST_LOOKUP_ID) {
        return nullptr;
    }
    VQSVCKeyWordsEnsureRegistered();
    std::memcpy(out, VQSVCKeyWordsVec[id], VQSVC_KEYWORD_NAME_SIZE);
    return out;
}

bool VQSVCIsSecretKeyWord(int id) {
    return std::any_of(std::begin(VQSVCKeyWordRows), std::end(VQSVCKeyWordRows),
                       [id](SVQSVCKeyWordRow const& row) { return row.iId == id && row.bSecret; });
}
