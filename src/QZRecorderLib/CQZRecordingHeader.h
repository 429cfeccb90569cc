#pragma once
// The header record of a recording file: the record layout of
// CQZRecordingRecord with time 0 and channel "HDR ", always ended by CR LF.
// Its data:
//   reserved length   12 decimal digits (000000000020)
//   "|"
//   reserved block    20 characters: blanks, or "ENCRYPTED" and blanks when
//                     every data record of the file is encrypted
//   "|"
//   properties length plain decimal ("0" when empty)
//   "|"
//   properties        the recorded terminal's serialised properties
//                     (CQZGOSOUnixTerminal::GetSerializedPropertiesString),
//                     may be empty
//
// Deserialize is not supported (024E): readers split the header data with
// ReadHeaderData. Failure: CQZRecorderException. One thread per header.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZRecordingHeader {
public:
    static constexpr char ENCRYPTED_MARK[] = "ENCRYPTED";
    static constexpr unsigned kReservedLength = 20;

    CQZRecordingHeader(MuscleString const& sessionName, MuscleString const& properties,
                       bool encrypted = false);
    virtual ~CQZRecordingHeader();

    // The whole header record, trailer included.
    std::string Serialize() const;
    // Always raises "024E Method [Deserialize] is not implemented".
    virtual void Deserialize();
    // The reserved block: 20 characters, never a separator.
    virtual MuscleString GetReservedHeaderData() const;

    // Splits a header record's data strictly: every length as written, every
    // separator in place, no separator or NUL inside the reserved block,
    // nothing after the properties. False for any other text (the outputs
    // are then unspecified).
    static bool ReadHeaderData(std::string const& data, std::string& reserved,
                               std::string& properties);
    // Whether a reserved block marks an encrypted recording.
    static bool IsEncryptedReserved(std::string const& reserved);

private:
    MuscleString m_sessionName;
    MuscleString m_properties;
    bool m_encrypted = false;
};
