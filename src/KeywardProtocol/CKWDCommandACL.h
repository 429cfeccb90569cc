#pragma once
// One command access-control list of the list-ACLs answer: the permission
// type, the command, the command group and the restrictions (names compare
// with case). Valid when the type and the command are both non-empty.
//
// A list-ACLs response and all its copies share their ACL objects (a change
// through one is seen through the others), so the list holds them through
// shared pointers: an object lives while any list refers to it, and no copy
// of a list can be left pointing at a deleted object.
// Not synchronised; shared objects stay on one thread.

#include <list>
#include <memory>

#include "KeywardProtocol/KWDTypes.h"

class CKWDCommandACL {
public:
    CKWDCommandACL() = default;
    CKWDCommandACL(MuscleString const& type, MuscleString const& command,
                   MuscleString const& commandGroup, CKWDCaseSensitiveMap restrictions);

    std::shared_ptr<CKWDCommandACL> Clone() const {
        return std::make_shared<CKWDCommandACL>(*this);
    }

    // The fields themselves, not copies.
    MuscleString const& GetType() const { return m_type; }
    MuscleString const& GetCommand() const { return m_command; }
    MuscleString const& GetCommandGroup() const { return m_commandGroup; }
    CKWDCaseSensitiveMap const& GetRestrictions() const { return m_restrictions; }

    void SetType(MuscleString const& type) { m_type = type; }
    void SetCommand(MuscleString const& command) { m_command = command; }
    void SetCommandGroup(MuscleString const& group) { m_commandGroup = group; }
    void SetRestrictions(CKWDCaseSensitiveMap const& restrictions) {
        m_restrictions = restrictions;
    }

    bool IsValid() const { return m_type.Length() > 0 && m_command.Length() > 0; }

    // Drops the list's references; each object goes with its last reference.
    static void FreeObjectsList(std::list<std::shared_ptr<CKWDCommandACL>>& list) { list.clear(); }

private:
    MuscleString m_type;
    MuscleString m_command;
    MuscleString m_commandGroup;
    CKWDCaseSensitiveMap m_restrictions;
};

using CKWDCommandACLList = std::list<std::shared_ptr<CKWDCommandACL>>;
