#pragma once
// Recycling settings of one log file: by age (minutes), by size (megabytes,
// units of 2^20 bytes), and whether a non-empty file left from before is moved
// to the old-logs folder when the log is registered. A plain value.

#include <cstdint>

struct SQZGLogRetentionParms {
    SQZGLogRetentionParms() = default;
    SQZGLogRetentionParms(SQZGLogRetentionParms const& other) { COCTOR(other); }
    SQZGLogRetentionParms& operator=(SQZGLogRetentionParms const& other) {
        COCTOR(other);
        return *this;
    }
    virtual ~SQZGLogRetentionParms() = default;
    // Compare the recycle period, the size limit and the change-logs flag.
    virtual bool operator==(SQZGLogRetentionParms const& other) const { return Equals(&other); }
    virtual bool Equals(SQZGLogRetentionParms const* other) const;

    // Copies the recycle period, the size limit and the change-logs flag.
    void COCTOR(SQZGLogRetentionParms const& other);
    void Clear();
    int CheckValid() const { return 0; }

    uint64_t m_nRecyclePeriodMinutes = 0;  // 0: never by age
    uint64_t m_nSizeLimitMB = 0;           // 0: never by size
    bool m_bChangeLogsInInit = true;
    // Kept for the settings' layout; no operation reads them.
    bool m_bReservedFlag1 = false;
    bool m_bReservedFlag2 = false;
    int64_t m_nReservedNumber = 40;
};
