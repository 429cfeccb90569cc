#pragma once
// A persistent storage of text lines: what a CQZCache saves its content to
// and loads it from. A save is OpenForWrite, WriteLine for every line and
// Close, which commits the new content as a whole; a load is OpenForRead,
// ReadLine for every line and Close. Abandon ends either without
// committing: a save that fails part-way leaves the stored content as it was
// before. With m_bEncrypt every line is sealed by the cache data cypher
// before it is stored and opened after it is read.
//
// A storage is used by one cache, which serialises its use; the storage has
// no lock of its own. Failures are the cache library's storage exceptions
// (CachePersistentStorage...Exception) and the cypher's.

#include <string>

class CQZPersistentStorageBase {
public:
    explicit CQZPersistentStorageBase(bool bEncrypt) : m_bEncrypt(bEncrypt) {}
    virtual ~CQZPersistentStorageBase() = default;
    CQZPersistentStorageBase(CQZPersistentStorageBase const&) = delete;
    CQZPersistentStorageBase& operator=(CQZPersistentStorageBase const&) = delete;

    // Both first end a use still open (without committing it).
    virtual void OpenForRead() = 0;
    virtual void OpenForWrite() = 0;
    // Ends the use; after a write the new content replaces the old whole.
    virtual void Close() = 0;
    // Ends the use without committing; never throws.
    virtual void Abandon() noexcept = 0;
    virtual void WriteLine(std::string const& line) = 0;
    // The next line, or an empty text at the end.
    virtual std::string ReadLine() = 0;
    // Sets a damaged stored content aside under another name.
    virtual void SaveCorruptedFile() {}
    // During a save, once its lines are written: the mark of the content
    // Close would commit, the one a later read of the stored content finds
    // (a digest of its stored bytes, as text); empty when the storage keeps
    // none.
    virtual std::string ContentMark() const { return std::string(); }

    bool IsEncrypted() const { return m_bEncrypt; }

protected:
    bool m_bEncrypt;
};
