#include "MultiPlatClient/VQSVCLocations.h"

#include "MultiPlatClient/CommConnections.h"

#include <cstring>
#include <string>

#include "MultiPlatClient/VQSVCServiceTable.h"
#include "MultiPlatClient/VQSVCTables.h"

namespace {

constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;
constexpr std::uint32_t kLegacy = VQSVC_ROW_LEGACY;

constexpr char kNoStation[] = "The station's details are missing.";

bool HasStation(VQSVCRequest& request, void const* record) {
    if (static_cast<VqsvcStationAddUpdateInfoNG const*>(record)->pStation != nullptr)
        return true;
    SetCommErrorText(request.Block(), "%s", kNoStation);
    return false;
}

// The station's description, up to its terminator or the end of its array.
bool WriteStationDescription(VQSVCRequest& request, int keyword, void const* record) {
    VqsvcStationDetails const* station =
        static_cast<VqsvcStationAddUpdateInfoNG const*>(record)->pStation;
    std::string const description(station->szDescription,
                                  strnlen(station->szDescription, sizeof station->szDescription));
    request.Text(keyword, description.c_str());
    return true;
}

}  // namespace

// clang-format off
#define AREA_ADD_UPDATE                                                                            \
    KW(VQSVCKEYWORD_ID_AREADESCRIPTION, Text, pszAreaDescription),                                 \
    KW(VQSVCKEYWORD_ID_SECLEVEL, Long, sSecurityLevel),                                            \
    KW(VQSVCKEYWORD_ID_AREAOPTIONS, Long, lAreaOptions)
#define AREA_RENAME_MOVE                                                                           \
    KW(VQSVCKEYWORD_ID_SOURCE, Text, pszSource),                                                   \
    KW(VQSVCKEYWORD_ID_DESTINATION, Text, pszDestination)
#define STATION_ADD_UPDATE                                                                         \
    KW(VQSVCKEYWORD_ID_TRUSTERNAME, I18N, pUserName),                                              \
    KW(VQSVCKEYWORD_ID_AREADESCRIPTION, Own, &WriteStationDescription),                            \
    KW_VIA(VQSVCKEYWORD_ID_MAXVIOL, Long, pStation, lMaxViolations),                               \
    KW_VIA(VQSVCKEYWORD_ID_FROMHOUR, Long, pStation, FromHour),                                    \
    KW_VIA(VQSVCKEYWORD_ID_TOHOUR, Long, pStation, ToHour),                                        \
    KW_VIA(VQSVCKEYWORD_ID_AUTHTYPE, Long, pStation, AuthType),                                    \
    KW_VIA(VQSVCKEYWORD_ID_EXPDT, Long, pStation, Expdt)
#define STATION_NAMED                                                                              \
    KW(VQSVCKEYWORD_ID_TRUSTERNAME, I18N, pUserName),                                              \
    KW(VQSVCKEYWORD_ID_STATIONDESCRIPTION, Text, pszStationDescription)
#define LOCATION_ADD_UPDATE                                                                        \
    KW(VQSVCKEYWORD_ID_DEPARTMENT, I18N, pLocation),                                               \
    KW(VQSVCKEYWORD_ID_MAXQUOTA, Long, lQuota),                                                    \
    KW_OUTPUT(pOutput)

