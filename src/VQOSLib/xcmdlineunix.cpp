#include "VQOSLib/xcmdlineunix.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// Stores characters and argument starts when the caller gave buffers, and
// counts them always.
class ArgumentSink {
public:
    ArgumentSink(char** argv, char* args) : argv_(argv), args_(args) {}

    void StartArgument() {
        if (argv_ != nullptr) {
            *argv_++ = args_;
        }
        ++argumentCount_;
    }
    void Put(char c) {
        if (args_ != nullptr) {
            *args_++ = c;
        }
        ++characterCount_;
    }
    void PutRepeated(char c, int times) {
        for (int i = 0; i < times; ++i) {
            Put(c);
        }
    }
    void EndArgument() { Put('\0'); }
    void Finish(int* numargs, int* numchars) {
        if (argv_ != nullptr) {
            *argv_ = nullptr;
        }
        if (numargs != nullptr) {
            *numargs = argumentCount_ + 1;
        }
        if (numchars != nullptr) {
            *numchars = characterCount_;
        }
    }

private:
    char** argv_;
    char* args_;
    int argumentCount_ = 0;
    int characterCount_ = 0;
};

// The program name: quotes group, backslashes are ordinary.
const char* ParseProgram(const char* p, ArgumentSink& sink) {
    sink.StartArgument();
    char quote = '\0';
    for (; *p != '\0'; ++p) {
        if (quote != '\0') {
            if (*p == quote) {
                quote = '\0';
            } else {
                sink.Put(*p);
            }
        } else if (IsQuote(*p)) {
            quote = *p;
        } else if (IsBlank(*p)) {
            break;
        } else {
            sink.Put(*p);
        }
    }
    sink.EndArgument();
    return p;
}

// One further argument starting at a non-blank character.
const char* ParseArgument(const char* p, ArgumentSink& sink) {
    sink.StartArgument();
    char quote = '\0';
    while (*p != '\0') {
        int backslashes = 0;
        while (*p == '\\') {
            ++backslashes;
            ++p;
        }
        const char c = *p;
        if (IsQuote(c)) {
            sink.PutRepeated('\\', backslashes / 2);
            if (backslashes % 2 == 1) {
                sink.Put(c);  // escaped quote
            } else if (quote == '\0') {
                quote = c;  // opens a stretch
            } else if (c != quote) {
                sink.Put(c);  // the other kind is plain inside a stretch
            } else if (p[1] == '"') {
                sink.Put('"');  // quote then double quote: one literal double quote
                ++p;
            } else {
                quote = '\0';  // closes the stretch
            }
            ++p;
        } else if (IsBlank(c)) {
            sink.PutRepeated('\\', backslashes / 2);
            if (backslashes % 2 == 1 || quote != '\0') {
                sink.Put(c);
                ++p;
            } else {
                break;
            }
        } else {
            sink.PutRepeated('\\', backslashes);
            if (c == '\0') {
                break;
            }
            sink.Put(c);
            ++p;
        }
    }
    sink.EndArgument();
    return p;
}

}  // namespace

void parse_cmdline(const char* line, char** argv, char* args, int* numargs, int* numchars) {
    ArgumentSink sink(argv, args);
    const char* p = line == nullptr ? "" : line;
    if (*p != '\0') {
        p = ParseProgram(p, sink);
        for (;;) {
            while (IsBlank(*p)) {
                ++p;
            }
            if (*p == '\0') {
                break;
            }
            p = ParseArgument(p, sink);
        }
    }
    sink.Finish(numargs, numchars);
}
