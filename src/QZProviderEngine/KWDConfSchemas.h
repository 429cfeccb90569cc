#pragma once
// The built-in XML schemas of configuration sections, each selected by a
// one-letter id: the policy of the privileged su front end (h, its types,
// with i, its root element and the yes/no type; neither loads without the
// other), a generic policy element (j) and a connection component with its
// target settings (o, the types, with p, the root element; p needs o).
// Each text is one XSD document without a target namespace.
//
// No part of the daemon validates against them yet: they are the formats a
// component's section definition would use. The texts are constants made
// before main and never changed: any thread may call GetSchema.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

// A copy of the schema text of `id` ('h', 'i', 'j', 'o' or 'p'); an empty
// string for any other character (case counts: 'H' is none).
MuscleString GetSchema(char id);