#define LOCATION_SERVICES(X)                                                                       \
    X(AreasList, Run, AreasList, VqsvcAreasListInfoNG,                                             \
      (.szService = "AreasList", .lServiceId = 59, .eHandover = List,                              \
       .pfnCount = &VQSVCCountByType<21>, .uiFlags = kLegacy),                                     \
      KW_OUTPUT(pOutput))                                                                          \
    X(AreaAdd, Own, AreaAddUpdate, VqsvcAreaAddUpdateInfoNG,                                       \
      (.szService = "AddArea", .lServiceId = 56, .uiFlags = kLegacy), AREA_ADD_UPDATE)             \
    X(AreaUpdate, Own, AreaAddUpdate, VqsvcAreaAddUpdateInfoNG,                                    \
      (.szService = "UpdArea", .lServiceId = 57, .uiFlags = kLegacy), AREA_ADD_UPDATE)             \
    X(AreaDelete, Run, AreaDelete, VqsvcAreaDeleteInfoNG,                                          \
      (.szService = "DelArea", .lServiceId = 58, .uiFlags = kLegacy),                              \
      KW(VQSVCKEYWORD_ID_AREADESCRIPTION, Text, pszAreaDescription))                               \
    X(AreaRename, Own, AreaRenameMove, VqsvcAreaRenameMoveInfoNG,                                  \
      (.szService = "RenameAreaServ", .lServiceId = 105, .uiFlags = kLegacy), AREA_RENAME_MOVE)    \
    X(AreaMove, Own, AreaRenameMove, VqsvcAreaRenameMoveInfoNG,                                    \
      (.szService = "MoveAreaServ", .lServiceId = 106, .uiFlags = kLegacy), AREA_RENAME_MOVE)      \
    X(AddressesList, Run, AreaAddressesList, VqsvcAreaAddressesListInfoNG,                         \
      (.szService = "AddressesList", .lServiceId = 55, .eHandover = List,                          \
       .pfnCount = &VQSVCCountByType<20>, .uiFlags = kLegacy),                                     \
      KW(VQSVCKEYWORD_ID_AREADESCRIPTION, Text, pszAreaDescription),                               \
      KW_OUTPUT(pOutput))                                                                          \
    X(AddressAdd, Run, AreaAddressAdd, VqsvcAreaAddressAddInfoNG,                                  \
      (.szService = "AddAddress", .lServiceId = 52, .uiFlags = kLegacy),                           \
      KW(VQSVCKEYWORD_ID_AREADESCRIPTION, Text, pszAreaDescription),                               \
      KW(VQSVCKEYWORD_ID_FROMADDRESS, Text, pszFirstAddress),                                      \
      KW(VQSVCKEYWORD_ID_MASKSIZE, Long, lMaskSize),                                               \
      KW(VQSVCKEYWORD_ID_TOADDRESS, Text, pszLastAddress))                                         \
    X(AddressDelete, Run, AreaAddressDelete, VqsvcAreaAddressDeleteInfoNG,                         \
      (.szService = "DelAddress", .lServiceId = 54, .uiFlags = kLegacy),                           \
      KW(VQSVCKEYWORD_ID_AREADESCRIPTION, Text, pszAreaDescription),                               \
      KW(VQSVCKEYWORD_ID_ADDRESS, Text, pszAddress))                                               \
    X(StationsList, Run, StationsList, VqsvcStationsListInfoNG,                                    \
      (.szService = "StationsList", .lServiceId = 41, .eHandover = List,                           \
       .pfnCount = &VQSVCCountByType<19>, .uiFlags = kLegacy),                                     \
      KW(VQSVCKEYWORD_ID_TRUSTERNAME, I18N, pUserName),                                            \
      KW_OUTPUT(pOutput))                                                                          \
    X(StationAdd, Own, StationAddUpdate, VqsvcStationAddUpdateInfoNG,                              \
      (.szService = "AddStation", .lServiceId = 36, .uiFlags = kLegacy, .pfnCheck = &HasStation),  \
      STATION_ADD_UPDATE)                                                                          \
    X(StationUpdate, Own, StationAddUpdate, VqsvcStationAddUpdateInfoNG,                           \
      (.szService = "UpdStation", .lServiceId = 37, .uiFlags = kLegacy, .pfnCheck = &HasStation),  \
      STATION_ADD_UPDATE)                                                                          \
    X(StationActivate, Own, StationActDeAct, VqsvcStationActDeActInfoNG,                           \
      (.szService = "ActStation", .lServiceId = 39, .uiFlags = kLegacy), STATION_NAMED)            \
    X(StationDeactivate, Own, StationActDeAct, VqsvcStationActDeActInfoNG,                         \
      (.szService = "DeActStation", .lServiceId = 40, .uiFlags = kLegacy), STATION_NAMED)          \
    X(StationDelete, Run, StationDelete, VqsvcStationDeleteInfoNG,                                 \
      (.szService = "DelStation", .lServiceId = 38, .uiFlags = kLegacy), STATION_NAMED)            \
    X(DepartmentsList, Run, DepartmentsList, VqsvcDepartmentsListInfoNG,                           \
      (.szService = "DepList", .lServiceId = 47, .eHandover = List,                                \
       .pfnCount = &VQSVCCountByType<34>, .uiFlags = kCode),                                       \
      KW(VQSVCKEYWORD_ID_LOCATIONPATTERN, I18N, pLocationPattern),                                 \
      KW_OUTPUT(pOutput))                                                                          \
    X(LocationAdd, Own, LocationAddUpdate, VqsvcLocationAddUpdateInfoNG,                           \
      (.szService = "AddLocationServ", .lServiceId = 47, .eHandover = OptionalList,                \
       .pfnCount = &VQSVCCountByType<34>, .uiFlags = kCode), LOCATION_ADD_UPDATE)                  \
    X(LocationUpdate, Own, LocationAddUpdate, VqsvcLocationAddUpdateInfoNG,                        \
      (.szService = "UpdLocationServ", .lServiceId = 47, .eHandover = OptionalList,                \
       .pfnCount = &VQSVCCountByType<34>, .uiFlags = kCode), LOCATION_ADD_UPDATE)                  \
    X(LocationDelete, Run, LocationDelete, VqsvcLocationDeleteInfoNG,                              \
      (.szService = "DelLocationServ", .lServiceId = 47, .uiFlags = kCode),                        \
      KW(VQSVCKEYWORD_ID_DEPARTMENT, I18N, pLocation))                                             \
    X(LocationRename, Run, LocationRename, VqsvcLocationRenameInfoNG,                              \
      (.szService = "RenameLocationServ", .lServiceId = 193, .eHandover = OptionalList,            \
       .pfnCount = &VQSVCCountByType<34>, .uiFlags = kCode),                                       \
      KW(VQSVCKEYWORD_ID_DEPARTMENT, I18N, pLocation),                                             \
      KW(VQSVCKEYWORD_ID_NEW_DEPARTMENT, I18N, pNewLocation),                                      \
      KW_OUTPUT(pOutput))                                                                          \
    X(KnownAgentsList, Run, KnownAgentsList, VqsvcKnownAgentsListInfoNG,                           \
      (.szService = "KnownAgentsListServ", .lServiceId = 182, .eHandover = List,                   \
       .pfnCount = &VQSVCCountByType<3>, .uiFlags = kLegacy),                                      \
      KW_OUTPUT(pOutput))                                                                          \
    X(FWNetworkAreaUpdate, Run, FWNetworkAreaUpdate, void,                                         \
      (.szService = "FWNetworkAreaUpdateServ", .lServiceId = 204, .uiFlags = kLegacy))
