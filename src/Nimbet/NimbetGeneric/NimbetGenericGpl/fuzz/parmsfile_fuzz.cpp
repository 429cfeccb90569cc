// Fuzz target of the parameter-file reader. The first byte of the input
// chooses how the stream is made, the rest is the file, written to a private
// temporary folder and loaded:
//   bit 0  strict (an undeclared parameter is refused)
//   bit 1  a descriptor tree (typed values, defaults, mandatory parameters)
//          is set and, after the load, the tree is checked against it
//   bit 2  blanks separate texts too (",; " as the legacy credential files)
//   bit 3  section end marks ("[/Name]")
//   bit 4  nested sections
//   bit 5  a blank is the assignment mark
//   bit 6  every text of every parameter is set again before the save, so
//          the writer quotes the texts instead of copying what was read
// A file that loads is saved to an output string, which is loaded again by
// a stream made the same way: it must read back the same tree (sections
// without entries aside, whose headers are not written), and when the first
// tree passed the descriptor check, so must the second.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"

namespace {

enum Flags : uint8_t {
    kStrict = 1,
    kDescriptor = 2,
    kBlankSeparates = 4,
    kEndMarks = 8,
    kNested = 16,
    kBlankAssignment = 32,
    kEdit = 64,
};

std::string g_folder;
std::string g_input;
std::string g_saved;
CQZGParmsDescriptor* g_descriptor = nullptr;

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
    delete g_descriptor;
}

// A descriptor with every kind of attribute, a named section with a
// mandatory parameter and a section of any name.
CQZGParmsDescriptor* MakeDescriptor() {
    auto* root = new CQZGParmsDescriptor(Stringic("Fuzz.ini"));
    root->AddStringParm(Stringic("Name"), false)->SetMaxLength(64);
    root->AddIPParm(Stringic("Address"), false, true)->SetMaxValues(32);
    root->AddIPParm(Stringic("Dotted"), false, false);
    root->AddNumericParm(Stringic("Port"), false, 1, 65535, 1858);
    root->AddNumericParmFlagged(Stringic("Offset"), false, std::numeric_limits<int64_t>::min(),
                                std::numeric_limits<int64_t>::max());
    root->AddYesNoParm(Stringic("Debug"), false, false);
    root->AddChoiceParm(Stringic("Proxy"), false, Stringic("HTTP,SOCKS"), Stringic("HTTP"));
    CQZGParmStringAttr* hosts = root->AddStringParm(Stringic("Hosts"), false, Stringic("local"));
    hosts->SetMaxValues(8);
    hosts->SetAllowSpaces();
    hosts->SetAllowCommas();
    hosts->SetInvalidChars(MuscleString("*?"));
    auto* main = new CQZGParmsDescriptor(Stringic("Main"), Stringic("Main"), 1);
    main->AddStringParm(Stringic("User"), true);
    main->AddNumericParm(Stringic("Timeout"), false, 1, 3600, 30);
    root->AddSectionDescriptor(main);
    auto* any = new CQZGParmsDescriptor(Stringic("Any"), Stringic(""), 3);
    any->AddYesNoParm(Stringic("Trace"), false, true);
    any->AddStringParm(Stringic("Label"), false, Stringic("none"));
    root->AddSectionDescriptor(any);
    return root;
}

std::unique_ptr<CQZGParmsStreamFile> MakeStream(std::string const& path, uint8_t flags) {
    bool const blankAssignment = (flags & kBlankAssignment) != 0;
    char const* const separators = blankAssignment ? "," : (flags & kBlankSeparates) ? ",; " : ",;";
    bool const endMarks = (flags & kEndMarks) != 0;
    auto stream = std::make_unique<CQZGParmsStreamFile>(
        MuscleString("FuzzParmsFile"), MuscleString(path.c_str()),
        MuscleString(blankAssignment ? " " : "="), MuscleString(separators), MuscleString("#"),
        MuscleString("["), MuscleString("]"), MuscleString(endMarks ? "[/" : ""),
        MuscleString(endMarks ? "]" : ""), (flags & kNested) != 0, (flags & kStrict) != 0);
    if ((flags & kDescriptor) != 0)
        stream->SetDescriptor(g_descriptor);
    return stream;
}

void Write(std::string const& path, char const* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(data, static_cast<std::streamsize>(size));
}

