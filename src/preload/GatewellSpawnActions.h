#pragma once
// posix_spawn's file actions, as the command guard judges them.
//
// The entries that build a list of file actions (the system library's
// posix_spawn_file_actions_init, its add entries and destroy) keep each
// list's actions here, by the list's address, in the order they were added.
// At a spawn the list is built anew from what was kept:
//   - each open is judged as an open of this process's (GatewellFiles.h),
//     relative to the folder that the list's chdir and fchdir actions have
//     given the child by then, and made through the descriptor judged;
//   - every descriptor the guard holds for the child (the files judged, the
//     program that starts) lies above every descriptor the list names, and
//     a closefrom of the list leaves those open, so that no action replaces
//     what was judged.
// A list the guard did not see built (not made by those entries, or with
// actions added by hand since) is refused under the bits that judge a start
// or its files (2, 4, 8), with RUXPL021E.
//
// Errors are errno values, as posix_spawn returns them. One owner, one
// thread; the records themselves are shared by every thread.

#include <spawn.h>

#include <memory>
#include <string>
#include <vector>

#include "preload/GatewellFiles.h"

namespace gatewell {

class SpawnActions {
public:
    // The actions `given` to a spawn (null: none).
    explicit SpawnActions(posix_spawn_file_actions_t const* given) : m_given(given) {}
    ~SpawnActions();
    SpawnActions(SpawnActions const&) = delete;
    SpawnActions& operator=(SpawnActions const&) = delete;

    // Judges the actions: 0, or the error of the refusal (after its
    // message). Unjudged, they are passed on as they are.
    int Prepare();
    // The lowest descriptor the guard may hold for the child (0: any).
    int Floor() const { return m_floor; }
    // Into `list`, the actions for the spawn: built anew, a closefrom
    // keeping `held` (the program's descriptors) and the files judged open;
    // or the given list, when the guard passes it on as it is. 0, or the
    // system library's error.
    int List(std::vector<int> const& held, posix_spawn_file_actions_t const*& list);

    struct Action {
        enum Kind { kOpen, kClose, kDup2, kChdir, kFchdir, kCloseFrom, kTcsetpgrp };
        Kind kind = kClose;
        int fd = -1;       // the descriptor acted on (dup2: the one copied)
        int to = -1;       // dup2: the descriptor it becomes
        std::string path;  // open, chdir
        int flags = 0;     // open
        mode_t mode = 0;   // open
    };

private:
    int Judge(std::vector<Action> const& kept);

    posix_spawn_file_actions_t const* m_given = nullptr;
    bool m_passOn = true;
    int m_floor = 0;
    std::vector<Action> m_planned;
    std::vector<std::unique_ptr<OpenPlan>> m_plans;
    std::vector<int> m_owned;
    bool m_built = false;
    posix_spawn_file_actions_t m_list{};
};

// The records of the entries (any thread): a list started anew (init),
// ended (destroy), and an action added.
void StartActions(void const* list);
void ForgetActions(void const* list);
void KeepAction(void const* list, SpawnActions::Action const& action);

}  // namespace gatewell