// clang-format on

VQSVC_TABLE_ROWS(LOCATION_SERVICES)
VQSVC_TABLE_FUNCTIONS(LOCATION_SERVICES)

std::span<VQSVCRow const> VQSVCLocationRows() {
    return kRows;
}

int VQSVCAreaAddUpdate(VQSVCInfoSTC* info, VqsvcAreaAddUpdateInfoNG* input) {
    return VQSVCRun(info, kRows[input->lAction == 3009 ? kAreaAdd : kAreaUpdate], input);
}

int VQSVCAreaRenameMove(VQSVCInfoSTC* info, VqsvcAreaRenameMoveInfoNG* input) {
    return VQSVCRun(info, kRows[input->iAction == 3010 ? kAreaRename : kAreaMove], input);
}

int VQSVCStationAddUpdate(VQSVCInfoSTC* info, VqsvcStationAddUpdateInfoNG* input) {
    return VQSVCRun(info, kRows[input->lAction == 3006 ? kStationAdd : kStationUpdate], input);
}

int VQSVCStationActDeAct(VQSVCInfoSTC* info, VqsvcStationActDeActInfoNG* input) {
    return VQSVCRun(info, kRows[input->lAction == 3007 ? kStationActivate : kStationDeactivate],
                    input);
}

int VQSVCLocationAddUpdate(VQSVCInfoSTC* info, VqsvcLocationAddUpdateInfoNG* input) {
    return VQSVCRun(info, kRows[input->lAction == 3023 ? kLocationAdd : kLocationUpdate], input);
}
