#include "Owbglbl/VQRecordLayout.h"

#include <cstring>
#include <limits>

namespace {
using Byte = unsigned char;

struct Walk {
    VQ_DIRECTION direction;
    const Byte* source;
    Byte* destination;
    std::size_t* sourcePos;
    std::size_t* destinationPos;
    std::size_t limit;
    std::size_t length;

    bool Reading() const { return direction == VQ_DIRECTION::NetToHost; }
    std::size_t& HostPos() const { return Reading() ? *destinationPos : *sourcePos; }
    bool Takes(const VQ_STEP& step) const {
        return (step.directions & static_cast<std::uint8_t>(direction)) != 0;
    }
};

// Stores `value` as a host number of `width` bytes (2, 4 or 8; other widths
// take zero bytes).
void PutHostNumber(Byte* p, std::uint64_t value, std::size_t width) {
    std::memset(p, 0, width);
    if (width == 2) {
        auto v = static_cast<std::uint16_t>(value);
        std::memcpy(p, &v, 2);
    } else if (width == 4) {
        auto v = static_cast<std::uint32_t>(value);
        std::memcpy(p, &v, 4);
    } else if (width == 8) {
        std::memcpy(p, &value, 8);
    }
}

VQ_STATUS RunSteps(std::span<const VQ_STEP> steps, const Walk& w);

VQ_STATUS RunField(const VQ_STEP& step, const Walk& w) {
    if (step.kind == nullptr)
        return VQ_REFUSED;
    const VQ_CONVERTER convert = w.Reading() ? step.kind->ntoh : step.kind->hton;
    if (convert == nullptr)
        return VQ_REFUSED;
    const std::size_t before = *w.destinationPos;
    const VQ_STATUS status = convert(w.source, step.length, w.destination, w.sourcePos,
                                     w.destinationPos, static_cast<std::int64_t>(w.limit));
    if (status != VQ_OK)
        return status;
    if ((step.nulAt & static_cast<std::uint8_t>(w.direction)) != 0 && w.source != nullptr &&
        w.destination != nullptr && *w.destinationPos > before)
        w.destination[*w.destinationPos - 1] = 0;
    return VQ_OK;
}

VQ_STATUS RunHostArea(const VQ_STEP& step, const Walk& w) {
    std::size_t& host = w.HostPos();
    host = VQ_AlignUp(host, step.align);
    if (!w.Reading()) {
        // Writing passes over host bytes: they still lie in the source.
        if (!VQ_SourceFits(host, step.length, w.limit))
            return VQ_PAST_LIMIT;
    } else if (step.op == VQ_STEP_OP::HostOnly && w.source != nullptr && w.destination != nullptr) {
        Byte* p = w.destination + host;
        if (step.fill == 0)
            std::memset(p, 0, step.length);
        else
            PutHostNumber(p, step.fill, step.length);
    }
    host += step.length;
    return VQ_OK;
}

VQ_STATUS RunWireArea(const VQ_STEP& step, const Walk& w) {
    if (w.Reading()) {
        if (!VQ_SourceFits(*w.sourcePos, step.length, w.limit))
            return VQ_PAST_LIMIT;
        *w.sourcePos += step.length;
    } else {
        if (w.source != nullptr && w.destination != nullptr)
            std::memset(w.destination + *w.destinationPos, static_cast<int>(step.fill),
                        step.length);
        *w.destinationPos += step.length;
    }
    return VQ_OK;
}

constexpr std::size_t kMaxPos = std::numeric_limits<std::size_t>::max() / 2;

// True when `count` steps of `step` bytes from `pos` stay below kMaxPos.
bool PositionsFit(std::size_t pos, std::size_t step, std::size_t count) {
    return step == 0 || (pos <= kMaxPos && count <= (kMaxPos - pos) / step);
}

// Runs `body` Length-argument times. A dry run of one repetition measures how
// far it moves the positions, so that a count the input cannot hold fails
// before the first repetition instead of after millions of them. Without a
// source nothing is read or written, and a repetition whose host step keeps
// every alignment (a multiple of 8) moves by the same amount each time: the
// positions are then advanced at once.
VQ_STATUS RunRepeat(std::span<const VQ_STEP> body, const Walk& w) {
    const std::size_t count = w.length;
    if (count == 0)
        return VQ_OK;
    std::size_t sp = *w.sourcePos, dp = *w.destinationPos;
    const Walk dry{w.direction, nullptr, nullptr, &sp, &dp, w.limit, w.length};
    if (const VQ_STATUS status = RunSteps(body, dry); status != VQ_OK)
        return status;
    const std::size_t sourceStep = sp - *w.sourcePos;
    const std::size_t destinationStep = dp - *w.destinationPos;
    if (sourceStep > 0 && count > (w.limit - *w.sourcePos) / sourceStep)
        return VQ_PAST_LIMIT;
    if (!PositionsFit(*w.sourcePos, sourceStep, count) ||
        !PositionsFit(*w.destinationPos, destinationStep, count))
        return VQ_REFUSED;
    const std::size_t hostStep = w.Reading() ? destinationStep : sourceStep;
    if (w.source == nullptr && hostStep % 8 == 0) {
        *w.sourcePos += count * sourceStep;
        *w.destinationPos += count * destinationStep;
        return VQ_OK;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (const VQ_STATUS status = RunSteps(body, w); status != VQ_OK)
            return status;
    return VQ_OK;
}

VQ_STATUS RunSteps(std::span<const VQ_STEP> steps, const Walk& w) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const VQ_STEP& step = steps[i];
        if (step.op == VQ_STEP_OP::Repeat) {
            if (step.length > steps.size() - i - 1)
                return VQ_REFUSED;  // a layout whose repeat runs past its end
            if (w.Takes(step))
                if (const VQ_STATUS status = RunRepeat(steps.subspan(i + 1, step.length), w);
                    status != VQ_OK)
                    return status;
            i += step.length;
            continue;
        }
        if (!w.Takes(step))
            continue;
        VQ_STATUS status = VQ_OK;
        switch (step.op) {
            case VQ_STEP_OP::Field:
                status = RunField(step, w);
                break;
            case VQ_STEP_OP::HostOnly:
            case VQ_STEP_OP::HostKeep:
                status = RunHostArea(step, w);
                break;
            case VQ_STEP_OP::WireOnly:
                status = RunWireArea(step, w);
                break;
            case VQ_STEP_OP::Repeat:
                break;
        }
        if (status != VQ_OK)
            return status;
    }
    return VQ_OK;
}
}  // namespace

