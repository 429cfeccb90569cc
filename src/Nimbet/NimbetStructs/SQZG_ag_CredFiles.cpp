// The credential-file structures are made entirely of their descriptor tables
// (SQZG_ag_CredFiles.h); this unit checks that the header stands on its own.
#include "Nimbet/NimbetStructs/SQZG_ag_CredFiles.h"
