#pragma once
// CQZGCredFileFactory: opens a credential file of any kind as the object of
// its class, converting a file of the legacy form on the way, and makes new
// objects of a given kind and version.
//
// LoadCredFile reads the file with the base descriptor (every key of the
// current form), takes the kind from CredFileType and builds the kind's
// class over the same stream, which checks the file against the kind's own
// descriptor: a file that fails either check is refused (the parameter
// layer's error number, or QZSTM029E for the kind's check). A file that
// holds a key the current form does not know is taken for the legacy form
// and converted: the new file is built and checked in memory first, every
// value carried over (a password or PIN that cannot be deciphered ends the
// conversion), a copy of the legacy file is kept under the path with ".old"
// appended (0600 when new), and only then the new file replaces the old one
// atomically. A conversion that fails at any step leaves the file at the path
// as it was. PKI files are refused.
//
// CredFileFromFactory builds the kind's object for a path with CredFileType
// and CredFileVersion (1 or 2; any other number gives 2) set in its stream;
// it starts from the values of an existing file at the path that the kind
// knows. Nothing is written to disk until the object is serialised.
//
// Ownership: the factory keeps the stream it opened until an object takes
// it; the caller owns and deletes the object handed out (also after a
// failure, when the out-parameter holds one). The shared descriptors live
// until the process ends. A factory is used by one thread; callers that may
// change the file hold its CQZGFileLock from before LoadCredFile until after
// the last write and pass it in, so that a rewrite keeps the lock on the
// file under its path.
//
// Results: 0; a parameter-file error number (positive: 3 no such file, 23 a
// legacy file that cannot be read, ...); or the negative number of
// QZSPR001E, QZSTM007E, QZSTM026E, QZSTM027E or QZSTM029E.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"

class CQZGCredFile;
class CQZGFileLock;
class CQZGParmsDescriptor;
class CQZGParmsStream;

class CQZGCredFileFactory {
public:
    CQZGCredFileFactory();
    virtual ~CQZGCredFileFactory();
    CQZGCredFileFactory(CQZGCredFileFactory const&) = delete;
    CQZGCredFileFactory& operator=(CQZGCredFileFactory const&) = delete;

    // The result of LoadCredFile for a file that could not be opened (out of
    // descriptors, no permission, not there), whatever its content: the
    // parameter layer's "open failed" with the system's reason is on the
    // error stack.
    static constexpr long kCannotOpen = 3;

    // `locked` tells that the caller holds the file's lock (`lock`, when
    // given, is attached to the object). With `convertLegacy` false a
    // legacy file is not converted and the result is 23.
    long LoadCredFile(CQZGUnixFSFileName const& path, CQZGCredFile*& out, bool locked,
                      CQZGFileLock* lock = nullptr, bool convertLegacy = true);
    long CredFileFromFactory(CQZGUnixFSFileName const& path, unsigned const& kind, long version,
                             CQZGCredFile*& out);
    static char const* GetCredFileTypeName(unsigned const& kind);

    static CQZGParmsDescriptor* BuildInternalCredFileDescriptor();
    static CQZGParmsDescriptor* GetBaseCredFileDescriptor();
    CQZGParmsStream* GetParmsStream() const { return m_pStream; }

private:
    long Build(CQZGUnixFSFileName const& path, unsigned kind, long version, bool readExisting,
               CQZGCredFile*& out);
    long ConvertLegacy(CQZGUnixFSFileName const& path, CQZGCredFile*& out, CQZGFileLock* lock);
    void OpenStream(CQZGUnixFSFileName const& path);

    CQZGParmsStream* m_pStream = nullptr;  // owned until an object takes it
};
