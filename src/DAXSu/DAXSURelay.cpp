/*
 * Copies bytes between the user's terminal and the pseudo terminal's master in one poll loop that
 * also watches the provider connection and the signal pipe. A round builds its watch list from the
 * current state, waits, then serves signals, command output, typed input and the provider's answer
 * in that order. MoveChunk copies in both directions and reports an ended side by returning false,
 * which takes that side out of later rounds.
 */
#include "DAXSu/DAXSURelay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "DAXSu/CDAXSUExceptions.h"
#include "DAXSu/DAXSUSession.h"
#include "DAXSu/DAXSUSignals.h"
#include "KeywardProtocol/CKWDExecCmdResponses.h"
#include "KeywardProtocol/CKWDResponseBase.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "Qorlin/QorlinCommon/CQRLNTcpClient.h"

namespace {

constexpr int kWaitBeforeResponseMs = 1000;
// Counted anew by each poll, so it limits the silence after the response and not the total time.
constexpr int kWaitAfterResponseMs = 2000;
constexpr size_t kChunk = 4094;

// Moves one chunk from `from` to `to`; false when the reading side ended
// (end of file or an error that ends a terminal: EBADF, EIO, EPIPE).
template <class Read, class Write>
bool MoveChunk(Read read, Write write, char const* side) {
    char chunk[kChunk];
    // Read and write share this try block, so false can also mean that the receiving side is gone.
    try {
        size_t const got = read(chunk, sizeof chunk);
        write(chunk, got);
        explicit_bzero(chunk, got);  // typed input may be a password
        return true;
    } catch (UnixCommonUtilsIOEOFException const&) {
    } catch (UnixCommonUtilsBadFdException const&) {
    } catch (UnixCommonUtilsIOErrException const&) {
    } catch (UnixCommonUtilsBrokenPipeException const&) {
    } catch (UnixCommonUtilsIOException const& e) {
        if (e.GetCodeEx() != EIO && e.GetCodeEx() != ENXIO)
            throw;
    }
    // The size read is out of scope here, so the whole chunk is wiped.
    explicit_bzero(chunk, sizeof chunk);
    DAXSULogTrace(__LINE__, "066E Reading data from %s has ended.", side);
    return false;
}

}  // namespace

