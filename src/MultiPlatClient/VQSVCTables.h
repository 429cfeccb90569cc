#pragma once
// The rows of every family's service table (VQSVCServiceTable.h), for the
// checks that walk all of them (a service's keyword order, its service id).
// The rows are constant and shared by all threads.

#include "MultiPlatClient/VQSVCFrame.h"

#include <span>

std::span<VQSVCRow const> VQSVCSafeRows();
std::span<VQSVCRow const> VQSVCSafeAdminRows();
std::span<VQSVCRow const> VQSVCUserRows();
std::span<VQSVCRow const> VQSVCDirectoryRows();
std::span<VQSVCRow const> VQSVCControlRows();
std::span<VQSVCRow const> VQSVCLocationRows();
std::span<VQSVCRow const> VQSVCLockRows();
std::span<VQSVCRow const> VQSVCFileRows();
std::span<VQSVCRow const> VQSVCSearchRows();
std::span<VQSVCRow const> VQSVCTransportRows();
