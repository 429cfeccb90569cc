/*
 * Looks up each argument in the caller's rows and stores its converted value through the row's
 * destination pointer. CLParseCommandLine first deals with "-?" and the acknowledgements; Walk
 * then goes through the line once, remembering the option that still waits for a value. Other
 * arguments go to that waiting row or to the next free positional one, and values pass through
 * assignParameterValue. The iFound marks link the steps: they pick the positional row and decide
 * at the end whether a mandatory one is missing. They are not cleared here, so rows must arrive
 * with iFound 0.
 */
#include "CLP/CLParser.h"

#include "CLP/CLPStandardOptions.h"
#include "Owbglbl/Acknowledgements.h"
#include "Owbglbl/SafeString.h"

#include <strings.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
const char kMasked[] = "****";

const char* Or(const char* text, const char* fallback) {
    return text != nullptr ? text : fallback;
}

// One value of a numeric kind, read the whole text or not at all.
struct Number {
    bool ok;  // the text was read completely and fits the kind
    std::int64_t i;
    double d;
};

Number ReadInteger(const char* text) {
    // strtoll sets errno only on failure, so a stale ERANGE from earlier code would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    const bool ok = end != text && *end == '\0' && errno != ERANGE;
    return {ok, static_cast<std::int64_t>(v), 0.0};
}

Number ReadDouble(const char* text) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // An overflow shows as infinity and is refused; ERANGE is not tested, so a tiny value that
    // underflows still counts as read.
    const bool ok = end != text && *end == '\0' && !std::isinf(v) && !std::isnan(v);
    return {ok, 0, v};
}

Number Read(int kind, const char* text) {
    return kind == CLP_KIND_DOUBLE ? ReadDouble(text) : ReadInteger(text);
}

// a < b for the kind: 16-bit values compare as unsigned.
bool Below(int kind, const Number& a, const Number& b) {
    if (kind == CLP_KIND_DOUBLE)
        return a.d < b.d;
    if (kind == CLP_KIND_USHORT)
        return static_cast<std::uint16_t>(a.i) < static_cast<std::uint16_t>(b.i);
    return a.i < b.i;
}

int Fail(int code, const char* value, const CLPParameterDesc& row, const char* minimum,
         const char* maximum, char* buffer, std::size_t size) {
    CLPFormatMessage(code, value, &row, minimum, maximum, buffer, size);
    return code;
}

const char* BoundOr(const char* bound, const char* fallback) {
    return bound[0] != '\0' ? bound : fallback;
}

// An empty name matches nothing, which keeps positional rows and unused aliases out of the search.
// The limit of 50 characters keeps the comparison inside a name field that has no terminator.
bool NamesMatch(const char* name, const char* wanted) {
    return name[0] != '\0' && strncasecmp(name, wanted, CLP_NAME_SIZE) == 0;
}

// Row fields are fixed-size arrays that a caller may have filled to the
// brim: read them as bounded texts.
struct RowText {
    char name[CLP_NAME_SIZE + 1];
};

// size may be at most CLP_NAME_SIZE: the zeroed copy has one byte more, so a field filled to its
// last byte still ends in a NUL.
RowText Bounded(const char* field, std::size_t size) {
    RowText t{};
    std::memcpy(t.name, field, strnlen(field, size));
    return t;
}
}  // namespace

