// testvault: the project's stand-in Vault (VaultOptions.h for the command
// line, VaultSeed.h for the seed, VaultDispatcher.h for the wire).
//
// Exit status: 0 after SIGTERM or SIGINT, 2 for a wrong command line, 1 when
// the Vault cannot start (its reason on standard error).

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testvault/FixedRandom.h"
#include "testvault/VaultCrypto.h"
#include "testvault/VaultOptions.h"
#include "testvault/VaultServer.h"

namespace {

constexpr char kUsage[] =
    "Use: testvault --seed FILE --listen ADDR:PORT[,...] --log FILE [--state FILE] "
    "[--control SOCK]\n";

int Fail(std::string const& reason) {
    std::fprintf(stderr, "testvault: %s\n", reason.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    testvault::VaultOptions options;
    std::string error;
    if (!testvault::ParseVaultOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "testvault: %s\n%s", error.c_str(), kUsage);
        return 2;
    }

    // Stop signals arrive through a signalfd on the main thread only.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int const signalFd = signalfd(-1, &stop, SFD_CLOEXEC);
    if (signalFd < 0)
        return Fail("cannot watch the stop signals");

    // The transport's tests hold the bytes on the wire to recorded captures.
    if (std::getenv("KEYWARD_TESTVAULT_FIXED_RANDOM") != nullptr) {
        fixedrandom::Install();
        fixedrandom::EnterLane(0);
    }
    if (!testvault::StartVaultLayers(error))
        return Fail(error);

    testvault::VaultLog log;
    if (!log.Open(options.log))
        return Fail("cannot open the log " + options.log);
    testvault::VaultSeed seed;
    if (!seed.Load(options.seed, options.state, error))
        return Fail(error);
    testvault::FaultList faults;
    for (testvault::Fault const& fault : seed.Faults())
        faults.Add(fault);

    testvault::VaultContext context(seed, log, faults);
    testvault::VaultServer server(context);
    if (!server.Listen(options.listen, error) ||
        (!options.control.empty() && !server.ListenControl(options.control, error)))
        return Fail(error);

    std::string ready = "READY";
    for (std::string const& bound : server.Bound())
        ready += " " + bound;
    log.Write(testvault::JsonLine().Text("event", "ready").Text("listen", ready.substr(6)));
    std::printf("%s\n", ready.c_str());
    std::fflush(stdout);

    server.Run(signalFd);
    log.Write(testvault::JsonLine().Text("event", "stop"));
    ::close(signalFd);
    return 0;
}
