#pragma once
// The value types that provider-protocol fields are held in, and the wiping
// of the standard strings that the XML layer hands out.
//
// Keys of the Stringic maps compare without regard to ASCII case (a map holds
// at most one entry per name in any case; an updated entry keeps the spelling
// it was first stored under); keys of the MuscleString maps compare byte for
// byte. The secret map holds its values in wiping strings: it carries the
// su front end's options, the Vault password among them.

#include <list>
#include <map>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"

using CKWDStringList = std::list<Stringic>;
using CKWDStringMap = std::map<Stringic, Stringic>;
using CKWDCaseSensitiveMap = std::map<MuscleString, MuscleString>;
using CKWDSecretMap = std::map<MuscleString, destructablestring>;
using CKWDMapList = std::map<Stringic, std::list<Stringic>>;
// The texts of one attribute read by name; wiped when they go, since the
// client library reads passwords this way.
using CKWDAttributeValues = std::vector<destructablestring>;

// Sets every character of `text` to zero (explicit_bzero); the length stays.
void KWDWipe(std::string& text);

// A standard string that is wiped when it goes: the texts that the XML layer
// returns (node values, written documents) may hold passwords.
class CKWDWipedText {
public:
    CKWDWipedText() = default;
    explicit CKWDWipedText(std::string text) : m_text(std::move(text)) {}
    ~CKWDWipedText() { KWDWipe(m_text); }
    CKWDWipedText(CKWDWipedText const&) = delete;
    CKWDWipedText& operator=(CKWDWipedText const&) = delete;
    CKWDWipedText& operator=(std::string text) {
        KWDWipe(m_text);
        m_text = std::move(text);
        return *this;
    }

    std::string& Text() { return m_text; }
    std::string const& Text() const { return m_text; }
    char const* Cstr() const { return m_text.c_str(); }

private:
    std::string m_text;
};
