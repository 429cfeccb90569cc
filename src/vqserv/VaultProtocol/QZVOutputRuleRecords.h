#pragma once
// The object-level access-rule records: the effective permission on a file
// (70), a rule's details (68), its resource, environment and obligation
// conditions (75, 76, 77: one layout) and a rule template (38, built by
// nothing: no factory row).
//
// Each record is a table over the record template (QZVOutputTableRecord.h);
// the names never travel.

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

inline constexpr char OlacObjectEffectivePermissionsListOutputName[] =
    "OlacObjectEffectivePermissionsListOutput";
extern QZVOutputRecordTable const kOlacObjectEffectivePermissionOutputTable;
using OlacObjectEffectivePermissionOutputNG =
    QZVOutputTableRecord<70, OlacObjectEffectivePermissionsListOutputName,
                         kOlacObjectEffectivePermissionOutputTable>;

inline constexpr char OlacObjectRuleDetailsOutputName[] = "OlacObjectRuleDetailsOutput";
extern QZVOutputRecordTable const kOlacObjectRuleDetailsOutputTable;
using OlacObjectRuleDetailsOutputNG =
    QZVOutputTableRecord<68, OlacObjectRuleDetailsOutputName, kOlacObjectRuleDetailsOutputTable>;

inline constexpr char OlacObjectRuleResourceBagOutputName[] = "OlacObjectRuleResourceBagOutput";
extern QZVOutputRecordTable const kOlacObjectRuleResourceBagOutputTable;
using OlacObjectRuleResourceBagOutputNG =
    QZVOutputTableRecord<75, OlacObjectRuleResourceBagOutputName,
                         kOlacObjectRuleResourceBagOutputTable>;

inline constexpr char OlacObjectRuleEnvironmentBagOutputName[] =
    "OlacObjectRuleEnvironmentBagOutput";
extern QZVOutputRecordTable const kOlacObjectRuleEnvironmentBagOutputTable;
using OlacObjectRuleEnvironmentBagOutputNG =
    QZVOutputTableRecord<76, OlacObjectRuleEnvironmentBagOutputName,
                         kOlacObjectRuleEnvironmentBagOutputTable>;

inline constexpr char OlacObjectRuleObligationBagOutputName[] = "OlacObjectRuleObligationBagOutput";
extern QZVOutputRecordTable const kOlacObjectRuleObligationBagOutputTable;
using OlacObjectRuleObligationBagOutputNG =
    QZVOutputTableRecord<77, OlacObjectRuleObligationBagOutputName,
                         kOlacObjectRuleObligationBagOutputTable>;

inline constexpr char RulesListOutputName[] = "RulesListOutput";
extern QZVOutputRecordTable const kRulesListOutputTable;
using RulesListOutputNG = QZVOutputTableRecord<38, RulesListOutputName, kRulesListOutputTable>;
