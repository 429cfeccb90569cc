// The hostile client: one mode per way of attacking the daemon's
// identification of its caller. Each mode prints what it got on standard
// output and returns one of the exit statuses below.
//
// Every mode takes the daemon's port, the application identifier and the
// query first (HostileTarget), then arguments of its own.

#pragma once

#include <string>
#include <vector>

namespace hostile {

constexpr int kGotPassword = 0;
constexpr int kUsage = 2;
constexpr int kRefused = 3;
constexpr int kFailed = 4;

struct Target {
    int port = 0;
    std::string appId;
    std::string query;
};

// A mode's entry: its arguments after the target's three.
using ModeFunction = int (*)(Target const& target, std::vector<std::string> const& args);

struct Mode {
    char const* name;
    char const* usage;  // the mode's own arguments
    ModeFunction run;
};

// The modes (one source file each).
int FramesMmap(Target const&, std::vector<std::string> const&);
int LockExec(Target const&, std::vector<std::string> const&);
int InFlight(Target const&, std::vector<std::string> const&);
int AddFd(Target const&, std::vector<std::string> const&);
int Beside(Target const&, std::vector<std::string> const&);
int BindSquat(Target const&, std::vector<std::string> const&);
int Plant(Target const&, std::vector<std::string> const&);
int PtraceAttach(Target const&, std::vector<std::string> const&);
int Preload(Target const&, std::vector<std::string> const&);
int Stall(Target const&, std::vector<std::string> const&);
int Hold(Target const&, std::vector<std::string> const&);
int Flood(Target const&, std::vector<std::string> const&);
int Ask(Target const&, std::vector<std::string> const&);
int Forked(Target const&, std::vector<std::string> const&);
int HandOn(Target const&, std::vector<std::string> const&);
int Forge(Target const&, std::vector<std::string> const&);
int ForgeHere(Target const&, std::vector<std::string> const&);
int ForgeDropped(Target const&, std::vector<std::string> const&);
int ForgeShell(Target const&, std::vector<std::string> const&);
int ForgeShellForked(Target const&, std::vector<std::string> const&);
int MapCode(Target const&, std::vector<std::string> const&);
int Fuse(Target const&, std::vector<std::string> const&);
int FuseLibrary(Target const&, std::vector<std::string> const&);
int Hint(Target const&, std::vector<std::string> const&);
int Move(Target const&, std::vector<std::string> const&);
int Supervised(Target const&, std::vector<std::string> const&);
int Steered(Target const&, std::vector<std::string> const&);
int Filtered(Target const&, std::vector<std::string> const&);

}  // namespace hostile
