#pragma once
// The location, network area, station and agent service calls: the
// location tree, network areas with their address ranges, the trusted
// stations of a user, the known agents, and the refresh of the firewall's
// network areas. Each is a row of one table run through the service call
// frame (VQSVCFrame.h): results 0, -1 (text in the connection's error
// text) or, for the location calls, the code of a protocol exception.
//
// Input records belong to the caller; each begins with its own size (a
// bundle copies that many bytes). Narrow texts are NUL-terminated; null
// sends an empty value. The station calls send the user name as UTF-8
// whatever the Vault's version.

#include "MultiPlatClient/ServiceCallTypes.h"
#include "MultiPlatClient/VQSVCControl.h"
#include "MultiPlatClient/VQSVCInputRecord.h"

#include <cstddef>
#include <cstdint>

class CQZGI18NString;

using VqsvcAreasListInfoNG = VqsvcOutputOnlyInfoNG;
using VqsvcKnownAgentsListInfoNG = VqsvcOutputOnlyInfoNG;

inline constexpr std::size_t VQSVC_STATION_DESCRIPTION_SIZE = 256;

// A station as the add and change calls send it.
struct VqsvcStationDetails {
    char szDescription[VQSVC_STATION_DESCRIPTION_SIZE];  // read up to its first NUL
    std::int64_t lMaxViolations;
    std::int8_t FromHour;
    std::int8_t ToHour;
    std::int64_t Expdt;
    std::int16_t AuthType;
};

// clang-format off
#define LOCATION_INPUTS(R, F)                                                                      \
    R(VqsvcAreaAddUpdateInfoNG,                                                                    \
      F(std::int64_t, lAction) /* 3009 adds an area, any other value changes one */                \
      F(char const*, pszAreaDescription)                                                           \
      F(std::int16_t, sSecurityLevel)                                                              \
      F(std::int64_t, lAreaOptions))                                                               \
    R(VqsvcAreaDeleteInfoNG,                                                                       \
      F(char const*, pszAreaDescription))                                                          \
    R(VqsvcAreaRenameMoveInfoNG,                                                                   \
      F(std::int32_t, iAction) /* 3010 renames, any other value moves */                           \
      F(char const*, pszSource)                                                                    \
      F(char const*, pszDestination))                                                              \
    R(VqsvcAreaAddressesListInfoNG,                                                                \
      F(char const*, pszAreaDescription)                                                           \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcAreaAddressAddInfoNG,                                                                   \
      F(char const*, pszAreaDescription)                                                           \
      F(char const*, pszFirstAddress)                                                              \
      F(char const*, pszLastAddress)                                                               \
      F(std::int64_t, lMaskSize))                                                                  \
    R(VqsvcAreaAddressDeleteInfoNG,                                                                \
      F(char const*, pszAreaDescription)                                                           \
      F(char const*, pszAddress))                                                                  \
    R(VqsvcStationsListInfoNG,                                                                     \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcStationAddUpdateInfoNG,                                                                 \
      F(std::int64_t, lAction) /* 3006 adds a station, any other value changes one */              \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(VqsvcStationDetails const*, pStation)) /* required */                                      \
    R(VqsvcStationActDeActInfoNG,                                                                  \
      F(std::int64_t, lAction) /* 3007 activates, any other value deactivates */                   \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(char const*, pszStationDescription))                                                       \
    R(VqsvcStationDeleteInfoNG,                                                                    \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(char const*, pszStationDescription))                                                       \
    R(VqsvcDepartmentsListInfoNG,                                                                  \
      F(UITSOutput*, pOutput)                                                                      \
      F(CQZGI18NString const*, pLocationPattern))                                                  \
    R(VqsvcLocationAddUpdateInfoNG,                                                                \
      F(std::int64_t, lAction) /* 3023 adds a location, any other value changes one */             \
      F(CQZGI18NString const*, pLocation)                                                          \
      F(std::int64_t, lQuota)                                                                      \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    R(VqsvcLocationDeleteInfoNG,                                                                   \
      F(CQZGI18NString const*, pLocation))                                                         \
    R(VqsvcLocationRenameInfoNG,                                                                   \
      F(CQZGI18NString const*, pLocation)                                                          \
      F(CQZGI18NString const*, pNewLocation)                                                       \
      F(UITSOutput*, pOutput)) /* may be null */
// clang-format on
VQSVC_INPUT_RECORDS(LOCATION_INPUTS)

// Items of type 21.
int VQSVCAreasList(VQSVCInfoSTC* info, VqsvcAreasListInfoNG* input);
int VQSVCAreaAddUpdate(VQSVCInfoSTC* info, VqsvcAreaAddUpdateInfoNG* input);
int VQSVCAreaDelete(VQSVCInfoSTC* info, VqsvcAreaDeleteInfoNG* input);
int VQSVCAreaRenameMove(VQSVCInfoSTC* info, VqsvcAreaRenameMoveInfoNG* input);
// Items of type 20.
int VQSVCAreaAddressesList(VQSVCInfoSTC* info, VqsvcAreaAddressesListInfoNG* input);
int VQSVCAreaAddressAdd(VQSVCInfoSTC* info, VqsvcAreaAddressAddInfoNG* input);
int VQSVCAreaAddressDelete(VQSVCInfoSTC* info, VqsvcAreaAddressDeleteInfoNG* input);
// Items of type 19.
int VQSVCStationsList(VQSVCInfoSTC* info, VqsvcStationsListInfoNG* input);
// A missing station is refused before anything is sent (-1).
int VQSVCStationAddUpdate(VQSVCInfoSTC* info, VqsvcStationAddUpdateInfoNG* input);
int VQSVCStationActDeAct(VQSVCInfoSTC* info, VqsvcStationActDeActInfoNG* input);
int VQSVCStationDelete(VQSVCInfoSTC* info, VqsvcStationDeleteInfoNG* input);
// Items of type 34 (also after the location add, change and rename).
int VQSVCDepartmentsList(VQSVCInfoSTC* info, VqsvcDepartmentsListInfoNG* input);
int VQSVCLocationAddUpdate(VQSVCInfoSTC* info, VqsvcLocationAddUpdateInfoNG* input);
int VQSVCLocationDelete(VQSVCInfoSTC* info, VqsvcLocationDeleteInfoNG* input);
int VQSVCLocationRename(VQSVCInfoSTC* info, VqsvcLocationRenameInfoNG* input);
// Items of type 3.
int VQSVCKnownAgentsList(VQSVCInfoSTC* info, VqsvcKnownAgentsListInfoNG* input);
// "FWNetworkAreaUpdateServ"; the input is not read (no record beyond the size).
int VQSVCFWNetworkAreaUpdate(VQSVCInfoSTC* info, void* input);
