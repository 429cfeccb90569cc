#pragma once
// The Safe records: a Safe of a list or the Safe just opened (1), a Safe's
// details (16), a Safe owner (2), a location (34), a Safe event (58), a Safe
// file category (39) and a Safe's general file-category settings (40,
// converted by the versioned descriptors: no factory row).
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

inline constexpr char SafesEventsListOutputName[] = "SafesEventsListOutput";
extern QZVOutputRecordTable const kSafeEventOutputTable;
using SafeEventOutputNG =
    QZVOutputTableRecord<58, SafesEventsListOutputName, kSafeEventOutputTable>;

inline constexpr char SafeFileCategoriesListOutputName[] = "SafeFileCategoriesListOutput";
extern QZVOutputRecordTable const kSafeFileCategoryOutputTable;
using SafeFileCategoryOutputNG =
    QZVOutputTableRecord<39, SafeFileCategoriesListOutputName, kSafeFileCategoryOutputTable>;

inline constexpr char SafeFileCategoriesGeneralOutputName[] = "SafeFileCategoriesGeneralOutput";
extern QZVOutputRecordTable const kSafeFileCategoriesGeneralOutputTable;
using SafeFileCategoriesGeneralOutputNG =
    QZVOutputTableRecord<40, SafeFileCategoriesGeneralOutputName,
                         kSafeFileCategoriesGeneralOutputTable>;
