/*
 * Builds an ACL from its four parts; the restrictions arrive by value and are moved into place.
 */
#include "KeywardProtocol/CKWDCommandACL.h"

CKWDCommandACL::CKWDCommandACL(MuscleString const& type, MuscleString const& command,
                               MuscleString const& commandGroup, CKWDCaseSensitiveMap restrictions)
    : m_type(type),
      m_command(command),
      m_commandGroup(commandGroup),
      m_restrictions(std::move(restrictions)) {}
