/*
 * Copies, compares and resets log recycling settings; the reserved fields take part only in the
 * reset, so copying leaves the target's own values in them.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/SQZGLogRetentionParms.h"

bool SQZGLogRetentionParms::Equals(SQZGLogRetentionParms const* other) const {
    return other != nullptr && m_nRecyclePeriodMinutes == other->m_nRecyclePeriodMinutes &&
           m_nSizeLimitMB == other->m_nSizeLimitMB &&
           m_bChangeLogsInInit == other->m_bChangeLogsInInit;
}

void SQZGLogRetentionParms::COCTOR(SQZGLogRetentionParms const& other) {
    m_nRecyclePeriodMinutes = other.m_nRecyclePeriodMinutes;
    m_nSizeLimitMB = other.m_nSizeLimitMB;
    m_bChangeLogsInInit = other.m_bChangeLogsInInit;
}

// Afterwards Equals matches a default-built object, though m_nReservedNumber is 0 here and 40
// there.
void SQZGLogRetentionParms::Clear() {
    m_nRecyclePeriodMinutes = 0;
    m_nSizeLimitMB = 0;
    m_bChangeLogsInInit = true;
    m_bReservedFlag1 = false;
    m_bReservedFlag2 = false;
    m_nReservedNumber = 0;
}
