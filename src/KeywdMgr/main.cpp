/*
 * Hands the command line to KWMMain and returns its exit status.
 */
#include "KeywdMgr/KWMMaintenanceManager.h"

int main(int argc, char** argv) {
    return KWMMain(argc, argv);
}
