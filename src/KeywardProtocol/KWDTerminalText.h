#pragma once
// Texts that come from a peer (the provider, the command-execution service)
// made safe to show on the user's terminal: every control character (below
// 0x20, and 0x7F) becomes '?', so that no escape sequence of the peer's
// reaches the terminal. Other bytes pass unchanged. Thread-safe, never fails.

#include <cstddef>
#include <string>

std::string KWDTerminalText(char const* text, std::size_t length);
inline std::string KWDTerminalText(std::string const& text) {
    return KWDTerminalText(text.data(), text.size());
}
