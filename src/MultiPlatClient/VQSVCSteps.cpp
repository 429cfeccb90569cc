#include "MultiPlatClient/VQSVCSteps.h"

#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

#include <cstring>

namespace {

template <class T>
T Read(void const* address) {
    T value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

std::int64_t IntegerAt(VQSVCStep const& step, void const* address) {
    switch (step.eScalar) {
        case VQSVCScalar::I8:
            return Read<std::int8_t>(address);
        case VQSVCScalar::I16:
            return Read<std::int16_t>(address);
        case VQSVCScalar::I32:
            return Read<std::int32_t>(address);
        case VQSVCScalar::I64:
            return Read<std::int64_t>(address);
        case VQSVCScalar::U8:
            return Read<std::uint8_t>(address);
        case VQSVCScalar::U16:
            return Read<std::uint16_t>(address);
        case VQSVCScalar::U32:
            return Read<std::uint32_t>(address);
        case VQSVCScalar::U64:
            return static_cast<std::int64_t>(Read<std::uint64_t>(address));
        case VQSVCScalar::None:
            break;
    }
    return 0;
}

template <class T>
T const* PointerAt(void const* address) {
    return Read<T const*>(address);
}

char const* YesNo(bool flag) {
    return flag ? "Y" : "N";
}

// One pair of the legacy text form.
void WriteLegacy(VQSVCRequest& request, VQSVCStep const& step, void const* address,
                 void const* second) {
    int const id = step.iKeyword;
    switch (step.eKind) {
        case VQSVCKind::Text:
            request.Text(id, PointerAt<char>(address));
            return;
        case VQSVCKind::Path: {
            char const* folder = PointerAt<char>(address);
            char const* file = second != nullptr ? PointerAt<char>(second) : nullptr;
            std::string path = folder != nullptr ? folder : "";
            path += '\\';
            path += file != nullptr ? file : "";
            request.Text(id, path.c_str());
            return;
        }
        case VQSVCKind::NotMinusOne: {
            std::int64_t const value = IntegerAt(step, address);
            if (value == -1)
                request.Text(id, "");
            else
                request.Number(id, value);
            return;
        }
        case VQSVCKind::I18N:
            request.Utf8(id, PointerAt<CQZGI18NString>(address));
            return;
        case VQSVCKind::Long:
            request.Number(id, IntegerAt(step, address));
            return;
        case VQSVCKind::Bool:
            request.Text(id, YesNo(IntegerAt(step, address) != 0));
            return;
        case VQSVCKind::Constant:
            request.Text(id, step.szText);
            return;
        default:
            // The builders of a legacy row use the kinds above only.
            return;
    }
}

void WriteList(VQSVCRequest& request, VQSVCStep const& step, void const* address,
               void const* second) {
    QZVServiceInParms& p = request.Parms();
    int const id = step.iKeyword;
    switch (step.eKind) {
        case VQSVCKind::Text:
            p.AddParm(id, PointerAt<char>(address));
            return;
        case VQSVCKind::Path:
            p.AddPathParm(id, PointerAt<char>(address),
                          second != nullptr ? PointerAt<char>(second) : "");
            return;
        case VQSVCKind::I18N:
            VQSVCAddI18N(p, id, PointerAt<CQZGI18NString>(address));
            return;
        case VQSVCKind::I18N6:
            p.AddI18NParm(id, PointerAt<CQZGI18NString>(address), &VERSION_6_00);
            return;
        case VQSVCKind::I18NPath:
            VQSVCAddI18NPath(p, id, PointerAt<CQZGI18NString>(address),
                             PointerAt<CQZGI18NString>(second));
            return;
        case VQSVCKind::Secret:
            p.AddI18NObjectParm(id, PointerAt<CQZGI18NDestructibleString>(address), &VERSION_7_00);
            return;
        case VQSVCKind::Long:
            p.AddLongParm(id, IntegerAt(step, address));
            return;
        case VQSVCKind::NonZero:
        case VQSVCKind::NonNegative:
        case VQSVCKind::NotMinusOne: {
            std::int64_t const value = IntegerAt(step, address);
            bool const present = step.eKind == VQSVCKind::NonZero       ? value != 0
                                 : step.eKind == VQSVCKind::NonNegative ? value >= 0
                                                                        : value != -1;
            p.AddOptionalLongParm(id, value, present);
            return;
        }
        case VQSVCKind::Bool:
            p.AddBoolParm(id, IntegerAt(step, address) != 0 ? 1 : 0);
            return;
        case VQSVCKind::Date:
            p.AddLongParm(id, VQSVCDateForVault(request.Block(), IntegerAt(step, address), true));
            return;
        case VQSVCKind::Masked:
            p.AddLongParm(
                id, static_cast<std::int64_t>(static_cast<std::uint64_t>(IntegerAt(step, address)) &
                                              step.uMask));
            return;
        case VQSVCKind::Bit:
            p.AddBoolParm(
                id,
                (static_cast<std::uint64_t>(IntegerAt(step, address)) & step.uMask) != 0 ? 1 : 0);
            return;
        case VQSVCKind::Constant:
            p.AddParm(id, step.szText);
            return;
        case VQSVCKind::Own:
        case VQSVCKind::Output:
            return;
    }
}

}  // namespace

bool VQSVCWriteSteps(VQSVCRequest& request, std::span<VQSVCStep const> steps, void const* record) {
    for (VQSVCStep const& step : steps) {
        if (step.eKind == VQSVCKind::Output)
            continue;
        if (step.pFrom != nullptr && BinVersionIsLess(request.Version(), step.pFrom) != 0)
            continue;
        if (step.eKind == VQSVCKind::Own) {
            if (!step.pfnWrite(request, step.iKeyword, record))
                return false;
            continue;
        }
        void const* address = nullptr;
        void const* second = nullptr;
        if (step.pfnMember != nullptr) {
            address = step.pfnMember(record);
            if (address == nullptr)
                return false;
        }
        if (step.pfnSecond != nullptr) {
            second = step.pfnSecond(record);
            if (second == nullptr)
                return false;
        }
        if (request.IsLegacy())
            WriteLegacy(request, step, address, second);
        else
            WriteList(request, step, address, second);
    }
    return true;
}

UITSOutput* VQSVCOutputOf(std::span<VQSVCStep const> steps, void const* record) {
    for (VQSVCStep const& step : steps)
        if (step.eKind == VQSVCKind::Output && record != nullptr)
            return Read<UITSOutput*>(step.pfnMember(record));
    return nullptr;
}
