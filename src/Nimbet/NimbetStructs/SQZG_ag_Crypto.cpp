// The crypto utility structures are made entirely of their descriptor tables
// (SQZG_ag_Crypto.h); this unit checks that the header stands on its own.
#include "Nimbet/NimbetStructs/SQZG_ag_Crypto.h"
