// Control of system services through their init scripts. A script is run
// directly (no shell) with one argument, "status", "start" or "stop"; its name
// is the service name, which must be a plain file name: empty names, names
// with "/" and names beginning with "." are refused, so a caller's text can
// never lead outside the script folder.
//
// Thread-safe apart from XSetServiceScriptFolder, which is meant for start-up
// and tests. Status numbers are returned, nothing throws.
#pragma once

#include <cstdint>

enum : int {
    XSERVICE_STATE_UNKNOWN = 0,
    XSERVICE_STATE_STOPPED = 1,
    XSERVICE_STATE_RUNNING = 4,
};
// Status numbers of the ux functions besides 0 and a script's own exit status.
enum : int {
    XSERVICE_ERROR_NOT_STOPPED = 8,  // still (or not yet) in the other state afterwards
    XSERVICE_ERROR_ALREADY_RUNNING = 17,
    XSERVICE_ERROR_BAD_NAME = 22,
    XSERVICE_ERROR_NOT_ACTIVE = 1062,  // stopping a service that is not running
};

struct XServiceRecord {
    char name[264];
    uint32_t length;  // must not exceed 260
    void* unused;
};

// The folder of the init scripts, "/etc/init.d/" unless changed; null restores it.
void XSetServiceScriptFolder(const char* folder);

// State 4 when the script's "status" succeeds and a line of its output holds
// "running", 1 otherwise (0 when the name is refused). Returns 0.
int uxQueryServiceStatus(const char* name, int* state);
// 22, 17 when already running, the script's status when "start" fails, then 0
// when the service runs, else 8.
int uxStartService(const char* name, uint32_t length, void* unused);
// 22, 1062 when not running, the script's status when "stop" fails, then 0 once
// a query (up to 5, one second apart) finds it stopped, else 8.
int uxStopService(const char* name);

bool XStartService(const XServiceRecord* service);
// Always true; the state is the answer.
bool XQueryServiceStatus(const char* name, int* state);
bool XStopService(const char* name);
