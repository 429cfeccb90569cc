#include "QZRegExp/QZRegExp.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

static_assert(QZREGEXP_CASELESS == PCRE2_CASELESS);

namespace {
const char kUninitialized[] = "Uninitialized handle was accessed";
const char kInvalidParameters[] = "Invalid parameters used";
const char kNoMemory[] = "Memory allocation failed";

// Bounded formatting into the handle's fixed fields: longer texts are cut.
void Format(char* out, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void Format(char* out, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, size, format, args);
    va_end(args);
}

void CopyText(char* out, std::size_t size, const char* text) {
    Format(out, size, "%s", text);
}

// Records a failure in the handle and returns `result`.
int Record(QZRegExpHandle* h, int result, int internal, const char* message, int line) {
    if (h == nullptr)
        return result;
    h->iInternalError = internal;
    CopyText(h->szErrorMessage, sizeof h->szErrorMessage, message);
    Format(h->szErrorDetails, sizeof h->szErrorDetails,
           "%s. (Code: %d, Internal code: %d, File: %s, Line: %d)", h->szErrorMessage, result,
           internal, __FILE__, line);
    return result;
}

#define QZ_RECORD(h, result, internal, message) \
    Record((h), (result), (internal), (message), __LINE__)

void ReportText(char* error, int errorSize, const char* message) {
    if (error != nullptr && errorSize > 0)
        CopyText(error, static_cast<std::size_t>(errorSize), message);
}

struct MatchDataDeleter {
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;
using MatchContext = std::unique_ptr<pcre2_match_context, MatchContextDeleter>;

// Runs the expression over the whole subject with room for `pairs` offset
// pairs. Returns PCRE2's result, or QZREGEXP_NO_MEMORY (recorded) when the
// match data cannot be had.
int Run(QZRegExpHandle* h, const char* subject, std::uint32_t pairs, MatchData* data) {
    data->reset(pcre2_match_data_create(pairs, nullptr));
    MatchContext context(pcre2_match_context_create(nullptr));
    if (!*data || !context) {
        data->reset();  // tells the caller that nothing ran
        return QZ_RECORD(h, QZREGEXP_NO_MEMORY, 0, kNoMemory);
    }
    pcre2_set_match_limit(context.get(), QZREGEXP_MATCH_LIMIT);
    pcre2_set_depth_limit(context.get(), QZREGEXP_MATCH_LIMIT);
    return pcre2_match(h->pCompiled, reinterpret_cast<PCRE2_SPTR>(subject), PCRE2_ZERO_TERMINATED,
                       0, 0, data->get(), context.get());
}

// The character classes of the two conversions.
constexpr char kWildcardSpecials[] = "{}[]+^$|()@!.\\";
constexpr char kEscapeSpecials[] = "{}[]+^$|()@!.*?\\";

// Appends bytes to the target while they stay within size - 2; without a
// target only counts them.
class Writer {
public:
    Writer(char* target, std::size_t size) : target_(target), size_(size) {}
    bool Put(const char* text) {
        for (; *text != '\0'; ++text) {
            if (target_ != nullptr) {
                if (size_ < 2 || length_ >= size_ - 2) {
                    if (size_ > 0)
                        target_[length_ < size_ ? length_ : size_ - 1] = '\0';
                    return false;
                }
                target_[length_] = *text;
            }
            ++length_;
        }
        return true;
    }
    void Finish() {
        if (target_ != nullptr)
            target_[length_] = '\0';
    }
    std::size_t Length() const { return length_; }

private:
    char* target_;
    std::size_t size_;
    std::size_t length_ = 0;
};

// The common walk of the two conversions: each character is written as the
// callback's replacement.
template <typename Replace>
int Convert(const char* text, char* target, std::size_t* size, const char* prefix,
            const char* suffix, Replace replace, const char* tooSmall, char* error, int errorSize) {
    Writer w(target, target != nullptr ? *size : 0);
    bool ok = w.Put(prefix);
    for (const char* p = text; ok && *p != '\0'; ++p) {
        char single[3] = {};
        ok = w.Put(replace(*p, single));
    }
    ok = ok && w.Put(suffix);
    if (target == nullptr) {
        *size = w.Length() + 2;
        return QZREGEXP_OK;
    }
    if (!ok) {
        ReportText(error, errorSize, tooSmall);
        return QZREGEXP_TARGET_TOO_SMALL;
    }
    w.Finish();
    return QZREGEXP_OK;
}

const char* Escaped(char c, char* out, const char* specials) {
    if (std::strchr(specials, c) != nullptr) {
        out[0] = '\\';
        out[1] = c;
    } else {
        out[0] = c;
    }
    return out;
}
}  // namespace

int QZRegExpCompile(QZRegExpHandle* handle, const char* pattern, std::uint32_t options) {
    if (handle == nullptr)
        return QZREGEXP_BAD_ARGUMENTS;
    if (pattern == nullptr)
        return QZ_RECORD(handle, QZREGEXP_BAD_ARGUMENTS, QZREGEXP_BAD_ARGUMENTS,
                         kInvalidParameters);
    if (handle->pCompiled != nullptr) {
        pcre2_code_free(handle->pCompiled);
        handle->pCompiled = nullptr;
    }
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    handle->pCompiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                      options, &errorCode, &errorOffset, nullptr);
    if (handle->pCompiled == nullptr) {
        PCRE2_UCHAR text[QZREGEXP_ERROR_SIZE];
        if (pcre2_get_error_message(errorCode, text, sizeof text) < 0)
            CopyText(reinterpret_cast<char*>(text), sizeof text, "Compiling the expression failed");
        return QZ_RECORD(handle, QZREGEXP_PCRE_FAILURE, QZREGEXP_PCRE_FAILURE,
                         reinterpret_cast<char*>(text));
    }
    return QZREGEXP_OK;
}

