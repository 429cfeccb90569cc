#include "MultiPlatClient/VQSVCLocations.h"

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;
constexpr std::uint32_t kLegacy = VQSVC_ROW_LEGACY;

constexpr char kNoStation[] = "The station's details are missing.";

enum : std::size_t {
    kAreasList,
    kAreaAdd,
    kAreaUpdate,
    kAreaDelete,
    kAreaRename,
    kAreaMove,
    kAddressesList,
    kAddressAdd,
    kAddressDelete,
    kStationsList,
    kStationAdd,
    kStationUpdate,
    kStationActivate,
    kStationDeactivate,
    kStationDelete,
    kDepartmentsList,
    kLocationAdd,
    kLocationUpdate,
    kLocationDelete,
    kLocationRename,
    kKnownAgentsList,
    kFWNetworkAreaUpdate,
};

template <class TInput, int (*TCall)(VQSVCInfoSTC*, TInput*)>
constexpr ServiceFunction Replay() {
    return &VQSVCReplay<TInput, TCall>;
}

using H = VQSVCHandover;

const VQSVCRow kLocationServices[] = {
    {"AreasList", 59, Replay<VqsvcAreasListInfoNG, &VQSVCAreasList>(), H::List,
     &VQSVCCountByType<21>, kLegacy},
    {"AddArea", 56, Replay<VqsvcAreaAddUpdateInfoNG, &VQSVCAreaAddUpdate>(), H::None, nullptr,
     kLegacy},
    {"UpdArea", 57, Replay<VqsvcAreaAddUpdateInfoNG, &VQSVCAreaAddUpdate>(), H::None, nullptr,
     kLegacy},
    {"DelArea", 58, Replay<VqsvcAreaDeleteInfoNG, &VQSVCAreaDelete>(), H::None, nullptr, kLegacy},
    {"RenameAreaServ", 105, Replay<VqsvcAreaRenameMoveInfoNG, &VQSVCAreaRenameMove>(), H::None,
     nullptr, kLegacy},
    {"MoveAreaServ", 106, Replay<VqsvcAreaRenameMoveInfoNG, &VQSVCAreaRenameMove>(), H::None,
     nullptr, kLegacy},
    {"AddressesList", 55, Replay<VqsvcAreaAddressesListInfoNG, &VQSVCAreaAddressesList>(), H::List,
     &VQSVCCountByType<20>, kLegacy},
    {"AddAddress", 52, Replay<VqsvcAreaAddressAddInfoNG, &VQSVCAreaAddressAdd>(), H::None, nullptr,
     kLegacy},
    {"DelAddress", 54, Replay<VqsvcAreaAddressDeleteInfoNG, &VQSVCAreaAddressDelete>(), H::None,
     nullptr, kLegacy},
    {"StationsList", 41, Replay<VqsvcStationsListInfoNG, &VQSVCStationsList>(), H::List,
     &VQSVCCountByType<19>, kLegacy},
    {"AddStation", 36, Replay<VqsvcStationAddUpdateInfoNG, &VQSVCStationAddUpdate>(), H::None,
     nullptr, kLegacy},
    {"UpdStation", 37, Replay<VqsvcStationAddUpdateInfoNG, &VQSVCStationAddUpdate>(), H::None,
     nullptr, kLegacy},
    {"ActStation", 39, Replay<VqsvcStationActDeActInfoNG, &VQSVCStationActDeAct>(), H::None,
     nullptr, kLegacy},
    {"DeActStation", 40, Replay<VqsvcStationActDeActInfoNG, &VQSVCStationActDeAct>(), H::None,
     nullptr, kLegacy},
    {"DelStation", 38, Replay<VqsvcStationDeleteInfoNG, &VQSVCStationDelete>(), H::None, nullptr,
     kLegacy},
    {"DepList", 47, Replay<VqsvcDepartmentsListInfoNG, &VQSVCDepartmentsList>(), H::List,
     &VQSVCCountByType<34>, kCode},
    {"AddLocationServ", 47, Replay<VqsvcLocationAddUpdateInfoNG, &VQSVCLocationAddUpdate>(),
     H::OptionalList, &VQSVCCountByType<34>, kCode},
    {"UpdLocationServ", 47, Replay<VqsvcLocationAddUpdateInfoNG, &VQSVCLocationAddUpdate>(),
     H::OptionalList, &VQSVCCountByType<34>, kCode},
    {"DelLocationServ", 47, Replay<VqsvcLocationDeleteInfoNG, &VQSVCLocationDelete>(), H::None,
     nullptr, kCode},
    {"RenameLocationServ", 193, Replay<VqsvcLocationRenameInfoNG, &VQSVCLocationRename>(),
     H::OptionalList, &VQSVCCountByType<34>, kCode},
    {"KnownAgentsListServ", 182, Replay<VqsvcKnownAgentsListInfoNG, &VQSVCKnownAgentsList>(),
     H::List, &VQSVCCountByType<3>, kLegacy},
    {"FWNetworkAreaUpdateServ", 204, &VQSVCReplay<void, &VQSVCFWNetworkAreaUpdate>, H::None,
     nullptr, kLegacy},
};

