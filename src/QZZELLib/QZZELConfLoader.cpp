/*
 * Declares the ZEL parameters in the section descriptors and passes the parameter stream on to the
 * QZZELConfSupplier singleton, which reads the values and prints the relays. The loader keeps no
 * values itself. A check of a main file runs the same loader under a manager of its own.
 */
#include "QZZELLib/QZZELConfLoader.h"

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "QZProviderEngine/QZEngineConfLoader.h"
#include "QZProviderEngine/QZEngineConfigurationManager.h"
#include "QZZELLib/QZZELConfSupplier.h"

Stringic const QZZELConfLoader::SECTION_NAME_PROVIDER_TRUSTED_CLI_WRAPPERS("TrustedCLIWrappers");
Stringic const QZZELConfLoader::PARM_NAME_HASH("HASH");
Stringic const QZZELConfLoader::SECTION_NAME_TRUSTED_RELAYS("TrustedRelays");
Stringic const QZZELConfLoader::PARM_NAME_RELAY("RELAY");

namespace {

// The number is appended without padding, so HASH and 7 give HASH7; working on a copy leaves the
// shared name constant unchanged.
Stringic NumberedKey(Stringic const& name, int number) {
    Stringic key(name);
    key += MuscleString(std::to_string(number).c_str());
    return key;
}

}  // namespace

Stringic QZZELConfLoader::WrapperKey(int number) {
    return NumberedKey(PARM_NAME_HASH, number);
}

Stringic QZZELConfLoader::RelayKey(int number) {
    return NumberedKey(PARM_NAME_RELAY, number);
}

MuscleString QZZELConfLoader::Path(QZConfKeyRow const& row) {
    return QZEngineConfLoader::Path(Stringic(row.section), Stringic(row.name));
}

void QZZELConfLoader::DescribeParameters(bool, SectionDescriptorMap& sections) {
    for (QZConfKeyRow const& row : kQZZELMainKeys)
        QZDeclareKey(GetSectionDescriptor(Stringic(row.section), sections), row, true);
    CQZGParmsDescriptor* const wrappers =
        GetSectionDescriptor(SECTION_NAME_PROVIDER_TRUSTED_CLI_WRAPPERS, sections);
    // Numbering starts at 1 and includes the limit, so HASH200 is declared here but HASH0 and
    // HASH201 are not.
    for (int i = 1; i <= MAX_TRUSTED_WRAPPERS_ALLOWED; ++i)
        wrappers->AddStringParm(WrapperKey(i), false);
    CQZGParmsDescriptor* const relays = GetSectionDescriptor(SECTION_NAME_TRUSTED_RELAYS, sections);
    for (int i = 1; i <= MAX_TRUSTED_RELAYS; ++i)
        relays->AddStringParm(RelayKey(i), false)->SetMaxValues(MAX_RELAYED_APPLICATIONS);
}

bool QZZELConfLoader::DistributeParameters(bool startUp, CQZGParmsStream* stream) {
    return QZZELConfSupplier::GetInstance()->ReadParameters(stream, startUp);
}

// Decides by section alone: the key name is ignored, so every key of TrustedRelays is refused,
// while the wrapper hashes are not.
bool QZZELConfLoader::IsLocalOverrideRejected(Stringic const& section, Stringic const&) {
    return section == SECTION_NAME_TRUSTED_RELAYS;
}

void QZZELConfLoader::PrintParameters(StringList& lines) {
    QZZELConfSupplier::GetInstance()->PrintTrustedRelays(lines);
}

std::string QZZELFaultOfMainFile(CQZGUnixFSFileName const& path, bool take) {
    QZEngineConfigurationManager manager;
    // The manager takes ownership, so the loader is not deleted here; it is added before
    // ResetDescriptors so that it is already present when the descriptors are reset.
    manager.AddLoader(new QZZELConfLoader());
    manager.ResetDescriptors();
    return manager.FaultOfMainFile(path, take);
}
