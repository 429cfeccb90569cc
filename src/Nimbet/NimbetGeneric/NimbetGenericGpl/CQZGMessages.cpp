#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesClient.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesGenGpl.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesGenPrivate.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesI18N.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesSedes.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesServer.h"

namespace {

constexpr char const* kClassName = "CQZGMessages";
constexpr char const* kSourceFile = "../../../Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages";

// The reason of an unregistered prefix is cut to 127 characters.
constexpr size_t kPrefixReasonSize = 128;
constexpr size_t kReasonSize = 512;

// Each thread's answer of its last look-up that found no entry, so that a
// miss on one thread never changes a text another thread is formatting.
thread_local MuscleString t_MissText;

// The instance being filled by the thread that holds the creation lock; the
// catalogue constructors reach it through GetInstance().
CQZGMessages* s_pBuilding = nullptr;

CQZGCriticalSection* CreationLock() {
    // Created on first use (also when a static constructor elsewhere asks for
    // the registry first) and kept until the process ends.
    static CQZGCriticalSection* lock = new CQZGCriticalSection;
    return lock;
}

// Throws the registry's assertion; `pattern` is one of the reasons below and
// the codes are its arguments.
[[noreturn]] void Fail(size_t reasonSize, char const* pattern, char const* first,
                       char const* second, int line);

void Fail(size_t reasonSize, char const* pattern, char const* first, char const* second, int line) {
    char reason[kReasonSize];
    std::snprintf(reason, reasonSize, pattern, first, second);
    throw CQZGExceptionAssertion(false, MuscleString(reason), -1, -1, MuscleString(kClassName),
                                 CQZGUnixFSFileName(kSourceFile), line);
}

bool SamePrefix(char const* prefix, char const* code) {
    return std::memcmp(prefix, code, 3) == 0;
}

}  // namespace

CQZGMessages::SQZGMessageRange const CQZGMessages::s_InitialNIMBETMessageRangesArray[] = {
    {"OWB", 1000000, 1999999}, {"QZS", 2000000, 2999999}, {"HWN", 3000000, 3999999},
    {"WEJ", 4000000, 4999999}, {"GXF", 6000000, 6999999}, {"", 0, 0},
};

CQZGMessages* CQZGMessages::s_pMessagesSingleton = nullptr;
CQZGCriticalSection* CQZGMessages::s_pSingletonCriticalSection = CreationLock();

CQZGMessages::CQZGMessages() {
    for (SQZGMessageRange const* row = s_InitialNIMBETMessageRangesArray; row->first != 0; ++row)
        m_Ranges.push_back(row);
}

CQZGMessages::~CQZGMessages() {
    for (auto& entry : m_Messages)
        delete entry.second;
    for (SQZGMessageRange* range : m_OwnedRanges)
        delete range;
}

CQZGMessages* CQZGMessages::GetInstance() {
    std::atomic_ref<CQZGMessages*> published(s_pMessagesSingleton);
    if (CQZGMessages* instance = published.load(std::memory_order_acquire))
        return instance;

    CQZGCriticalSection* lock = CreationLock();
    lock->Lock();
    struct Unlock {
        CQZGCriticalSection* lock;
        ~Unlock() { lock->Release(); }
    } unlock{lock};

    if (CQZGMessages* instance = published.load(std::memory_order_relaxed))
        return instance;
    if (s_pBuilding != nullptr)
        return s_pBuilding;  // a catalogue of this thread's creation asks

    s_pBuilding = new CQZGMessages;
    try {
        // Each catalogue inserts its table in its constructor.
        { CQZGMessagesGenPrivate catalogue; }
        { CQZGMessagesGenGpl catalogue; }
        { CQZGMessagesClient catalogue; }
        { CQZGMessagesServer catalogue; }
        { CQZGMessagesI18N catalogue; }
        { CQZGMessagesSedes catalogue; }
    } catch (...) {
        // The registry keeps what was loaded; no second load is tried.
        published.store(s_pBuilding, std::memory_order_release);
        s_pBuilding = nullptr;
        throw;
    }
    CQZGMessages* instance = s_pBuilding;
    published.store(instance, std::memory_order_release);
    s_pBuilding = nullptr;
    return instance;
}

CQZGMessages::SQZGMessageRange const& CQZGMessages::GetMessageRangeEntry(char const* code) {
    if (code == nullptr)
        code = "";
    if (std::strlen(code) >= 3) {
        for (SQZGMessageRange const* range : GetInstance()->m_Ranges)
            if (SamePrefix(range->prefix, code))
                return *range;
    }
    Fail(kPrefixReasonSize, "undefined message prefix for: %s", code, nullptr, __LINE__);
}

