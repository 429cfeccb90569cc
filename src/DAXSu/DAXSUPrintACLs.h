#pragma once
// The access-list answer on standard output: the table of
// CKWDListACLsResponse::FormatForDisplay for the command the user asked
// about (empty: all). Nothing is logged. Never fails beyond what writing to
// standard output does (nothing is raised).

class CKWDListACLsResponse;

void PrintACLs(CKWDListACLsResponse const& response);
