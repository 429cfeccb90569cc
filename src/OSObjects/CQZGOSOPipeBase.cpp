/*
 * Gives the pipe base's virtual destructor its one definition.
 */
#include "OSObjects/CQZGOSOPipeBase.h"

CQZGOSOPipeBase::~CQZGOSOPipeBase() = default;
