#pragma once
// The command phase of a run after the provider's acknowledgement: the
// redirected standard streams handed to the provider in one datagram on its
// descriptor socket <DAXSU_SOCKET_FOLDER>/<session id> (or, with nothing
// redirected, an acknowledgement on the connection), the control pipe
// opened, the signal relay installed and the terminal relay run.
//
// The descriptors go only to a socket the user cannot have put there: the
// folder must pass the trusted-path rule (root's, writable by no one else,
// every folder above it too) and the entry must be a socket (lstat, never
// followed) owned by root, the provider's uid (ZEL_PROVIDER_UID) or the
// user (the provider hands it to the user so that the user may send). Else
// nothing is sent (CDAXSUInternalException 075E).
//
// Returns the command's return code. A relay that ended without the
// provider's execute-command response raises 074E: its outcome is unknown.
// Failure: those and what the socket, pipe, relay and connection raise.

#include <string>
#include <vector>

constexpr char DAXSU_SOCKET_FOLDER[] = "/var/opt/TOLXzel/temp";

// The descriptors of the redirected streams (input, output, error order);
// false when none is redirected.
bool PrepareDomainSocketData(int mask, std::vector<int>& descriptors);
// Raises 075E unless `folder`/`name` is a socket the provider made.
void CheckDescriptorSocket(std::string const& folder, std::string const& name);
int RunCommand();
