// The set-up steps wait for the Vault administration operations of the
// session; until then each logs that it cannot run and fails.
#include "TessalyCPP/Tessaly.h"

namespace {

int Unavailable(char const* first) {
    Tessaly::LogMessage(first);
    Tessaly::LogMessage("Error occurred: the Vault operation of this step is not available.");
    return -1;
}

}  // namespace

int Tessaly::CreateLocation() {
    return Unavailable("Creating Location.");
}
int Tessaly::CreateSafes() {
    return Unavailable("Creating Safes.");
}
int Tessaly::UpdatePreviousEnvironment() {
    return Unavailable("Creating user.");
}
int Tessaly::AddOwners() {
    return Unavailable("Adding Owners.");
}
int Tessaly::StoreConfigurationFiles() {
    return Unavailable("Storing configuration files.");
}
int Tessaly::AddFileCategories() {
    return Unavailable("Adding file categories.");
}
int Tessaly::AddGroups() {
    return Unavailable("Adding groups.");
}
