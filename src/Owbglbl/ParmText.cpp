#include "Owbglbl/ParmText.h"

#include "Owbglbl/Db_remcell_process_block.h"

#include <cstring>

namespace {
bool AtSeparator(const char* p, const char* sep, std::size_t sepLen) {
    return std::strncmp(p, sep, sepLen) == 0;
}

void CopyCut(char* out, const char* from, std::size_t length, std::size_t cap) {
    const std::size_t n = length < cap ? length : cap;
    std::memcpy(out, from, n);
    out[n] = '\0';
}

char* ReadItem(const char* text, int index, std::size_t cap, char* name, char* value,
               const char* sep) {
    if (text == nullptr || sep == nullptr || name == nullptr || value == nullptr)
        return nullptr;
    const std::size_t sepLen = std::strlen(sep);
    if (sepLen == 0)
        return nullptr;

    const char* p = text;
    while (index > 0 && *p != '\0') {
        if (AtSeparator(p, sep, sepLen)) {
            --index;
            p += sepLen;
        } else {
            ++p;
        }
    }
    if (index > 0)
        return nullptr;

    const char* nameStart = p;
    while (*p != '\0' && *p != '=' && !AtSeparator(p, sep, sepLen))
        ++p;
    if (*p != '=' || p == nameStart)
        return nullptr;
    const char* valueStart = p + 1;
    const char* q = valueStart;
    while (*q != '\0' && !AtSeparator(q, sep, sepLen))
        ++q;

    CopyCut(name, nameStart, static_cast<std::size_t>(p - nameStart), cap);
    CopyCut(value, valueStart, static_cast<std::size_t>(q - valueStart), cap);
    return value;
}

const char* BlockText(const Db_remcell_process_block* block) {
    if (block == nullptr || block->Data == nullptr)
        return nullptr;
    return block->Data + DB_REMCELL_DATA_PREFIX;
}
}  // namespace

char ParmChooseSeparator(const char* text) {
    return (text != nullptr && std::strchr(text, PARM_SEPARATOR_US) != nullptr)
               ? PARM_SEPARATOR_US
               : PARM_SEPARATOR_ALT;
}

char* GetParm(const char* text, int index, char* name, char* value, const char* separator) {
    return ReadItem(text, index, PARM_TEXT_CAP, name, value, separator);
}

char* GetParmEx(const char* text, int index, std::size_t size, char* name, char* value,
                const char* separator) {
    if (size == 0)
        return nullptr;
    return ReadItem(text, index, size - 1, name, value, separator);
}

char* TsParm(const Db_remcell_process_block* block, int index, char* name, char* value) {
    const char* text = BlockText(block);
    if (text == nullptr)
        return nullptr;
    const char sep[2] = {ParmChooseSeparator(text), '\0'};
    return GetParm(text, index, name, value, sep);
}

char* TsParmEx(const Db_remcell_process_block* block, int index, std::size_t size, char* name,
               char* value) {
    const char* text = BlockText(block);
    if (text == nullptr)
        return nullptr;
    const char sep[2] = {ParmChooseSeparator(text), '\0'};
    return GetParmEx(text, index, size, name, value, sep);
}

std::size_t GetParmPos(const char* text, int index) {
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (index > 0 && *p != '\0') {
        if (*p == PARM_SEPARATOR_US)
            --index;
        ++p;
    }
    while (*p != '\0' && *p != '=' && *p != PARM_SEPARATOR_US)
        ++p;
    return static_cast<std::size_t>(p - text) + (*p == '=' ? 1 : 0);
}

const char* VQSVCGetNextKeyWordInfo(const char* text, char* name, std::size_t nameSize, char* value,
                                    std::size_t valueSize, const char* cursor) {
    if (text == nullptr)
        return VQSVC_KEYWORD_MALFORMED;
    const char sep = ParmChooseSeparator(text);
    const char* item = (cursor != nullptr) ? cursor : text;
    if (std::strchr(text, sep) == nullptr || std::strchr(text, '=') == nullptr)
        return VQSVC_KEYWORD_MALFORMED;
    const char* eq = std::strchr(item, '=');
    const char* end = std::strchr(item, sep);
    if (eq == nullptr || end == nullptr)
        return VQSVC_KEYWORD_MALFORMED;

    const std::size_t nameLength = static_cast<std::size_t>(eq - item);
    if (name != nullptr) {
        if (nameLength >= nameSize)
            return VQSVC_KEYWORD_MALFORMED;
        CopyCut(name, item, nameLength, nameLength);
    }
    if (end < eq)
        return VQSVC_KEYWORD_MALFORMED;
    const std::size_t valueLength = static_cast<std::size_t>(end - (eq + 1));
    if (value != nullptr) {
        if (valueLength >= valueSize)
            return VQSVC_KEYWORD_MALFORMED;
        CopyCut(value, eq + 1, valueLength, valueLength);
    }
    const char* next = end + 1;
    return (*next != '\0') ? next : nullptr;
}
