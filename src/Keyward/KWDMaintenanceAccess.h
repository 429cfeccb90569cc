#pragma once
// Who may send maintenance requests: a process whose real, effective, saved
// and file-system uids are all 0, or a member of the group that the basic
// file's "MaintenanceGroup" names (its gid among the process's
// supplementary groups, or all four of its gids). The process is the one
// the kernel shows holding the connection's client socket, pinned before
// its ids are read and confirmed afterwards (QZSocketPeerProcess), never
// what the request says, and not traced (KWDRefuseTraced): the kernel lets
// a process of the same uid and gids attach as a tracer whatever
// supplementary groups it holds. What code the process runs (what it maps,
// a filter it was started under) is its own user's choice, as the program
// it runs is: the identity here is the user and the group alone.
//
// Free functions, safe on several threads at once. Failure:
// CKWDMaintenanceNotPermitted (CKWDExceptions.h), "331E Maintenance requests are accepted only
// from root or group [%s]" (the group, empty when none is set), also when
// the caller cannot be identified; the reason goes to the trace log.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "QZProviderEngine/CKWDExceptions.h"

// Whether the process may send maintenance requests; a group that does
// not exist admits no one. Its uids are read through `pin` (may be null)
// where it pins that pid (CQZGOSOProcessPin::UidsOf). Failure: the OS
// objects' when its ids cannot be read.
bool KWDIsMaintenanceCaller(int pid, MuscleString const& group,
                            CQZGOSOProcessPin const* pin = nullptr);
// Throws 331E unless the client of the connection on `socket` may.
void KWDCheckMaintenanceCaller(int socket, MuscleString const& group);
