#pragma once
// Runs the built Mintcard program as a user would: with arguments, in a
// folder, with its standard output and error captured, or on a
// pseudo-terminal with answers typed at its prompts.

#include <sys/types.h>

#include <string>
#include <vector>

struct MintcardRun {
    int status = -1;  // the exit code, or -1 when it did not exit
    std::string out;
    std::string err;
};

// Mintcard with these arguments (the program name is added), in `folder`.
MintcardRun RunMintcard(std::vector<std::string> const& args, std::string const& folder);

// Starts Mintcard without waiting; its pid. Output goes to /dev/null.
pid_t StartMintcard(std::vector<std::string> const& args, std::string const& folder);
// Waits for a started run; its exit code.
int WaitMintcard(pid_t pid);

// Mintcard on a pseudo-terminal: each answer is typed (with a line feed)
// once the output ends with its prompt's text; everything the terminal
// showed is returned in `out` (standard output and error together).
struct PromptAnswer {
    std::string prompt;  // the end of the output to wait for
    std::string answer;
    // A hidden answer is typed only once the terminal's echo is off.
    bool hidden = false;
};
MintcardRun RunMintcardOnTerminal(std::vector<std::string> const& args, std::string const& folder,
                                  std::vector<PromptAnswer> const& answers);
