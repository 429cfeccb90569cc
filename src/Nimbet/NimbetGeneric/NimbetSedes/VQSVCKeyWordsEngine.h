#pragma once
// Self-registration of the Vault protocol's keywords.
//
// Every row of the keyword table (VQSVCKeyWordsTable.h) has a class
// VQSVCKEYWORD_<NAME>_ASSIGN_CLASS, declared here from the table, with one
// static object VQSVCKEYWORD_<NAME>_ASSIGN_CLASS::Vqsvckeyword<NAME>Assign.
// VQSVCKeyWordsEngine.cpp defines all of them in table order, so static
// initialisation constructs them in that order before main; each constructor
// registers its object with the engine, which enters the keyword's text under
// its id in the id-to-text table (VQSVCSetKeyWordName, VQSVCKeyWords.h). At
// exit the objects are destroyed in the reverse order; a destructor releases
// the object's copy of its text only, so the id-to-text table keeps its texts.
//
// Registration does not depend on the order in which units initialise: the
// engine is created on first use (its pointer is constant-initialised), and the
// tables it writes are zero- or constant-initialised storage.
//
// Threads: registration runs during static initialisation only, without a
// lock; nothing changes afterwards. Failure: lack of memory propagates out of
// static initialisation.

#include <list>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

// The base of every keyword class: the keyword's id and its own copy of the
// keyword's text, both fixed at construction. Registers nothing by itself.
class VQSVCKEYWORD_ASSIGN_CLASS_BASE {
public:
    VQSVCKEYWORD_ASSIGN_CLASS_BASE(int id, std::string const& text) : m_iId(id), m_strText(text) {}
    VQSVCKEYWORD_ASSIGN_CLASS_BASE(VQSVCKEYWORD_ASSIGN_CLASS_BASE const&) = delete;
    VQSVCKEYWORD_ASSIGN_CLASS_BASE& operator=(VQSVCKEYWORD_ASSIGN_CLASS_BASE const&) = delete;
    virtual ~VQSVCKEYWORD_ASSIGN_CLASS_BASE() = default;

    int GetId() const { return m_iId; }
    std::string const& GetText() const { return m_strText; }

private:
    int m_iId;
    std::string m_strText;
};

// The registry of keyword objects: one engine per process, created by the first
// Instance call and never destroyed. It keeps the registered objects in
// registration order (it never owns, copies or deletes them) and enters each
// text in the id-to-text table. A repeated id is accepted: both objects stay in
// the list and the later text replaces the earlier one in the table.
class VQSVCKeyWordsEngine {
public:
    static VQSVCKeyWordsEngine* Instance();

    // Appends the object to the list, then enters its text under its id.
    void Register(VQSVCKEYWORD_ASSIGN_CLASS_BASE* keyword);
    // No effect; the transport's start-up calls it so that the engine exists.
    void Unregister() {}

    // The registered objects in registration order (for inspection only).
    std::list<VQSVCKEYWORD_ASSIGN_CLASS_BASE*> const& GetKeyWords() const { return m_KeyWords; }

    virtual ~VQSVCKeyWordsEngine() = default;

    static VQSVCKeyWordsEngine* singlton;

private:
    VQSVCKeyWordsEngine() = default;

    std::list<VQSVCKEYWORD_ASSIGN_CLASS_BASE*> m_KeyWords;
};

#define VQSVC_KEYWORD_CLASS(id, NAME, text, secret)                                    \
    class VQSVCKEYWORD_##NAME##_ASSIGN_CLASS : public VQSVCKEYWORD_ASSIGN_CLASS_BASE { \
    public:                                                                            \
        VQSVCKEYWORD_##NAME##_ASSIGN_CLASS()                                           \
            : VQSVCKEYWORD_ASSIGN_CLASS_BASE(VQSVCKEYWORD_ID_##NAME,                   \
                                             std::string(VQSVCKEYWORD_##NAME)) {       \
            VQSVCKeyWordsEngine::Instance()->Register(this);                           \
        }                                                                              \
        ~VQSVCKEYWORD_##NAME##_ASSIGN_CLASS() override = default;                      \
        static VQSVCKEYWORD_##NAME##_ASSIGN_CLASS Vqsvckeyword##NAME##Assign;          \
    };
VQSVC_KEYWORD_TABLE(VQSVC_KEYWORD_CLASS)
#undef VQSVC_KEYWORD_CLASS