int RunLegacy(VQSVCInfoSTC* info, std::size_t row, VQSVCBuild const& build,
              UITSOutput* list = nullptr) {
    return VQSVCCall(info, kLocationServices[row], build, {.pList = list});
}

}  // namespace

int VQSVCAreasList(VQSVCInfoSTC* info, VqsvcAreasListInfoNG* input) {
    return RunLegacy(
        info, kAreasList, [](VQSVCRequest&) { return true; }, input->pOutput);
}

int VQSVCAreaAddUpdate(VQSVCInfoSTC* info, VqsvcAreaAddUpdateInfoNG* input) {
    return RunLegacy(info, input->lAction == 3009 ? kAreaAdd : kAreaUpdate,
                     [input](VQSVCRequest& r) {
                         r.Text(VQSVCKEYWORD_ID_AREADESCRIPTION, input->pszAreaDescription);
                         r.Number(VQSVCKEYWORD_ID_SECLEVEL, input->sSecurityLevel);
                         r.Number(VQSVCKEYWORD_ID_AREAOPTIONS, input->lAreaOptions);
                         return true;
                     });
}

int VQSVCAreaDelete(VQSVCInfoSTC* info, VqsvcAreaDeleteInfoNG* input) {
    return RunLegacy(info, kAreaDelete, [input](VQSVCRequest& r) {
        r.Text(VQSVCKEYWORD_ID_AREADESCRIPTION, input->pszAreaDescription);
        return true;
    });
}

int VQSVCAreaRenameMove(VQSVCInfoSTC* info, VqsvcAreaRenameMoveInfoNG* input) {
    return RunLegacy(info, input->iAction == 3010 ? kAreaRename : kAreaMove,
                     [input](VQSVCRequest& r) {
                         r.Text(VQSVCKEYWORD_ID_SOURCE, input->pszSource);
                         r.Text(VQSVCKEYWORD_ID_DESTINATION, input->pszDestination);
                         return true;
                     });
}

int VQSVCAreaAddressesList(VQSVCInfoSTC* info, VqsvcAreaAddressesListInfoNG* input) {
    return RunLegacy(
        info, kAddressesList,
        [input](VQSVCRequest& r) {
            r.Text(VQSVCKEYWORD_ID_AREADESCRIPTION, input->pszAreaDescription);
            return true;
        },
        input->pOutput);
}

int VQSVCAreaAddressAdd(VQSVCInfoSTC* info, VqsvcAreaAddressAddInfoNG* input) {
    return RunLegacy(info, kAddressAdd, [input](VQSVCRequest& r) {
        r.Text(VQSVCKEYWORD_ID_AREADESCRIPTION, input->pszAreaDescription);
        r.Text(VQSVCKEYWORD_ID_FROMADDRESS, input->pszFirstAddress);
        r.Number(VQSVCKEYWORD_ID_MASKSIZE, input->lMaskSize);
        r.Text(VQSVCKEYWORD_ID_TOADDRESS, input->pszLastAddress);
        return true;
    });
}

int VQSVCAreaAddressDelete(VQSVCInfoSTC* info, VqsvcAreaAddressDeleteInfoNG* input) {
    return RunLegacy(info, kAddressDelete, [input](VQSVCRequest& r) {
        r.Text(VQSVCKEYWORD_ID_AREADESCRIPTION, input->pszAreaDescription);
        r.Text(VQSVCKEYWORD_ID_ADDRESS, input->pszAddress);
        return true;
    });
}

int VQSVCStationsList(VQSVCInfoSTC* info, VqsvcStationsListInfoNG* input) {
    return RunLegacy(
        info, kStationsList,
        [input](VQSVCRequest& r) {
            r.Utf8(VQSVCKEYWORD_ID_TRUSTERNAME, input->pUserName);
            return true;
        },
        input->pOutput);
}

