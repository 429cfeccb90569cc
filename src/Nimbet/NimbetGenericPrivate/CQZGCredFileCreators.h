#pragma once
// The creators of new credential files from a request of the creation
// service (CQZGCryptoSvcs::Mintcard): one per kind, each building the object
// with the factory, filling in the kind's values and the verification
// attributes (always before any secret, whose key material they give), and
// writing the file. A failure before the last step leaves the path as it was;
// a value that cannot be set (the password, the proxy password, the user
// name) ends the creation before anything is written.
//
// Each creator uses a factory of its own and deletes the object it built.
// Results: 0, or a negative code (QZSGS018E-QZSGS024E, QZSGS036E, or the
// failing setter's or Serialize's result).

class CQZGCredFile;
struct SQZGCredFileData;
struct SQZGMintcardParms;
struct SQZGMintcardVerifiesParms;

// Kinds 0, 1 and 2; with bReturnCredFileData the file's lines go to
// `data.CredFile` and nothing is written to disk.
long CreatePasswordCredFile(SQZGMintcardParms const& parms, SQZGCredFileData& data);
long CreateTokenCredFile(SQZGMintcardParms const& parms);
long CreateProxyCredFile(SQZGMintcardParms const& parms);
// -1 always: PKI files cannot be made here. Nothing is reported.
long CreatePKICredFile(SQZGMintcardParms const& parms);
// AdditionalInformation of 20 fresh random bytes as 40 hex digits, the flag
// of the values given (this machine's address or host name where asked for
// with an empty text), the store flag and the attributes set on the object.
long ApplyVerifiesParms(SQZGMintcardVerifiesParms const& verifies, bool store, CQZGCredFile& file);