bool RedirectCommandOutput(CQZGOSOPsuedoTerminal& master, CRUXRequestMgr& manager,
                           int& returnCode) {
    CQZGOSOUnixTerminal* terminal = manager.GetUnixTerminal();
    int const socket = manager.GetTcpClient()->GetSocket();
    int const masterFd = master.GetFD();
    bool masterEnded = false;
    bool terminalEnded = !terminal->IsTerminalExists();
    bool responseReceived = false;
    bool foreground = terminal->IsTerminalActive();
    long long relayed = 0;
    std::unique_ptr<CKWDExecCmdResponse> response;
    // A master whose slave no process holds reports a hang-up at once, so
    // output written after the provider opens the slave would be missed if
    // the provider is slower than the first wait: the front end holds the
    // slave itself while it relays.
    int const slaveHold = ::open(master.GetSlaveName().Cstr(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Closes the slave on every way out, exceptions included. While it is open, the provider
    // closing its own side causes no hang-up on the master, so the byte count or the quiet wait
    // normally ends the loop.
    struct SlaveHold {
        int fd;
        ~SlaveHold() {
            if (fd >= 0)
                ::close(fd);
        }
    } const hold{slaveHold};
    DAXSULogTrace(__LINE__, "046I Start redirection of command output");
    DAXSULogTrace(__LINE__, "047I Master fd: %d", masterFd);
    for (bool stop = false; !stop;) {
        pollfd watch[4];
        nfds_t count = 0;
        // Slots shift as sources drop out, so each index is found anew per round and -1 marks an
        // absent source. With the master ended, for example, the socket takes slot 0.
        int masterAt = -1, terminalAt = -1, socketAt = -1, signalsAt = -1;
        if (!masterEnded) {
            masterAt = static_cast<int>(count);
            watch[count++] = {masterFd, POLLIN, 0};
        }
        if (!responseReceived) {
            socketAt = static_cast<int>(count);
            watch[count++] = {socket, POLLIN, 0};
            // Reading a terminal from the background can stop the process with SIGTTIN, so the
            // foreground is asked about again in each round.
            if (!terminalEnded && terminal->IsTerminalActive()) {
                terminalAt = static_cast<int>(count);
                watch[count++] = {terminal->GetFD(), POLLIN, 0};
            }
        }
        if (GetSignalPipe() >= 0) {
            signalsAt = static_cast<int>(count);
            watch[count++] = {GetSignalPipe(), POLLIN, 0};
        }
        DAXSULogTrace(__LINE__, "050I Select command is waiting for data from the server");
        int const ready =
            ::poll(watch, count, responseReceived ? kWaitAfterResponseMs : kWaitBeforeResponseMs);
        if (ready < 0) {
            int const err = errno;
            if (err == EINTR)
                continue;
            DAXSULogTrace(__LINE__, "052I Select command returned with code: %d (errno %d).", ready,
                          err);
            break;
        }
        if (ready == 0) {
            if (responseReceived) {
                DAXSULogTrace(__LINE__,
                              "072I Stopping the receiving loop after reaching the max allowed "
                              "time(%d) from the command end",
                              kWaitAfterResponseMs / 1000);
                break;
            }
            bool const active = terminal->IsTerminalActive();
            // A change of foreground is acted on in quiet rounds, while the response is
            // outstanding. Coming back to the foreground makes the process send itself SIGCONT;
            // going to the background is just remembered.
            if (foreground && !active) {
                foreground = false;
            } else if (!foreground && active) {
                ::kill(::getpid(), SIGCONT);
                foreground = true;
            }
            continue;
        }
        // Hang-ups and errors count as ready too: the read that follows turns them into an ended
        // side, while ignoring them would make poll return at once, round after round.
        auto isReady = [&watch](int at) {
            return at >= 0 && (watch[at].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
        };
        if (signalsAt >= 0 && isReady(signalsAt))
            DrainSignals();
        if (isReady(masterAt)) {
            DAXSULogTrace(__LINE__, "053I Reading data from master fd %d", masterFd);
            size_t moved = 0;
            masterEnded = !MoveChunk(
                [&master](char* out, size_t size) { return master.ReadBytes(out, size); },
                [&terminal, &moved](char const* data, size_t size) {
                    moved = size;
                    terminal->WriteBytes(data, size);
                },
                "psuedo terminal");
            relayed += static_cast<long long>(moved);
        }
        if (isReady(terminalAt)) {
            DAXSULogTrace(__LINE__, "061I Reading data from terminal %d", terminal->GetFD());
            terminalEnded = !MoveChunk(
                [&terminal](char* out, size_t size) { return terminal->ReadBytes(out, size); },
                [&master](char const* data, size_t size) { master.WriteBytes(data, size); },
                "terminal");
        }
        if (isReady(socketAt)) {
            std::unique_ptr<CKWDResponseBase> answer(manager.RecieveProviderResponse());
            auto* done = dynamic_cast<CKWDExecCmdResponse*>(answer.get());
            if (done == nullptr)
                DAXSU_THROW(CDAXSUInternalException, "034E Server response type %s is invalid",
                            answer->GetMessageElementType().Cstr());
            // Ownership moves to response without a second delete. Until here answer owns the
            // object, so the throw above frees it.
            answer.release();
            response.reset(done);
            returnCode = response->GetCommandRc();
            responseReceived = true;
        }
        // Tested in each round, because output can trail the response. If the response states 5000
        // bytes and 4094 are relayed, the loop reads on for the other 906.
        if (responseReceived && (response->IsOutputComplete(relayed) || masterEnded)) {
            DAXSULogTrace(__LINE__,
                          "071I Received %lld bytes from the stream. This is the same value as "
                          "received in the response meta data from the provider.",
                          relayed);
            stop = true;
        }
    }
    return responseReceived;
}
