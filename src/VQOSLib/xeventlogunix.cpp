#include "VQOSLib/xeventlogunix.h"

#include <syslog.h>
#include <cstdarg>
#include <cstdio>

#include "VQOSLib/xsyslogunix.h"

int XEventLogPriority(unsigned type) {
    const bool audit = (type & (XEVENTLOG_AUDIT_SUCCESS | XEVENTLOG_AUDIT_FAILURE)) != 0;
    int level = LOG_NOTICE;
    if ((type & XEVENTLOG_ERROR_TYPE) != 0) {
        level = LOG_ERR;
    } else if ((type & (XEVENTLOG_WARNING_TYPE | XEVENTLOG_AUDIT_FAILURE)) != 0) {
        level = LOG_WARNING;
    } else if ((type & XEVENTLOG_INFORMATION_TYPE) != 0) {
        level = LOG_INFO;
    }
    return (audit ? LOG_AUTHPRIV : LOG_DAEMON) | level;
}

int XEventLog(unsigned type, unsigned /*category*/, const char* source, const char* format, ...) {
    char text[2047];
    text[0] = '\0';
    if (format != nullptr) {
        va_list values;
        va_start(values, format);
        vsnprintf(text, sizeof text, format, values);
        va_end(values);
    }
    const int priority = XEventLogPriority(type);
    XSysLogWrite(source, LOG_FAC(priority) << 3, LOG_PRI(priority), text);
    return 0;
}