int VQSVCStationAddUpdate(VQSVCInfoSTC* info, VqsvcStationAddUpdateInfoNG* input) {
    return RunLegacy(info, input->lAction == 3006 ? kStationAdd : kStationUpdate,
                     [input](VQSVCRequest& r) {
                         VqsvcStationDetails const* station = input->pStation;
                         if (station == nullptr) {
                             SetCommErrorText(r.Block(), "%s", kNoStation);
                             return false;
                         }
                         std::string const description(
                             station->szDescription,
                             strnlen(station->szDescription, sizeof station->szDescription));
                         r.Utf8(VQSVCKEYWORD_ID_TRUSTERNAME, input->pUserName);
                         r.Text(VQSVCKEYWORD_ID_AREADESCRIPTION, description.c_str());
                         r.Number(VQSVCKEYWORD_ID_MAXVIOL, station->lMaxViolations);
                         r.Number(VQSVCKEYWORD_ID_FROMHOUR, station->FromHour);
                         r.Number(VQSVCKEYWORD_ID_TOHOUR, station->ToHour);
                         r.Number(VQSVCKEYWORD_ID_AUTHTYPE, station->AuthType);
                         r.Number(VQSVCKEYWORD_ID_EXPDT, station->Expdt);
                         return true;
                     });
}

int VQSVCStationActDeAct(VQSVCInfoSTC* info, VqsvcStationActDeActInfoNG* input) {
    return RunLegacy(info, input->lAction == 3007 ? kStationActivate : kStationDeactivate,
                     [input](VQSVCRequest& r) {
                         r.Utf8(VQSVCKEYWORD_ID_TRUSTERNAME, input->pUserName);
                         r.Text(VQSVCKEYWORD_ID_STATIONDESCRIPTION, input->pszStationDescription);
                         return true;
                     });
}

int VQSVCStationDelete(VQSVCInfoSTC* info, VqsvcStationDeleteInfoNG* input) {
    return RunLegacy(info, kStationDelete, [input](VQSVCRequest& r) {
        r.Utf8(VQSVCKEYWORD_ID_TRUSTERNAME, input->pUserName);
        r.Text(VQSVCKEYWORD_ID_STATIONDESCRIPTION, input->pszStationDescription);
        return true;
    });
}

int VQSVCDepartmentsList(VQSVCInfoSTC* info, VqsvcDepartmentsListInfoNG* input) {
    return RunLegacy(
        info, kDepartmentsList,
        [input](VQSVCRequest& r) {
            VQSVCAddI18N(r.Parms(), VQSVCKEYWORD_ID_LOCATIONPATTERN, input->pLocationPattern);
            return true;
        },
        input->pOutput);
}

int VQSVCLocationAddUpdate(VQSVCInfoSTC* info, VqsvcLocationAddUpdateInfoNG* input) {
    return RunLegacy(
        info, input->lAction == 3023 ? kLocationAdd : kLocationUpdate,
        [input](VQSVCRequest& r) {
            VQSVCAddI18N(r.Parms(), VQSVCKEYWORD_ID_DEPARTMENT, input->pLocation);
            r.Parms().AddLongParm(VQSVCKEYWORD_ID_MAXQUOTA, input->lQuota);
            return true;
        },
        input->pOutput);
}

int VQSVCLocationDelete(VQSVCInfoSTC* info, VqsvcLocationDeleteInfoNG* input) {
    return RunLegacy(info, kLocationDelete, [input](VQSVCRequest& r) {
        VQSVCAddI18N(r.Parms(), VQSVCKEYWORD_ID_DEPARTMENT, input->pLocation);
        return true;
    });
}

int VQSVCLocationRename(VQSVCInfoSTC* info, VqsvcLocationRenameInfoNG* input) {
    return RunLegacy(
        info, kLocationRename,
        [input](VQSVCRequest& r) {
            VQSVCAddI18N(r.Parms(), VQSVCKEYWORD_ID_DEPARTMENT, input->pLocation);
            VQSVCAddI18N(r.Parms(), VQSVCKEYWORD_ID_NEW_DEPARTMENT, input->pNewLocation);
            return true;
        },
        input->pOutput);
}

int VQSVCKnownAgentsList(VQSVCInfoSTC* info, VqsvcKnownAgentsListInfoNG* input) {
    return RunLegacy(
        info, kKnownAgentsList, [](VQSVCRequest&) { return true; }, input->pOutput);
}

int VQSVCFWNetworkAreaUpdate(VQSVCInfoSTC* info, void* /*input*/) {
    return RunLegacy(info, kFWNetworkAreaUpdate, [](VQSVCRequest&) { return true; });
}