int QZRegExpCreate(const char* pattern, std::uint32_t options, QZRegExpHandle** ppHandle) {
    if (pattern == nullptr || ppHandle == nullptr)
        return QZREGEXP_BAD_ARGUMENTS;
    auto* handle = static_cast<QZRegExpHandle*>(std::calloc(1, sizeof(QZRegExpHandle)));
    if (handle == nullptr)
        return QZREGEXP_NO_MEMORY;
    *ppHandle = handle;
    return QZRegExpCompile(handle, pattern, options);
}

int QZRegExpCreateFromWildcard(const char* wildcard, std::uint32_t options, int wildcardFlags,
                               QZRegExpHandle** ppHandle) {
    if (ppHandle == nullptr)
        return QZREGEXP_BAD_ARGUMENTS;
    auto* handle = static_cast<QZRegExpHandle*>(std::calloc(1, sizeof(QZRegExpHandle)));
    if (handle == nullptr)
        return QZREGEXP_NO_MEMORY;
    *ppHandle = handle;

    char error[QZREGEXP_ERROR_SIZE] = "";
    std::size_t size = 0;
    int rc = QZRegExpFromWildcard(wildcard, nullptr, &size, wildcardFlags, error, sizeof error);
    if (rc != QZREGEXP_OK)
        return QZ_RECORD(handle, rc, rc, error);
    std::unique_ptr<char[]> expression(new (std::nothrow) char[size]);
    if (!expression)
        return QZ_RECORD(handle, QZREGEXP_NO_MEMORY, QZREGEXP_NO_MEMORY, kNoMemory);
    rc =
        QZRegExpFromWildcard(wildcard, expression.get(), &size, wildcardFlags, error, sizeof error);
    if (rc != QZREGEXP_OK)
        return QZ_RECORD(handle, rc, rc, error);
    return QZRegExpCompile(handle, expression.get(), options);
}

int QZRegExpIsMatch(QZRegExpHandle* handle, const char* subject, int* matched) {
    if (matched != nullptr)
        *matched = 0;
    if (handle == nullptr || subject == nullptr || matched == nullptr)
        return QZ_RECORD(handle, QZREGEXP_BAD_ARGUMENTS, QZREGEXP_BAD_ARGUMENTS,
                         kInvalidParameters);
    std::uint32_t groups = 0;
    const int info = pcre2_pattern_info(handle->pCompiled, PCRE2_INFO_CAPTURECOUNT, &groups);
    if (info != 0)
        return QZ_RECORD(handle, QZREGEXP_PCRE_FAILURE, info, "Could not obtain regexp info");
    MatchData data;
    const int rc = Run(handle, subject, (groups > 2 ? groups : 2) + 1, &data);
    if (!data)
        return rc;
    if (rc < PCRE2_ERROR_NOMATCH)
        return QZ_RECORD(handle, QZREGEXP_PCRE_FAILURE, rc, "pcre_exec internal error");
    if (rc > 0)
        *matched = 1;
    return QZREGEXP_OK;
}

namespace {
int MatchInto(QZRegExpHandle* handle, const char* subject, std::uint32_t pairs, int* offsets,
              int* count) {
    if (handle->pCompiled == nullptr)
        return QZ_RECORD(handle, QZREGEXP_PCRE_FAILURE, PCRE2_ERROR_NULL, "pcre_exec failed");
    MatchData data;
    const int rc = Run(handle, subject, pairs, &data);
    if (!data)
        return rc;
    if (rc < PCRE2_ERROR_NOMATCH)
        return QZ_RECORD(handle, QZREGEXP_PCRE_FAILURE, rc, "pcre_exec failed");
    if (offsets != nullptr) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
        for (std::uint32_t i = 0; i < 2 * pairs; ++i)
            offsets[i] = (rc >= 0 && ov[i] != PCRE2_UNSET) ? static_cast<int>(ov[i]) : -1;
    }
    if (rc > 0)
        *count = rc;
    return QZREGEXP_OK;
}
}  // namespace

int QZRegExpMatchCount(QZRegExpHandle* handle, const char* subject, int capacity, int* count) {
    if (count != nullptr)
        *count = 0;
    if (handle == nullptr || subject == nullptr || count == nullptr || capacity <= 0)
        return QZ_RECORD(handle, QZREGEXP_BAD_ARGUMENTS, QZREGEXP_BAD_ARGUMENTS,
                         kInvalidParameters);
    return MatchInto(handle, subject, static_cast<std::uint32_t>(capacity) + 1, nullptr, count);
}

