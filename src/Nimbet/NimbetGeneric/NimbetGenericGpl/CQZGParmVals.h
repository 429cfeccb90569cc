#pragma once
// The typed parameter values, chosen by the attribute's type when a section
// creates a value (string 0, IP address 1, choice 2, Yes/No 3, numeric 4).
// Each Validate() runs the base checks (number of texts, undeclared
// parameter) and then checks and converts every text in order, stopping at
// the first refused text with CQZGParmsException (codes 26-33, 54). See
// CQZGParmValue for reading, ownership and threads.
//
// CQZGParmStringValue also stands for comment lines and for parameters that
// no attribute declares (attribute NULL: nothing beyond the base checks).
// Numbers are signed 64-bit on every platform; a number whose digits do not
// fit is out of range (code 32), never wrapped. An empty text or a lone minus
// sign is not a number (code 31, or 54 where negatives are allowed).

#include <cstdint>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGIP.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"

class CQZGParmStringValue : public CQZGParmValue {
public:
    using CQZGParmValue::CQZGParmValue;
    long Validate() override;
};

// The shape every converting value shares: the conversions of its texts, one
// for each text in order (filled by the derived Validate and SetDefault), read
// through ReadConverted and emptied together with the texts by Clear.
template <typename T, typename Base = CQZGParmValue>
class CQZGParmConvertedValue : public Base {
public:
    using Base::Base;
    long Clear() override {
        m_Converted.clear();
        return Base::Clear();
    }

protected:
    std::vector<T> m_Converted;
};

class CQZGParmIPValue : public CQZGParmConvertedValue<CQZGIP> {
public:
    using CQZGParmConvertedValue::CQZGParmConvertedValue;
    long Validate() override;
    long GetIPValue(unsigned long index, CQZGIP& out) const {
        return ReadConverted(m_Converted, index, out);
    }
    long GetIPValue(CQZGIP& out) const { return GetIPValue(1, out); }
};

class CQZGParmNumericValue : public CQZGParmConvertedValue<int64_t> {
public:
    using CQZGParmConvertedValue::CQZGParmConvertedValue;
    long SetDefault() override;
    long Validate() override;
    long GetNumericValue(unsigned long index, int64_t& out) const {
        return ReadConverted(m_Converted, index, out);
    }
    long GetNumericValue(int64_t& out) const { return GetNumericValue(1, out); }
};

class CQZGParmChoiceValue : public CQZGParmValue {
public:
    using CQZGParmValue::CQZGParmValue;
    long Validate() override;
};

class CQZGParmYesNoValue : public CQZGParmConvertedValue<bool, CQZGParmChoiceValue> {
public:
    using CQZGParmConvertedValue::CQZGParmConvertedValue;
    long SetDefault() override;
    long Validate() override;
    long GetYesNoValue(unsigned long index, bool& out) const {
        return ReadConverted(m_Converted, index, out);
    }
    long GetYesNoValue(bool& out) const { return GetYesNoValue(1, out); }

    static Stringic const YesValue;
    static Stringic const NoValue;
};
