/*
 * Defines the out-of-line destructor; construction is inherited from the base.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ConversionException.h"

ConversionException::~ConversionException() = default;
