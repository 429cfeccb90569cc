#pragma once
// Static helpers the provider's services share: the guard that refuses Vault
// work while the Vault connection is known to be down, and a character count.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class IKWDVaultSessionSupplier;

class QZServiceCommon {
public:
    // Returns when the Vault session supplier does not mark the connection
    // down; otherwise throws CKWDKeywardErrorConnectionToVaultException
    // "007E ... (Error: a previous timeout has occurred, Diagnostic Info: 13)".
    // Without a supplier the connection counts as available.
    static void CheckVaultConnection();
    // The same for the given supplier (null: available).
    static void CheckVaultConnection(IKWDVaultSessionSupplier* supplier);
    // Occurrences of `ch` in `text` from index 1 (one at index 0 is not counted).
    static int CountCharOccurrences(MuscleString const& text, char ch);
};
