#pragma once
// The Safe records: a Safe of a list or the Safe just opened (1), a Safe's
// details (16), a Safe owner (2) and a location (34).
//
// Each record is a table over the record template (QZVOutputTableRecord.h);
// the names never travel.

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

inline constexpr char SafesListOutputName[] = "SafesListOutputNameListOutput";
extern QZVOutputRecordTable const kSafesListOutputTable;
using SafesListOutputNG = QZVOutputTableRecord<1, SafesListOutputName, kSafesListOutputTable>;

inline constexpr char SafeDetailsOutputName[] = "SafeDetailsOutput";
extern QZVOutputRecordTable const kSafeDetailsOutputTable;
using SafeDetailsOutputNG =
    QZVOutputTableRecord<16, SafeDetailsOutputName, kSafeDetailsOutputTable>;

inline constexpr char OwnersListOutputName[] = "OwnersListOutputNameListOutput";
extern QZVOutputRecordTable const kOwnersListOutputTable;
using OwnersListOutputNG = QZVOutputTableRecord<2, OwnersListOutputName, kOwnersListOutputTable>;

inline constexpr char LocationsListOutputName[] = "LocationsOutputNameListOutput";
extern QZVOutputRecordTable const kLocationsOutputTable;
using LocationsOutputNG = QZVOutputTableRecord<34, LocationsListOutputName, kLocationsOutputTable>;
