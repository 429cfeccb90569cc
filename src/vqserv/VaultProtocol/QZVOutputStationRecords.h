#pragma once
// The remaining Safe-area records: a station (19), an address range of an
// area (20), a note (18), a picture (14) and the result of a method the
// Vault runs on request (259). Types 14, 18 and 20 have no factory row: the
// versioned descriptors convert them.
//
// Each record is a table over the record template (QZVOutputTableRecord.h);
// the names never travel.

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

inline constexpr char StationsListOutputName[] = "StationsListOutput";
extern QZVOutputRecordTable const kStationsListOutputTable;
using StationsListOutputNG =
    QZVOutputTableRecord<19, StationsListOutputName, kStationsListOutputTable>;

inline constexpr char AddressesListOutputName[] = "AddressesListOutput";
extern QZVOutputRecordTable const kAddressesListOutputTable;
using AddressesListOutputNG =
    QZVOutputTableRecord<20, AddressesListOutputName, kAddressesListOutputTable>;

inline constexpr char NotesListOutputName[] = "NotesListOutput";
extern QZVOutputRecordTable const kNotesListOutputTable;
using NotesListOutputNG = QZVOutputTableRecord<18, NotesListOutputName, kNotesListOutputTable>;

inline constexpr char PicturesListOutputName[] = "PicturesListOutput";
extern QZVOutputRecordTable const kPicturesListOutputTable;
using PicturesListOutputNG =
    QZVOutputTableRecord<14, PicturesListOutputName, kPicturesListOutputTable>;

inline constexpr char RunBLServiceOutputName[] = "RunBLServiceOutput";
extern QZVOutputRecordTable const kRunBLServiceOutputTable;
using RunBLServiceOutput =
    QZVOutputTableRecord<259, RunBLServiceOutputName, kRunBLServiceOutputTable>;
