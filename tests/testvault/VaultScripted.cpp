// Scripted answers: a service that no handler serves answers from the
// seed's [Answer.<service>.<n>] sections, the n-th request of the service
// with the n-th answer (later requests with the last one), so that a client
// call is tried against a Vault without a handler of its own. The records
// are written by the record classes, like every other answer.
//
// Pushed answers: after the answer to a process-type request, the seed's
// [Push.<service>.<n>] goes to the client's output socket, which listens on
// the control connection's own address and port. It is one sealed frame: the
// answer header in the session's layout, the end block and the records,
// sealed with the seal of the control connection after its answer (the
// chain the client's session seal follows). The Vault closes that connection
// after the push; the client's next request connects again.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "testvault/VaultRecords.h"
#include "testvault/VaultServices.h"
#include "testvault/VaultWire.h"

namespace testvault {

namespace {

std::mutex g_CountMutex;
std::map<std::string, int> g_Requests;  // service -> requests answered so far
std::map<std::string, int> g_Pushes;    // service -> process-type requests pushed to so far

// The scripted entry for the next request of `service` (pushed or answered).
SeedAnswer const* NextScripted(VaultSeed const& seed, std::string const& service, bool push) {
    int n = 0;
    {
        std::lock_guard<std::mutex> lock(g_CountMutex);
        n = ++(push ? g_Pushes : g_Requests)[service];
    }
    SeedAnswer const* chosen = nullptr;
    for (SeedAnswer const& scripted : seed.Answers())
        if (scripted.push == push && scripted.service == service && scripted.n <= n &&
            (chosen == nullptr || scripted.n > chosen->n))
            chosen = &scripted;
    return chosen;
}

void FillScripted(SeedAnswer const& chosen, BINVERSIONINFO const* peer, RequestAnswer& answer) {
    std::string why;
    for (SeedAnswerRecord const& record : chosen.records) {
        std::vector<RecordValue> values;
        for (auto const& [field, text] : record.fields)
            values.push_back({field.c_str(), ScriptedText{text}});
        if (!AddRecord(answer, record.type, peer, values, why)) {
            answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
            return;
        }
    }
    answer.raw += chosen.raw;
    if (chosen.rc != 0 || !chosen.text.empty())
        answer.Fail(chosen.text, chosen.rc != 0 ? chosen.rc : -1);
}

// A connection to the client's output socket: the control connection's peer.
int ConnectToOutputSocket(std::string const& peer, std::string& why) {
    std::size_t const colon = peer.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (colon == std::string::npos ||
        ::inet_pton(AF_INET, peer.substr(0, colon).c_str(), &address.sin_addr) != 1) {
        why = "no address in " + peer;
        return -1;
    }
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(peer.substr(colon + 1))));
    // The client opens the socket once it has read the answer: a refused
    // connection is tried again for a while.
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < until);
    why = "the output socket " + peer + " takes no connection";
    return -1;
}

}  // namespace

bool ServeScriptedAnswer(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    SeedAnswer const* chosen =
        NextScripted(exchange.Seed(), exchange.message.requests[index].service, false);
    if (chosen == nullptr)
        return false;
    FillScripted(*chosen, exchange.RecordPeer(), answer);
    return true;
}

bool PushScriptedAnswer(Exchange& exchange, std::size_t index) {
    std::string const& service = exchange.message.requests[index].service;
    SeedAnswer const* chosen = NextScripted(exchange.Seed(), service, true);
    if (chosen == nullptr)
        return true;
    RequestAnswer answer;
    FillScripted(*chosen, exchange.RecordPeer(), answer);
    std::string records;
    for (AnswerRecord const& record : answer.records)
        records += record.bytes;
    std::string why, endBlock;
    std::vector<unsigned char> header;
    bool sent = EndBlockBytes(exchange.RecordPeer(), answer, records.size(), 0, 0, endBlock, why);
    if (sent) {
        PROCESS_HEADER const host =
            MakeHeader(VQ_OPERATION_ANSWER, exchange.sessionWord, 0, exchange.EchoName(), 1,
                       static_cast<std::int64_t>(endBlock.size() + records.size()));
        sent = ToWire(VQ_TYPE_PROCESS_HEADER, exchange.layout, &host, 0, header, why);
    }
    int const fd = sent ? ConnectToOutputSocket(exchange.control.Peer(), why) : -1;
    if (fd >= 0) {
        Connection output(fd, 0, exchange.control.Peer());
        std::string const plain = std::string(header.begin(), header.end()) + endBlock + records;
        sent = SendFrame(output, exchange.seal, plain.data(), plain.size(), why);
        // The client takes the pushed connection for its control connection:
        // it is served from here on, as a real Vault does.
        if (sent && exchange.context.adopt)
            exchange.context.adopt(output.Release(), exchange.control.Peer());
        output.Close();
    }
    exchange.Log(JsonLine()
                     .Text("event", "push")
                     .Text("service", service)
                     .Bool("sent", fd >= 0 && sent)
                     .Number("rc", answer.rc)
                     .Text("reason", why));
    return fd >= 0 && sent;
}

}  // namespace testvault
