#pragma once
// Path and process helpers of the privileged-command clients (the su front
// end and the command guard library).
//
//   FindPathOf             the canonical path of a command: a name with '/'
//                          is resolved as it stands, a bare name is searched
//                          in PATH; either way the result must be a regular
//                          file the caller may execute (a folder or a data
//                          file of that name is skipped in the search and
//                          refused as a result: the provider is asked to run
//                          what this names);
//   DoesPathMatch          whether a path matches one of comma-separated
//                          patterns: the command guard's matcher
//                          (pathpatterns::ListMatches, which states the syntax),
//                          so that the front end and the guard read a list
//                          alike;
//   GetParentFolder        the folder part of a path (one trailing '/' cut);
//   ResolveToExistingPath  the canonical path of the path or of its nearest
//                          existing ancestor;
//   IsChildProcess         whether a process is the caller or below it.
//
// Failure: CRUXInternalException (064E for FindPathOf, 065E for
// ResolveToExistingPath); IsChildProcess passes the process look-up's
// CommonUtilsFailedToFindPid on. No state: any thread.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class RUXClientCommonUtils {
public:
    RUXClientCommonUtils() = default;
    virtual ~RUXClientCommonUtils();

    CQZGUnixFSFileName FindPathOf(CQZGUnixFSFileName const& command);
    bool DoesPathMatch(CQZGUnixFSFileName const& path, MuscleString patterns);
    CQZGUnixFSFileName GetParentFolder(CQZGUnixFSFileName const& path);
    CQZGUnixFSFileName ResolveToExistingPath(CQZGUnixFSFileName const& path);
    bool IsChildProcess(int pid);
};