void CLPFormatMessage(int code, const char* value, const CLPParameterDesc* parameter,
                      const char* minimum, const char* maximum, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0)
        return;
    // Masking hangs on the row: with a null parameter the value is shown as given, so a caller
    // that knows the row of a secret must pass it.
    const bool secret = parameter != nullptr && parameter->iKind == CLP_KIND_SECRET;
    const char* shown = secret ? kMasked : Or(value, "");
    const RowText display =
        Bounded(parameter != nullptr ? parameter->szDisplayName : "", CLP_NAME_SIZE);
    const RowText option = Bounded(parameter != nullptr ? parameter->szName : "", CLP_NAME_SIZE);
    const char* lo = Or(minimum, "");
    const char* hi = Or(maximum, "");
    switch (code) {
        case CLP_UNKNOWN_OPTION:
            SafeSnprintf(buffer, size, "CLP001S: The option %s is unknown", shown);
            break;
        case CLP_VALUE_MISSING:
            SafeSnprintf(buffer, size, "CLP002S: Expecting a value for parameter \"%s\" (-%s)",
                         display.name, option.name);
            break;
        case CLP_VALUE_MISSING_END:
            SafeSnprintf(buffer, size, "CLP003S: Expecting a value for parameter \"%s\" (-%s)",
                         display.name, option.name);
            break;
        case CLP_VALUE_TOO_LONG:
            SafeSnprintf(buffer, size, "CLP004S: Value \"%s\" for parameter \"%s\" is too long",
                         shown, display.name);
            break;
        case CLP_NOT_NUMERIC:
            SafeSnprintf(buffer, size, "CLP005S: Value \"%s\" for parameter \"%s\" is not numeric",
                         shown, display.name);
            break;
        case CLP_OUT_OF_RANGE:
            SafeSnprintf(buffer, size,
                         "CLP006S: Value \"%s\" for parameter \"%s\" should be between %s and %s",
                         shown, display.name, lo, hi);
            break;
        case CLP_BAD_BOUNDS:
            SafeSnprintf(buffer, size,
                         "CLP007S: Internal Error. Min value \"%s\" or Max value \"%s\" for "
                         "parameter \"%s\" are invalid",
                         lo, hi, display.name);
            break;
        case CLP_MANDATORY_MISSING:
            if (option.name[0] != '\0')
                SafeSnprintf(buffer, size, "CLP009S: Mandatory parameter \"%s\" (-%s) is missing",
                             display.name, option.name);
            else
                SafeSnprintf(buffer, size, "CLP008S: Mandatory parameter \"%s\" is missing",
                             display.name);
            break;
        case CLP_REDUNDANT:
            SafeSnprintf(buffer, size, "CLP010S: Parameter \"%s\" is redundant", shown);
            break;
        case CLP_ACKNOWLEDGEMENTS:
            SafeSnprintf(buffer, size, "%s", "CLP012S: Showing acknowledgement");
            break;
        default:
            SafeSnprintf(buffer, size, "CLP011S: Internal Error while parsing parameter \"%s\"",
                         shown);
            break;
    }
}

// Stricter than strtoll and strtod, which would also take leading blanks, a "+" or, for doubles,
// "1e3" and "inf". With decimal set, "-.5" and "5." pass, while "-", "." and "1.2.3" do not.
bool CLPIsNumeric(const char* text, bool decimal) {
    if (text == nullptr)
        return false;
    const char* p = text;
    if (*p == '-')
        ++p;
    bool digit = false;
    bool dot = false;
    for (; *p != '\0'; ++p) {
        if (*p >= '0' && *p <= '9')
            digit = true;
        else if (*p == '.' && decimal && !dot)
            dot = true;
        else
            return false;
    }
    return digit;
}

// Checks the shape of a numeric text, then the limits of the kind, then the row's own range, and
// stores last, so a refused value leaves the destination as it was. The row is a copy, so a mark
// set here would be lost; Walk sets iFound on the real row after success.
int assignParameterValue(const char* value, char* buffer, std::size_t size,
                         CLPParameterDesc inParameterDesc) {
    const CLPParameterDesc& row = inParameterDesc;
    if (row.pBuff == nullptr) {
        std::fprintf(stderr, "Assertion failed: %s\n", "inParameterDesc.pBuff");
        std::abort();
    }
    const char* text = Or(value, "");
    const int kind = row.iKind;
    const RowText lo = Bounded(row.szMin, CLP_BOUND_SIZE);
    const RowText hi = Bounded(row.szMax, CLP_BOUND_SIZE);

    switch (kind) {
        case CLP_KIND_SWITCH:
            *static_cast<std::int32_t*>(row.pBuff) = 1;
            return CLP_OK;
        case CLP_KIND_TEXT:
        case CLP_KIND_SECRET: {
            const std::size_t length = std::strlen(text);
            // The terminator counts: with ulBuffSize 9 a text of 8 characters fits and one of 9
            // gives CLP004S.
            if (length + 1 > row.ulBuffSize)
                return Fail(CLP_VALUE_TOO_LONG, text, row, lo.name, hi.name, buffer, size);
            std::memcpy(row.pBuff, text, length + 1);
            return CLP_OK;
        }
        case CLP_KIND_USHORT:
        case CLP_KIND_INT64:
        case CLP_KIND_DOUBLE:
            break;
        default:
            return Fail(1, text, row, lo.name, hi.name, buffer, size);
    }

    if (!CLPIsNumeric(text, kind == CLP_KIND_DOUBLE))
        return Fail(CLP_NOT_NUMERIC, text, row, lo.name, hi.name, buffer, size);
    // The shape test has passed, so for the integer kinds a failed read means overflow. 70000
    // reads well into 64 bits and is stopped by the 65535 limit; a plain cast would have stored
    // 4464.
    const Number number = Read(kind, text);
    // A number the kind cannot hold is refused, never stored cut or clamped.
    if (kind == CLP_KIND_USHORT && (!number.ok || number.i < 0 || number.i > 65535))
        return Fail(CLP_OUT_OF_RANGE, text, row, BoundOr(lo.name, "1"), BoundOr(hi.name, "65535"),
                    buffer, size);
    if (kind == CLP_KIND_INT64 && !number.ok)
        return Fail(CLP_OUT_OF_RANGE, text, row, BoundOr(lo.name, "-9223372036854775808"),
                    BoundOr(hi.name, "9223372036854775807"), buffer, size);
    if (kind == CLP_KIND_DOUBLE && !number.ok)
        return Fail(CLP_OUT_OF_RANGE, text, row, BoundOr(lo.name, "-1.79769e+308"),
                    BoundOr(hi.name, "1.79769e+308"), buffer, size);

    if ((row.iFlags & CLP_FLAG_CHECK_RANGE) != 0) {
        // With the range flag set both bounds must be readable; an empty one gives CLP007S even
        // for a good value. The bounds are inclusive: with 1 and 10, 10 is stored and 11 gives
        // CLP006S.
        const Number minimum = Read(kind, lo.name);
        const Number maximum = Read(kind, hi.name);
        if (!minimum.ok || !maximum.ok)
            return Fail(CLP_BAD_BOUNDS, text, row, lo.name, hi.name, buffer, size);
        if (Below(kind, number, minimum) || Below(kind, maximum, number))
            return Fail(CLP_OUT_OF_RANGE, text, row, lo.name, hi.name, buffer, size);
    }

    if (kind == CLP_KIND_USHORT)
        *static_cast<std::uint16_t*>(row.pBuff) = static_cast<std::uint16_t>(number.i);
    else if (kind == CLP_KIND_INT64)
        *static_cast<std::int64_t*>(row.pBuff) = number.i;
    else
        *static_cast<double*>(row.pBuff) = number.d;
    return CLP_OK;
}

