#include "QZProviderEngine/QZConfVaultSession.h"

#include <algorithm>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "QZProviderEngine/KWDDaemonFigures.h"

SQZGFileFetchParms QZConfFetchParms(Stringic const& safe, MuscleString const& folder,
                                    MuscleString const& name, MuscleString const& localFolder) {
    SQZGFileFetchParms parms;
    parms.SafeName = safe;
    parms.Folder = CQZGVaultFileName(folder);
    parms.FileName = CQZGVaultFileName(name);
    parms.LocalFolder.SetFromString(localFolder);
    parms.LocalFile.SetFromString(name);
    parms.ForceFetch = 1;
    parms.LockOnFetch = false;
    parms.ResumeParms.bResume = false;
    return parms;
}

std::string QZConfVaultErrorText() {
    CQZGError& error = g_ThreadError.GetRef();
    MuscleString const& owb = error.GetErrorMessageFromLevel("OWB");
    std::string text = CQZGWithoutSourceLocation(
        owb.Length() != 0 ? owb.Cstr() : error.GetLastErrorMessage().Cstr());
    KWDDaemonFigures::Daemon().NoteVaultError(text);
    if (owb.Length() == 0)
        return text;
    // The Vault's answer repeats what it was asked (an application's id, a
    // Safe's or an object's name): a field wherever it stands. Its line
    // breaks are blanks, as a log line makes them.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return ShownField(text);
}
