#pragma once
// QZVOutputEngine: the answer-record factory. CreateOutputRecord makes a new,
// empty record object of the class its table binds to a type number, or
// returns null for a number without a row (the transport then converts that
// record through the versioned record descriptors). The buffer is not read:
// the type number alone selects the class, and a null buffer is accepted.
//
// The table holds one row per record class of the answer records (a type
// without a class has no row: there are no stubs); it is sorted by type
// number and constant. The caller owns the record and destroys it through
// QZVOutputRecordBase's virtual destructor. Allocation failures and the
// exceptions of a record's construction (a record with Unicode fields needs
// the Unicode layer started: QZS8N001E) reach the caller; nothing is logged.
// The one state is the process-wide switch SetGuiClient, which turns the
// factory off for good (every call then returns null, and every record goes
// to the versioned descriptors); nothing in this system sets it. Any thread
// may call the factory.

#include <atomic>
#include <cstddef>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputRecordBase.h"

class QZVOutputEngine {
public:
    static QZVOutputRecordBase* CreateOutputRecord(char const* buffer, int outputId);

    static void SetGuiClient();
    static bool IsGuiClient();

    // The table: the type numbers that have a class, in ascending order.
    static std::size_t GetTypeCount();
    static int GetType(std::size_t index);

private:
    static std::atomic<bool> s_bGuiClient;
};
