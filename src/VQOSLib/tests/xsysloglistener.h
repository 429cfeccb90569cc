// Test fixture: a datagram socket standing in for the system log daemon, in a
// folder of its own, with the OS layer's system-log writer pointed at it.
#pragma once

#include <string>

#include "xtempfolder.h"

class XSysLogListener {
public:
    XSysLogListener();  // check ok() afterwards
    ~XSysLogListener();
    XSysLogListener(const XSysLogListener&) = delete;
    XSysLogListener& operator=(const XSysLogListener&) = delete;

    bool ok() const { return fd_ >= 0; }
    // The next record, or "" when none arrives within a second.
    std::string NextRecord();

    // A record split into its parts: "<PRI>Mmm dd hh:mm:ss ident[pid]: text".
    struct Record {
        int priority = -1;
        std::string ident;  // "ident[pid]"
        std::string text;
    };
    // Parses a record; priority -1 when it has not the expected form.
    static Record Parse(const std::string& record);

private:
    XTempFolder folder_{"xsyslog"};
    std::string path_;
    int fd_ = -1;
};
