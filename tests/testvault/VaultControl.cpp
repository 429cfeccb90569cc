/*
 * Carries out one control line and returns its one-line answer. The line is split at its first
 * blank into a command and the rest; the command picks the branch, and ParseKeys turns the rest
 * into the map that FaultList::Parse or HandleSeedChange reads. VaultDispatcher also runs the text
 * of a seed-change fault through here, with null switches, so such a line cannot pause or resume
 * the Vault.
 */
#include "testvault/VaultControl.h"

#include <map>

namespace testvault {

namespace {

// Splits "k=v k=v Text=rest of the line" into its keys.
bool ParseKeys(std::string const& text, std::map<std::string, std::string>& keys,
               std::string& error) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        if (pos >= text.size())
            break;
        std::size_t const equals = text.find('=', pos);
        std::size_t const space = text.find(' ', pos);
        // A blank ahead of the next equals sign means a bare word: in "foo Kind=x" the blank is at
        // 3 and the sign at 8, so the line is refused.
        if (equals == std::string::npos || (space != std::string::npos && space < equals)) {
            error = "expected key=value at \"" + text.substr(pos) + "\"";
            return false;
        }
        std::string const key = text.substr(pos, equals - pos);
        // Text ends the scan, as its value may hold blanks and equals signs: "Kind=a Text=b c=d"
        // gives Text "b c=d". A repeated key keeps its last value.
        if (key == "Text") {
            keys[key] = text.substr(equals + 1);
            return true;
        }
        std::size_t const end = text.find(' ', equals);
        keys[key] = text.substr(equals + 1, end == std::string::npos ? end : end - equals - 1);
        pos = end == std::string::npos ? text.size() : end;
    }
    return true;
}

}  // namespace

std::string HandleControlLine(std::string const& line, FaultList& faults, VaultLog& log,
                              VaultSwitches* switches, VaultSeed* seed) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    std::string const command = text.substr(0, text.find(' '));
    std::string const rest = command.size() < text.size() ? text.substr(command.size() + 1) : "";
    if (command == "clear" && rest.empty()) {
        faults.Clear();
        log.Write(JsonLine().Text("event", "control").Text("command", "clear"));
        return "ok";
    }
    if ((command == "pause" || command == "resume") && rest.empty()) {
        if (switches == nullptr)
            return "error this Vault cannot " + command;
        std::string const why = command == "pause" ? switches->Pause() : switches->Resume();
        return why.empty() ? "ok" : "error " + why;
    }
    if (command == "fault") {
        std::map<std::string, std::string> keys;
        std::string error;
        Fault fault;
        if (!ParseKeys(rest, keys, error) || !FaultList::Parse(keys, fault, error))
            return "error " + error;
        int const n = faults.Add(fault);
        log.Write(JsonLine()
                      .Text("event", "control")
                      .Text("command", "fault")
                      .Number("fault", n)
                      .Text("kind", FaultList::KindName(fault.kind)));
        return "ok";
    }
    // With a null seed these commands fall through to the unknown-command answer.
    // HandleSeedChange's result needs no test, since IsSeedChange has matched the same names.
    if (seed != nullptr && IsSeedChange(command)) {
        std::map<std::string, std::string> keys;
        std::string answer;
        if (!ParseKeys(rest, keys, answer))
            return "error " + answer;
        HandleSeedChange(command, keys, *seed, answer);
        log.Write(
            JsonLine().Text("event", "control").Text("command", command).Text("answer", answer));
        return answer;
    }
    return "error unknown command \"" + command + "\"";
}

}  // namespace testvault