int QZRegExpMatchWithOffsets(QZRegExpHandle* handle, const char* subject, int vectorSize,
                             int* offsets, int* count) {
    if (count != nullptr)
        *count = 0;
    if (handle == nullptr || subject == nullptr || count == nullptr || offsets == nullptr ||
        vectorSize <= 5)
        return QZ_RECORD(handle, QZREGEXP_BAD_ARGUMENTS, QZREGEXP_BAD_ARGUMENTS,
                         kInvalidParameters);
    // As with the classic interface, the first two thirds of the vector hold
    // the offset pairs.
    return MatchInto(handle, subject, static_cast<std::uint32_t>(vectorSize / 3), offsets, count);
}

int QZRegExpCopySubstring(QZRegExpHandle* /*handle*/, const char* subject, int number,
                          const int* offsets, int count, char* buffer, int size) {
    if (subject == nullptr || offsets == nullptr || buffer == nullptr || size <= 0)
        return QZREGEXP_BAD_ARGUMENTS;
    if (number < 0 || number >= count)
        return PCRE2_ERROR_NOSUBSTRING;
    const int start = offsets[2 * number];
    const int end = offsets[2 * number + 1];
    int length = 0;
    if (start >= 0 || end >= 0)  // an unset group (-1, -1) copies as the empty text
    {
        const std::size_t subjectLength = std::strlen(subject);
        if (start < 0 || end < start || static_cast<std::size_t>(end) > subjectLength)
            return QZREGEXP_BAD_ARGUMENTS;
        length = end - start;
    }
    if (length >= size)
        return PCRE2_ERROR_NOMEMORY;
    if (length > 0)
        std::memcpy(buffer, subject + start, static_cast<std::size_t>(length));
    buffer[length] = '\0';
    return length;
}

int QZRegExpFree(QZRegExpHandle** ppHandle) {
    if (ppHandle == nullptr || *ppHandle == nullptr)
        return QZREGEXP_BAD_ARGUMENTS;
    pcre2_code_free((*ppHandle)->pCompiled);
    std::free(*ppHandle);
    *ppHandle = nullptr;
    return QZREGEXP_OK;
}

int QZRegExpGetErrorCode(const QZRegExpHandle* handle) {
    return handle != nullptr ? handle->iInternalError : 0;
}

const char* QZRegExpGetErrorMessage(const QZRegExpHandle* handle) {
    return handle != nullptr ? handle->szErrorMessage : kUninitialized;
}

const char* QZRegExpGetErrorDetails(const QZRegExpHandle* handle) {
    return handle != nullptr ? handle->szErrorDetails : kUninitialized;
}

int QZRegExpFromWildcard(const char* wildcard, char* target, std::size_t* size, int flags,
                         char* error, int errorSize) {
    if (wildcard == nullptr || size == nullptr || error == nullptr || errorSize <= 0) {
        ReportText(error, errorSize, kInvalidParameters);
        return QZREGEXP_BAD_ARGUMENTS;
    }
    const bool anchored = (flags & QZREGEXP_WILDCARD_UNANCHORED) == 0;
    auto replace = [](char c, char* out) -> const char* {
        if (c == '*')
            return ".*";
        if (c == '?')
            return ".";
        // The backslash is escaped too: a wildcard has no escapes of its own,
        // and "\d" or "\b" must not turn into classes or assertions.
        return Escaped(c, out, kWildcardSpecials);
    };
    return Convert(wildcard, target, size, anchored ? "^" : "", anchored ? "$" : "", replace,
                   "Target regular expression buffer is too small", error, errorSize);
}

int QZRegExpEscape(const char* text, char* target, std::size_t* size, char* error, int errorSize) {
    if (text == nullptr || size == nullptr || errorSize <= 0) {
        ReportText(error, errorSize, kInvalidParameters);
        return QZREGEXP_BAD_ARGUMENTS;
    }
    auto replace = [](char c, char* out) -> const char* {
        return Escaped(c, out, kEscapeSpecials);
    };
    return Convert(text, target, size, "", "", replace, "Target escaped string buffer is too small",
                   error, errorSize);
}

int QZRegExpUnescape(const char* text, char* target, std::size_t targetSize, char* error,
                     int errorSize) {
    if (errorSize <= 0)
        return QZREGEXP_BAD_ARGUMENTS;
    // The result is at most as long as the text, plus its NUL.
    if (text == nullptr || target == nullptr || targetSize <= std::strlen(text)) {
        ReportText(error, errorSize, kInvalidParameters);
        return QZREGEXP_BAD_ARGUMENTS;
    }
    char* out = target;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\\') {
            if (p[1] == '\0') {
                *out = '\0';
                ReportText(error, errorSize, "Input regexp string invalid");
                return QZREGEXP_BAD_ARGUMENTS;
            }
            ++p;
        }
        *out++ = *p;
    }
    *out = '\0';
    return QZREGEXP_OK;
}
