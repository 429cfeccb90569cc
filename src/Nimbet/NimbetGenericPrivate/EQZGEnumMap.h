#pragma once
// Enumeration maps: a fixed table of (value, data word, name) rows with the
// look-ups every map offers: value to name, name to row (ignoring letter
// case), the data word of a value, and the comma-separated list of all names
// that parameter descriptors take as their choice list.
//
// A map is a class that derives from EQZGEnumMap<itself> and holds its rows
// in the static constant array ms_EnumMap; the rows are in table order, which
// is also the order of the choice list. Look-ups walk the rows from the first
// and stop at the first match.
//
// Thread-safety: the tables are constant; GetChoicesStr builds its text once
// (thread-safe first use) and then returns the same pointer every time. The
// text lives until the process ends.

#include <strings.h>
#include <cstdint>
#include <span>
#include <string>

struct SQZGEnumMapRow {
    int32_t value;
    int64_t data;
    char const* name;
};

template <class Map>
class EQZGEnumMap {
public:
    using Row = SQZGEnumMapRow;

    // The name of the first row with the value; null when no row has it.
    static char const* ToString(int const& value) {
        Row const* row = Find(value);
        return row != nullptr ? row->name : nullptr;
    }
    // The names in table order joined by commas, without blanks.
    static char const* GetChoicesStr() {
        static std::string const text = [] {
            std::string joined;
            for (Row const& row : Rows()) {
                if (!joined.empty())
                    joined += ',';
                joined += row.name;
            }
            return joined;
        }();
        return text.c_str();
    }
    static int GetSize() { return static_cast<int>(Rows().size()); }
    // The data word of the first row with the value; 0 when none has it.
    static int64_t GetData(int const& value) {
        Row const* row = Find(value);
        return row != nullptr ? row->data : 0;
    }
    // The first row whose name equals `name` ignoring case; null when none
    // does (also for a null name).
    static Row const* FromString(char const* name) {
        if (name == nullptr)
            return nullptr;
        for (Row const& row : Rows())
            if (strcasecmp(row.name, name) == 0)
                return &row;
        return nullptr;
    }
    static bool IsValid(int const& value) { return Find(value) != nullptr; }
    static Row const* First() { return Rows().data(); }
    // The row after `row`; null after the last one (and for a row of another map).
    static Row const* Next(Row const*& row) {
        auto const rows = Rows();
        if (row < rows.data() || row + 1 >= rows.data() + rows.size())
            return nullptr;
        return row + 1;
    }

private:
    static std::span<Row const> Rows() { return Map::ms_EnumMap; }
    static Row const* Find(int value) {
        for (Row const& row : Rows())
            if (row.value == value)
                return &row;
        return nullptr;
    }
};

// Kinds of credential file (the file's CredFileType).
class EQZGCredFileTypes : public EQZGEnumMap<EQZGCredFileTypes> {
public:
    enum : int32_t {
        ePassword = 0,
        eEnhancedPasswordMachine = 1,
        eEnhancedPasswordUser = 2,
        ePKI = 3,
        eToken = 4,
        eProxy = 5,
    };
    static Row const ms_EnumMap[6];
};

// External authentication of a password logon.
class EQZGExternalAuthenticationTypes : public EQZGEnumMap<EQZGExternalAuthenticationTypes> {
public:
    enum : int32_t { eNone = 0, eRadius = 1, eLDAP = 2 };
    static Row const ms_EnumMap[3];
};

// Logon types of a Vault session.
class EQZGLogonTypes : public EQZGEnumMap<EQZGLogonTypes> {
public:
    enum : int32_t {
        ePassword = 0,
        ePKI = 1,
        eToken = 2,
        eFullImp = 3,
        ePartialImp = 4,
        eRadius = 5,
        eLDAP = 6,
        eNTAuth = 7,
    };
    static Row const ms_EnumMap[8];
};

// The proxy through which a Vault is reached.
class EQZGProxyType : public EQZGEnumMap<EQZGProxyType> {
public:
    enum : int32_t { eSOCKS4 = 0, eSOCKS5 = 1, eHTTPS = 2, eHTTP = 3, eNOPROXY = 4 };
    static Row const ms_EnumMap[5];
};

// How several Vault addresses are used.
class EQZGDistributedVaults : public EQZGEnumMap<EQZGDistributedVaults> {
public:
    enum : int32_t { eNO = 0, eYES = 1, eSTATIC = 2 };
    static Row const ms_EnumMap[3];
};
