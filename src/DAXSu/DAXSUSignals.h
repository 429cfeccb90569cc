#pragma once
// The front end's signals. Handlers do only async-signal-safe work:
//
// - Before the relay starts (the dialogue, the hand-over), SIGQUIT, SIGTERM
//   and SIGHUP put the user's terminal back as it was before the front end
//   changed it (one tcsetattr with the attributes saved by
//   SaveTerminalForSignals), then take their default effect.
// - While the relay runs (InstallSignalHandlers), movesig only writes the
//   signal's number to a self-pipe. The relay loop waits on its read end
//   (GetSignalPipe) and calls DrainSignals, which handles the signals in the
//   order they came: SIGINT, SIGQUIT, SIGTERM become signal records on the
//   control pipe, SIGWINCH a window-size record; stop and continue are
//   relayed alternately (a stop after a relayed stop stops the front end
//   itself, movesig2; a continue after a relayed continue is not relayed),
//   and a relayed continue sets echo and canonical input off again. SIGQUIT
//   and SIGTERM (after their record) and SIGHUP then restore the terminal and
//   end the front end by their default action.
//
// Failure: none towards the caller; a record that cannot be written is
// logged (070W) and dropped. Main thread only.

void SaveTerminalForSignals(int terminalFd);
void InstallTerminatingHandlers();
void InstallSignalHandlers();
// The read end of the self-pipe (-1 before InstallSignalHandlers).
int GetSignalPipe();
// Handles every signal that has come since the last call.
void DrainSignals();

void movesig(int signal);
void movesig2(int signal);
