#pragma once
// The directory records of the Vault's directory configuration: a directory
// profile (64), a directory (66) and a host of a directory (65, following
// the record of its directory). The directory's bind password is held in
// wiped storage.
//
// Each record is a table over the record template (QZVOutputTableRecord.h);
// the names never travel.

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

inline constexpr char LDAPProfileOutputName[] = "LDAPProfileOutputNameListOutput";
extern QZVOutputRecordTable const kLDAPProfileOutputTable;
using LDAPProfileOutputNG =
    QZVOutputTableRecord<64, LDAPProfileOutputName, kLDAPProfileOutputTable>;

inline constexpr char LDAPHostOutputName[] = "LDAPHostOutputNameListOutput";
extern QZVOutputRecordTable const kLDAPHostOutputTable;
using LDAPHostOutputNG = QZVOutputTableRecord<65, LDAPHostOutputName, kLDAPHostOutputTable>;

inline constexpr char LDAPDirectoryOutputName[] = "LDAPDirectoryOutputNameListOutput";
extern QZVOutputRecordTable const kLDAPDirectoryOutputTable;
using LDAPDirectoryOutputNG =
    QZVOutputTableRecord<66, LDAPDirectoryOutputName, kLDAPDirectoryOutputTable>;