VQ_STATUS VQ_ConvertRecord(const VQ_LAYOUT& layout, VQ_DIRECTION direction, const void* source,
                           std::size_t length, void* destination, std::size_t* sourcePos,
                           std::size_t* destinationPos, std::int64_t limit) {
    if (sourcePos == nullptr || destinationPos == nullptr)
        return VQ_REFUSED;
    const Walk w{direction,
                 static_cast<const Byte*>(source),
                 static_cast<Byte*>(destination),
                 sourcePos,
                 destinationPos,
                 VQ_LimitOf(limit),
                 length};
    w.HostPos() = VQ_AlignUp(w.HostPos(), layout.alignStart);
    if (*sourcePos > w.limit)
        return VQ_PAST_LIMIT;
    const VQ_RECORD_CONTEXT context{direction,       w.source,        w.destination,  *sourcePos,
                                    *destinationPos, sourcePos,       destinationPos, w.limit,
                                    length,          layout.hookParam};
    if (const VQ_STATUS status = RunSteps(layout.steps, w); status != VQ_OK)
        return status;
    if (layout.hook != nullptr)
        if (const VQ_STATUS status = layout.hook(context); status != VQ_OK)
            return status;
    w.HostPos() = VQ_AlignUp(w.HostPos(), layout.alignEnd);
    if (*sourcePos > w.limit)
        return VQ_PAST_LIMIT;
    return VQ_OK;
}

VQ_STATUS VQ_RefuseConversion(const void*, std::size_t, void*, std::size_t*, std::size_t*,
                              std::int64_t) {
    return VQ_REFUSED;
}