bool CLPMatchAlias(const CLPParameterDesc* param, const char* name) {
    for (int i = 0; i < CLP_ALIAS_COUNT && param->szAliases[i][0] != '\0'; ++i) {
        if (NamesMatch(param->szAliases[i], name))
            return true;
    }
    return false;
}

// Tries name and aliases row by row, so an alias of an earlier row wins over the name of a later
// one. One "-" is removed, hence "--user" is looked up as "-user". On failure index is left
// untouched and no message is written; Walk does that.
int CLPFindParameter(int nParams, const CLPParameterDesc* params, const char* argument,
                     int* index) {
    const char* name = argument[0] == '-' ? argument + 1 : argument;
    for (int i = 0; i < nParams; ++i) {
        // A positional row has no name to match; "-" alone is no option of it.
        if (NamesMatch(params[i].szName, name) || CLPMatchAlias(&params[i], name)) {
            *index = i;
            return CLP_OK;
        }
    }
    return CLP_UNKNOWN_OPTION;
}

// Relies on the caller to mark the row once its value is stored, since the same row is found again
// until then. With one positional row, "prog a b" stores a and reports b with CLP010S.
int CLPFindPositional(CLPParserContext* ctx, const char* argument, int* index) {
    for (int i = 0; i < ctx->nParams; ++i) {
        const CLPParameterDesc& row = ctx->pParams[i];
        if (row.szName[0] == '\0' && !row.iFound) {
            *index = i;
            return CLP_OK;
        }
    }
    CLPFormatMessage(CLP_REDUNDANT, argument, nullptr, nullptr, nullptr, ctx->szMessage,
                     sizeof ctx->szMessage);
    return CLP_REDUNDANT;
}

int CLPCheckMandatory(CLPParserContext* ctx) {
    for (int i = 0; i < ctx->nParams; ++i) {
        const CLPParameterDesc& row = ctx->pParams[i];
        if ((row.iFlags & CLP_FLAG_MANDATORY) != 0 && !row.iFound) {
            CLPFormatMessage(CLP_MANDATORY_MISSING, nullptr, &row, nullptr, nullptr, ctx->szMessage,
                             sizeof ctx->szMessage);
            return CLP_MANDATORY_MISSING;
        }
    }
    return CLP_OK;
}

int CLPCheckPendingValue(const CLPPendingState* state, CLPParserContext* ctx, int argIndex) {
    if (!state->pending || state->index < 0)
        return CLP_OK;
    const CLPParameterDesc& row = ctx->pParams[state->index];
    if ((row.iFlags & CLP_FLAG_VALUE_OPTIONAL) != 0)
        return CLP_OK;
    const int code = argIndex >= 0 ? CLP_VALUE_MISSING : CLP_VALUE_MISSING_END;
    CLPFormatMessage(code, nullptr, &row, nullptr, nullptr, ctx->szMessage, sizeof ctx->szMessage);
    return code;
}

