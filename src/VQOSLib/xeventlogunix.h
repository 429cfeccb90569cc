// The event log of the OS layer: one system-log record per call.
#pragma once

// Event types are bit flags and may be combined.
enum : unsigned {
    XEVENTLOG_ERROR_TYPE = 0x01,
    XEVENTLOG_WARNING_TYPE = 0x02,
    XEVENTLOG_INFORMATION_TYPE = 0x04,
    XEVENTLOG_AUDIT_SUCCESS = 0x08,
    XEVENTLOG_AUDIT_FAILURE = 0x10,
};

// The system-log priority of an event type. Facility and level are chosen
// apart, so no combination of bits lands in a foreign facility: the level is
// error, warning (also for an audit failure), information or, for any other
// type, notice; audit types go to the private authorisation facility, all
// others to the daemon facility.
int XEventLogPriority(unsigned type);

// Formats the values into a text of at most 2046 characters and writes it as
// one record under `source` with the process id (through XSysLogWrite, whose
// socket tests may redirect). `format` must be a literal of the caller's: text
// from outside goes in as a "%s" value, never as the format. `category` is not
// used. Returns 0, also when no log daemon listens (the record is then lost).
int XEventLog(unsigned type, unsigned category, const char* source, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