long CQZGMessages::GetCode(MuscleString const& code) {
    char const* text = code.Cstr();
    SQZGMessageRange const& range = GetMessageRangeEntry(text);

    // Positions 4 and 5 must exist; a shorter code is refused rather than read
    // past its end.
    size_t length = code.Length();
    if (length < 5)
        Fail(kReasonSize, "Message characters %s are problematic.", text, nullptr, __LINE__);

    int32_t c4 = static_cast<signed char>(text[3]);
    int32_t c5 = static_cast<signed char>(text[4]);
    int32_t offset = (c4 * 27 + c5) * 1000 - 1820000;
    if (offset > 1000000)
        Fail(kReasonSize, "Message characters %s are problematic.", text, nullptr, __LINE__);

    // Positions 6 to 8 as a decimal number (leading blanks and a sign
    // accepted, reading stops at the first other character).
    char digits[4] = {};
    std::strncpy(digits, text + 5, 3);
    long number = static_cast<long>(range.first) + offset + std::strtol(digits, nullptr, 10);

    switch (text[length - 1]) {
        case 'E':
        case 'S':
        case 'U':
            return -number;
        case 'W':
        case 'I':
            return number;
        default:
            return -1;
    }
}

CQZGMessages::SQZGMessage const* CQZGMessages::Find(MuscleString const& code) const {
    auto it = m_Messages.find(GetCode(code));
    if (it != m_Messages.end())
        return it->second;
    t_MissText = MuscleString("Code message [");
    t_MissText += code;
    t_MissText += MuscleString("] does not exist.");
    return nullptr;
}

long CQZGMessages::GetQZError(MuscleString const& code, char*& text, char const*& product) const {
    text = nullptr;
    product = nullptr;
    SQZGMessage const* entry = Find(code);
    if (entry == nullptr) {
        text = const_cast<char*>(t_MissText.Cstr());
        return -1;
    }
    text = const_cast<char*>(entry->text.Cstr());
    product = entry->product;
    return entry->number;
}

MuscleString const& CQZGMessages::GetQZMessage(MuscleString const& code) const {
    SQZGMessage const* entry = Find(code);
    return entry != nullptr ? entry->text : t_MissText;
}

int CQZGMessages::Insert(MuscleString const& code, MuscleString const& text, char const* product) {
    long number = GetCode(code);
    char ownProduct[5] = {};
    if (product != nullptr)
        std::strncpy(ownProduct, product, 4);

    auto it = m_Messages.find(number);
    if (it != m_Messages.end()) {
        SQZGMessage const* stored = it->second;
        if (stored->code == code && stored->text == text && product == stored->product)
            return 0;
        Fail(kReasonSize, "Duplicates Codes: %s - %s", code.Cstr(), stored->code.Cstr(), __LINE__);
    }

    auto* entry = new SQZGMessage;
    entry->number = number;
    entry->code = code;
    entry->text = code;
    entry->text += ' ';
    entry->text += text;
    std::memcpy(entry->product, ownProduct, sizeof entry->product);
    m_Messages.emplace(number, entry);
    return 0;
}

int CQZGMessages::RegisterNewErrorCodesRange(char const* prefix, unsigned long first) {
    if (first == 0 || first % 1000000 != 0 || prefix == nullptr || std::strlen(prefix) > 3)
        return -1;

    char ownPrefix[4] = {};
    std::strncpy(ownPrefix, prefix, 3);
    CQZGMessages* registry = GetInstance();
    for (SQZGMessageRange const* range : registry->m_Ranges) {
        bool samePrefix = SamePrefix(range->prefix, ownPrefix);
        if (samePrefix && range->first == first)
            return 0;
        if (range->first <= first && first <= range->last)
            return -1;
        if (samePrefix)
            return -1;
    }

    auto* range = new SQZGMessageRange;
    std::memcpy(range->prefix, ownPrefix, sizeof range->prefix);
    range->first = static_cast<uint32_t>(first);
    range->last = static_cast<uint32_t>(first + 999999);
    registry->m_OwnedRanges.push_back(range);
    registry->m_Ranges.push_back(range);
    return 0;
}

long CQZGMessages::LoadErrorMessage(char* buffer, unsigned int size, char const* code,
                                    va_list args) const {
    char* text = nullptr;
    char const* product = nullptr;
    long number = GetQZError(MuscleString(code), text, product);
    buffer[0] = '\0';
    if (product != nullptr) {
        MuscleString::SmartvaSprintf(size, buffer, text, args);
    } else if (size > 1) {
        // The miss text holds the caller's code: copied, never a pattern.
        std::strncpy(buffer, text, size - 1);
        buffer[size - 2] = '\0';
    }
    buffer[size - 1] = '\0';
    return number;
}

long CQZGMessages::LoadErrorMessage(char* buffer, unsigned int size, char const* code) const {
    char* text = nullptr;
    char const* product = nullptr;
    long number = GetQZError(MuscleString(code), text, product);
    std::strncpy(buffer, text, size);
    buffer[size - 1] = '\0';
    return number;
}

void CQZGMessages::SmartSprintf(unsigned long size, char* buffer, char const* pattern,
                                va_list args) const {
    MuscleString::SmartvaSprintf(size, buffer, pattern, args);
}
