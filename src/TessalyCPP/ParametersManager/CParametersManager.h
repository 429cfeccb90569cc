#pragma once
// CParametersManager: the merge of the daemon's main configuration file as
// stored in the Vault into the local one, for the set-up tool.
//
// Both files first lose the sections of the other product (FilterSections:
// for ZEL the sections DAXSuCache* and DAXSuRecorder*, for RUX
// TrustedCLIWrappers*), then are validated against their descriptors
// (CParmsDescriptor: the local one requires the local file's mandatory
// parameters). The Vault's values then win over the local ones, section by
// section (MergeFiles, MergeSection), but for the few that an upgrade keeps.
//
// Files: the filtered copies are new files (mkstemp) in the work folder the
// caller names, which must be a folder only this process's user may enter.
// The files given are only read: the caller installs the merged result
// (Merge) in place of the local file once the whole merge has succeeded,
// keeping the previous content as "<file>.bak" beside it. Lines of any
// length are filtered whole (the parameter-file reader then refuses a line
// beyond its bound). Every temporary file is removed before a call returns.
//
// One instance per process, created on first use under a critical section.
// Single-threaded use otherwise. Failure: CQZGException ("Tessaly
// Exception") for file failures, CQZGParmsException for syntax, validation
// and merge failures; nothing is left half-written.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZGCriticalSection;
class CQZGParmsDescriptor;
class CQZGParmsSection;
class CQZGParmsStream;
class CQZGParmsStreamFile;

class CParametersManager {
public:
    virtual ~CParametersManager();
    CParametersManager(CParametersManager const&) = delete;
    CParametersManager& operator=(CParametersManager const&) = delete;

    static CParametersManager* GetInstance();

    // The folder of the filtered copies (a private folder of this user).
    void SetWorkFolder(std::string const& folder) { m_WorkFolder = folder; }
    std::string const& GetWorkFolder() const { return m_WorkFolder; }

    // Builds each descriptor for the product once, when it does not exist
    // (again when another product's descriptors were built).
    void BuildDescriptors(int32_t productType);
    CQZGParmsDescriptor* GetLocalDescriptor() const { return m_pLocalDescriptor; }
    CQZGParmsDescriptor* GetVaultDescriptor() const { return m_pVaultDescriptor; }

    // The whole merge: the local file, filtered and merged with the Vault's
    // copy, validated and saved, replaces the local file (its previous
    // content kept in "<local>.bak"). The Vault's copy is only read.
    void Merge(std::string const& localPath, std::string const& vaultCopyPath, int32_t productType,
               MuscleString const& previousInstallationType);

    // A validated stream over the filtered copy of the file, or null when
    // the copy cannot be made. The file is read once first for its syntax.
    std::unique_ptr<CQZGParmsStreamFile> LoadFile(std::string const& path,
                                                  CQZGParmsDescriptor* descriptor,
                                                  int32_t productType, bool read);
    // The filtered copy of the file in the work folder and a new stream on
    // it (null when the copy cannot be made); `first` is released.
    std::unique_ptr<CQZGParmsStreamFile> CreateFilteredCopy(
        std::string const& path, std::unique_ptr<CQZGParmsStreamFile> first, int32_t productType);
    // Copies the lines of `in` to `out` without the other product's
    // sections; false on a read or write failure.
    static bool FilterSections(FILE* in, FILE* out, int32_t productType);

    static void MergeFiles(CQZGParmsStream* local, CQZGParmsStream* vault, int32_t productType,
                           MuscleString const& previousInstallationType);
    static void MergeSection(CQZGParmsStream* local, CQZGParmsSection* vaultSection,
                             int32_t productType, MuscleString const& previousInstallationType);

    // Writes the stream's sections to `out` as "[name]" and "name=value"
    // lines, all of them or all but those whose name holds "DAXSu".
    static void WriteSections(CQZGParmsStream* stream, FILE* out, bool withDaxsu);
    static void WriteSection(CQZGParmsSection* section, FILE* out);
    // For ZEL, removes the values of the sections whose name holds "DAXSu".
    static void RemoveDaxsuValues(CQZGParmsStream* stream, int32_t productType);
    static void RemoveDaxsuSectionValues(CQZGParmsStream* stream, CQZGParmsSection* section);
    // Deletes the stream's file when its name ends with ".temp".
    static void RemoveTempFile(CQZGParmsStream* stream);

    // A new stream with the syntax of the main configuration file.
    static std::unique_ptr<CQZGParmsStreamFile> OpenStream(std::string const& path);

private:
    CParametersManager() = default;

    CQZGParmsDescriptor* m_pLocalDescriptor = nullptr;
    CQZGParmsDescriptor* m_pVaultDescriptor = nullptr;
    int32_t m_nDescriptorsProduct = 0;
    std::string m_WorkFolder;
    // The filtered copies of the merge running, removed at its end.
    std::vector<std::string> m_Copies;

    static CParametersManager* m_pInstance;
    static CQZGCriticalSection* m_pcsSingletonCriticalSection;
};
