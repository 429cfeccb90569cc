#include "QZProviderEngine/QZConfVaultSession.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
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
    return text;
}