namespace {
// Returns 1, the same as "-?", but with the CLP012S text in the context, where "-?" leaves it
// empty; a caller can tell the two apart by that.
int ShowAcknowledgements(CLPParserContext* ctx) {
    std::size_t size = 0;
    GetAcknowledgementInformation(ACK_GROUP_ALL, nullptr, &size);
    std::vector<char> text(size);
    GetAcknowledgementInformation(ACK_GROUP_ALL, text.data(), &size);
    std::fputs(text.data(), stdout);
    std::fputc('\n', stdout);
    CLPFlushStandardOutput();
    CLPFormatMessage(CLP_ACKNOWLEDGEMENTS, nullptr, nullptr, nullptr, nullptr, ctx->szMessage,
                     sizeof ctx->szMessage);
    return 1;
}

int Walk(CLPParserContext* ctx) {
    CLPPendingState state{-1, false};
    for (int i = 1; i < ctx->argc; ++i) {
        const char* arg = ctx->argv[i];
        int code = CLP_OK;
        int index = -1;
        // A leading "-" is taken as an option before a waiting value is considered, so "-size -5"
        // ends in CLP002S when size needs a value.
        if (arg[0] == '-') {
            if ((code = CLPCheckPendingValue(&state, ctx, i)) != CLP_OK)
                return code;
            if (CLPFindParameter(ctx->nParams, ctx->pParams, arg, &index) != CLP_OK) {
                CLPFormatMessage(CLP_UNKNOWN_OPTION, arg, nullptr, nullptr, nullptr, ctx->szMessage,
                                 sizeof ctx->szMessage);
                return CLP_UNKNOWN_OPTION;
            }
            CLPParameterDesc& row = ctx->pParams[index];
            if (row.iKind == CLP_KIND_SWITCH) {
                if ((code = assignParameterValue(nullptr, ctx->szMessage, sizeof ctx->szMessage,
                                                 row)) != CLP_OK)
                    return code;
                row.iFound = 1;
                state = {-1, false};
            } else {
                // The value is expected in the next argument. A row with an optional value counts
                // as found at once, because the line may end or another option may follow;
                // otherwise the mark waits for the value. A repeated option is not refused: its
                // later value overwrites the earlier one.
                state = {index, true};
                if ((row.iFlags & CLP_FLAG_VALUE_OPTIONAL) != 0)
                    row.iFound = 1;
            }
            continue;
        }
        if (state.pending) {
            index = state.index;
        } else if ((code = CLPFindPositional(ctx, arg, &index)) != CLP_OK) {
            return code;
        }
        CLPParameterDesc& row = ctx->pParams[index];
        if ((code = assignParameterValue(arg, ctx->szMessage, sizeof ctx->szMessage, row)) !=
            CLP_OK)
            return code;
        row.iFound = 1;
        state = {-1, false};
    }
    // The waiting value is checked first: a mandatory "-user" at the end of the line gives
    // CLP003S, for the missing value, and not CLP009S.
    int code = CLPCheckPendingValue(&state, ctx, -1);
    if (code == CLP_OK)
        code = CLPCheckMandatory(ctx);
    return code;
}
}  // namespace

void CLPPrintOptions(int nParams, const CLPParameterDesc* params) {
    std::fputs("Options:\n", stdout);
    for (int i = 0; i < nParams; ++i) {
        const CLPParameterDesc& row = params[i];
        std::string option = std::string("-") + row.szName;
        if (row.iKind != CLP_KIND_SWITCH)
            option += (row.iFlags & CLP_FLAG_VALUE_OPTIONAL) != 0 ? " [<value>]" : " <value>";
        std::printf("  %-26s %s%s\n", option.c_str(), row.szDisplayName,
                    (row.iFlags & CLP_FLAG_MANDATORY) != 0 ? " (mandatory)" : "");
    }
    // CLParseCommandLine answers this option itself, so its line does not come from the rows.
    std::printf("  %-26s %s\n", "-ACKS", "The acknowledgements of the code this program includes");
}

int CLParseCommandLine(CLPParserContext* ctx) {
    ctx->szMessage[0] = '\0';
    if (ctx->argc > 1) {
        // The whole line is searched before any value is stored, so "-?" asks for the usage even
        // where it stands as an option's value.
        for (int i = 1; i < ctx->argc; ++i) {
            if (std::strcmp(ctx->argv[i], "-?") == 0)
                return 1;
        }
        const char* first = ctx->argv[1];
        // The first character is skipped whatever it is, which lets "-acks" and "/ACKS" both
        // match; the length test keeps an empty argument from being read past its end.
        if (std::strlen(first) > 1 && strcasecmp(first + 1, "ACKS") == 0)
            return ShowAcknowledgements(ctx);
    }
    // Every failure, also an internal one (CLP011S), has its message in the
    // context and gives 2.
    return Walk(ctx) == CLP_OK ? 0 : 2;
}
