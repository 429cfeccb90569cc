#include "VQOSLib/xservicesunix.h"

#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

#include "VQOSLib/xrunprogramunix.h"
#include "VQOSLib/xtime.h"

namespace {

constexpr const char* kDefaultScriptFolder = "/etc/init.d/";
constexpr uint32_t kMaxNameLength = 260;
constexpr int kStopQueries = 5;
constexpr uint32_t kStopQueryPauseMs = 1000;

std::mutex g_folderMutex;
std::string g_scriptFolder = kDefaultScriptFolder;

std::string ScriptPath(const char* name) {
    std::lock_guard<std::mutex> lock(g_folderMutex);
    std::string folder = g_scriptFolder;
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder + name;
}

bool IsServiceName(const char* name) {
    return name != nullptr && name[0] != '\0' && name[0] != '.' && strchr(name, '/') == nullptr &&
           strlen(name) <= kMaxNameLength;
}

// Runs the service's script with one argument: true when it could run.
bool RunScript(const char* name, const char* action, std::string* output, int* exitStatus) {
    return XRunProgramCapture(ScriptPath(name), {name, action}, output, exitStatus);
}

bool OutputSaysRunning(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("running") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Runs "start" or "stop": 0 when the script succeeded, else its exit status
// (8 when it could not run at all).
int RunAction(const char* name, const char* action) {
    int exitStatus = -1;
    if (!RunScript(name, action, nullptr, &exitStatus)) {
        return XSERVICE_ERROR_NOT_STOPPED;
    }
    return exitStatus;
}

int ServiceState(const char* name) {
    int state = XSERVICE_STATE_UNKNOWN;
    uxQueryServiceStatus(name, &state);
    return state;
}

}  // namespace

void XSetServiceScriptFolder(const char* folder) {
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_scriptFolder = folder != nullptr && folder[0] != '\0' ? folder : kDefaultScriptFolder;
}

int uxQueryServiceStatus(const char* name, int* state) {
    int answer = XSERVICE_STATE_UNKNOWN;
    if (IsServiceName(name)) {
        answer = XSERVICE_STATE_STOPPED;
        std::string output;
        int exitStatus = -1;
        if (RunScript(name, "status", &output, &exitStatus) && exitStatus == 0 &&
            OutputSaysRunning(output)) {
            answer = XSERVICE_STATE_RUNNING;
        }
    }
    if (state != nullptr) {
        *state = answer;
    }
    return 0;
}

int uxStartService(const char* name, uint32_t length, void* /*unused*/) {
    if (!IsServiceName(name) || length > kMaxNameLength) {
        return XSERVICE_ERROR_BAD_NAME;
    }
    if (ServiceState(name) == XSERVICE_STATE_RUNNING) {
        return XSERVICE_ERROR_ALREADY_RUNNING;
    }
    if (const int status = RunAction(name, "start"); status != 0) {
        return status;
    }
    return ServiceState(name) == XSERVICE_STATE_RUNNING ? 0 : XSERVICE_ERROR_NOT_STOPPED;
}

int uxStopService(const char* name) {
    if (!IsServiceName(name)) {
        return XSERVICE_ERROR_BAD_NAME;
    }
    if (ServiceState(name) != XSERVICE_STATE_RUNNING) {
        return XSERVICE_ERROR_NOT_ACTIVE;
    }
    if (const int status = RunAction(name, "stop"); status != 0) {
        return status;
    }
    for (int query = 0; query < kStopQueries; ++query) {
        if (query > 0) {
            XSleep(kStopQueryPauseMs);
        }
        if (ServiceState(name) == XSERVICE_STATE_STOPPED) {
            return 0;
        }
    }
    return XSERVICE_ERROR_NOT_STOPPED;
}

bool XStartService(const XServiceRecord* service) {
    // The record's name must be terminated inside its field.
    return service != nullptr && memchr(service->name, '\0', sizeof service->name) != nullptr &&
           uxStartService(service->name, service->length, service->unused) == 0;
}

bool XQueryServiceStatus(const char* name, int* state) {
    uxQueryServiceStatus(name, state);
    return true;
}

bool XStopService(const char* name) {
    return uxStopService(name) == 0;
}