// What a save must keep of a section: its name, the header's extra text
// and, in order, its comment lines and its parameters (name, indentation,
// texts and, for one not edited, the right-hand side as read).
void Describe(CQZGParmsSection const* section, std::string& out) {
    if (section->GetParent() != nullptr && section->GetValuesCount() == 0 &&
        section->GetSubSectionsCount() == 0)
        return;
    out += "[";
    out += section->GetName().Cstr();
    out += "|";
    out += section->GetHeaderExtraText().Cstr();
    out += "]\n";
    for (unsigned long i = 1; i <= section->GetValuesCount(); ++i) {
        CQZGParmValue const* value = section->GetValue(i);
        Stringic const& raw = value->GetRawLine();
        if (value->IsRawLine()) {
            out += "#";
            out.append(raw.Cstr(), raw.Length());
            out += "\n";
            continue;
        }
        unsigned indentation = 0;
        while (indentation < raw.Length() && raw[indentation] == ' ')
            ++indentation;
        out += std::to_string(indentation) + ":";
        out += value->GetName().Cstr();
        out += "=";
        if (!value->IsEdited())
            out += value->GetRawValueText().Cstr();
        for (Stringic const& text : value->GetTexts()) {
            out += "<";
            out.append(text.Cstr(), text.Length());
            out += ">";
        }
        out += "\n";
    }
    for (unsigned long i = 1; i <= section->GetSubSectionsCount(); ++i)
        Describe(section->GetSubSection(i), out);
}

// Sets every text of every parameter again (as an editor would), which
// marks it edited. False when a text is refused on validation.
bool EditAll(CQZGParmsSection* section) {
    for (unsigned long i = 1; i <= section->GetValuesCount(); ++i) {
        CQZGParmValue* value = section->GetValue(i);
        if (value->IsRawLine())
            continue;
        for (unsigned long t = 1; t <= value->GetValuesCount(); ++t) {
            Stringic const text = value->GetTexts()[t - 1];
            try {
                value->SetStringValue(t, text);
            } catch (CQZGParmsException const&) {
                return false;
            }
        }
    }
    for (unsigned long i = 1; i <= section->GetSubSectionsCount(); ++i)
        if (!EditAll(section->GetSubSection(i)))
            return false;
    return true;
}

// Reads what the descriptor check made of the typed parameters.
void ReadTyped(CQZGParmsStreamFile const& stream) {
    int64_t number = 0;
    bool yes = false;
    CQZGIP address;
    Stringic text;
    stream.GetNumericValue(MuscleString("\\Port"), number);
    stream.GetNumericValue(MuscleString("\\Offset"), number);
    stream.GetNumericValue(MuscleString("\\Main\\Timeout"), number);
    stream.GetYesNoValue(MuscleString("\\Debug"), yes);
    for (unsigned long i = 0; i <= 33; ++i)
        stream.GetIPValue(MuscleString("\\Address"), i, address);
    stream.GetStringValue(MuscleString("\\Hosts"), 2, text);
    stream.GetStringValue(MuscleString("\\Main\\User"), text);
}

bool CheckValid(CQZGParmsStreamFile& stream) {
    try {
        stream.CheckValid();
    } catch (CQZGParmsException const&) {
        return false;
    }
    ReadTyped(stream);
    return true;
}

void RoundTrip(uint8_t flags, char const* data, size_t size) {
    Write(g_input, data, size);
    auto stream = MakeStream(g_input, flags);
    try {
        stream->Load();
    } catch (CQZGParmsException const&) {
        return;
    }
    bool const checked = (flags & kDescriptor) != 0 && CheckValid(*stream);
    if ((flags & kEdit) != 0 && !EditAll(stream->GetRootSection()))
        return;
    std::string before;
    Describe(stream->GetRootSection(), before);

    MuscleString saved;
    stream->SetOutputString(&saved);
    try {
        stream->Save();
    } catch (CQZGParmsException const& e) {
        // Only an edited text may be refused (one its quotes make too long):
        // what was read can always be written back.
        if ((flags & kEdit) == 0 || e.GetCode() != 41)
            __builtin_trap();
        return;
    }

    Write(g_saved, saved.Cstr(), saved.Length());
    auto again = MakeStream(g_saved, flags);
    try {
        again->Load();
    } catch (CQZGParmsException const&) {
        __builtin_trap();  // a saved file that does not load
    }
    if (checked && !CheckValid(*again))
        __builtin_trap();  // a saved file that no longer passes the check
    if ((flags & kEdit) != 0 && !EditAll(again->GetRootSection()))
        __builtin_trap();
    std::string after;
    Describe(again->GetRootSection(), after);
    if (after != before)
        __builtin_trap();  // the saved file reads back otherwise
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Scratch files in a memory file system where there is one: a long run
    // then waits on no disk write-back.
    std::error_code ignored;
    std::string folder = std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "/tmp";
    folder += "/parmsfile_fuzz_XXXXXX";
    if (mkdtemp(folder.data()) != nullptr) {
        g_folder = folder;
        g_input = g_folder + "/input.ini";
        g_saved = g_folder + "/saved.ini";
        g_descriptor = MakeDescriptor();
        std::atexit(RemoveFolder);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (g_folder.empty() || size == 0)
        return 0;
    RoundTrip(data[0], reinterpret_cast<char const*>(data) + 1, size - 1);
    g_ThreadError.GetRef().ClearError();
    return 0;
}
