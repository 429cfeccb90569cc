/*
 * Helpers that work on positions and texts rather than whole records. The block routines walk the
 * host layout field by field or jump over it, and both must end at the same position; the tag
 * rewrite assembles its result apart and stores it last.
 */
#include "OwbglblWire/VQConverterRoutines.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

struct HostField {
    std::size_t align;
    std::size_t width;
};

// A dated user reference: the date, the user's id, name and user type.
constexpr HostField kDatedUser[] = {{8, 8}, {8, 8}, {1, 129}, {4, 4}};
// Makes 4 + 8 + 6 * 4 = 36 fields. A dated user takes 152 bytes (8 + 8 + 129, three of padding,
// 4), so the block is 152 + 32 + 912 = 1096.
constexpr std::size_t kUserTypeFields = 8;
constexpr std::size_t kLaterDatedUsers = 6;
constexpr std::size_t kNameLimit = 28;

std::size_t AlignUp(std::size_t pos, std::size_t align) {
    return (pos + align - 1) / align * align;
}

// The alignment gap in front of a field is zeroed too: no stale bytes stay
// inside the block.
void Clear(unsigned char* destination, std::size_t* pos, HostField const& field) {
    // Taken before aligning, so that the gap is cleared too.
    std::size_t const start = *pos;
    *pos = AlignUp(*pos, field.align) + field.width;
    // Without a destination only the position advances.
    if (destination != nullptr)
        std::memset(destination + start, 0, *pos - start);
}

}  // namespace

void VQ_ClearFileDetailsBlock(void* destination, std::size_t* hostPos) {
    auto* bytes = static_cast<unsigned char*>(destination);
    for (HostField const& field : kDatedUser)
        Clear(bytes, hostPos, field);
    for (std::size_t i = 0; i < kUserTypeFields; ++i)
        Clear(bytes, hostPos, HostField{4, 4});
    for (std::size_t group = 0; group < kLaterDatedUsers; ++group)
        for (HostField const& field : kDatedUser)
            Clear(bytes, hostPos, field);
}

void VQ_SkipFileDetailsBlock(std::size_t* hostPos) {
    *hostPos = AlignUp(*hostPos, 8) + VQ_FILE_DETAILS_BLOCK_SIZE;
}

int VQ_RewriteUserTagsForPeer(char const* text, char const* separator, char const* tag,
                              char* output) {
    std::string const source = text;
    std::string const pattern = std::string(separator) + tag;
    std::size_t const tagLength = std::strlen(tag);
    std::string out;
    std::size_t match = std::string::npos;
    std::size_t matchLength = 0;
    // A tag at the very start has no separator before it, so it is matched alone.
    if (tagLength > 0 && source.compare(0, tagLength, tag) == 0) {
        match = 0;
        matchLength = tagLength;
    } else if (!pattern.empty()) {
        match = source.find(pattern);
        matchLength = pattern.size();
    }
    std::size_t copy = 0;
    while (match != std::string::npos) {
        out.append(source, copy, match - copy);
        out.append(source, match, matchLength);
        std::size_t const name = match + matchLength;
        std::size_t const end =
            separator[0] != '\0' ? source.find(separator, name) : std::string::npos;
        // The last name runs to the end of the text; append stops there if fewer than 28
        // characters remain.
        if (end == std::string::npos) {
            out.append(source, name, kNameLimit);
            std::memcpy(output, out.c_str(), out.size() + 1);
            return 0;
        }
        out.append(source, name, std::min(end - name, kNameLimit));
        // Resumes at the separator itself, since it may begin the next match.
        copy = end;
        match = source.find(pattern, copy);
        matchLength = pattern.size();
    }
    out.append(source, copy, std::string::npos);
    std::memcpy(output, out.c_str(), out.size() + 1);
    return 0;
}
