/*
 * Carries an authentication exchange over one socket of a connection block. Typed records pass
 * through the framed calls at the block's Vault version, raw bytes through the plain ones, and
 * both leave their error text in the block. The algorithms, the seal and the session marker come
 * from the same block.
 */
#include "MultiPlatClient/CommAuthChannel.h"

#include "Cryptolib/SymmetricSealFactory.h"
#include "MultiPlatClient/CommFraming.h"

long CommAuthChannel::SendRecord(std::int64_t recordType, void const* host, long length,
                                 ISymmetricSeal* seal) {
    long consumed = 0;
    return SendTypedRecord(m_pSocket, recordType, GetCommBlockVaultVersion(m_pBlock), length, seal,
                           host, m_pBlock->szErrorText, &consumed, m_pContext);
}

long CommAuthChannel::ReceiveRecord(std::int64_t recordType, void* host, long length,
                                    ISymmetricSeal* seal) {
    long produced = 0;
    return ReceiveTypedRecord(*m_pSocket, recordType, GetCommBlockVaultVersion(m_pBlock), length,
                              seal, COMM_ERROR_TEXT_SIZE, host, m_pBlock->szErrorText, &produced,
                              m_pContext);
}

long CommAuthChannel::SendRaw(void const* data, long length) {
    long sent = 0;
    long const result = SendData(m_pSocket, length, data, m_pBlock->szErrorText, &sent, m_pContext);
    // A short transfer without an error becomes -1: 40 of 48 bytes with result 0 fail, while a
    // nonzero result is passed on as it is.
    return result != 0 || sent == length ? result : -1;
}

long CommAuthChannel::ReceiveRaw(void* data, long length) {
    long received = 0;
    long const result = ReceiveData(*m_pSocket, length, COMM_ERROR_TEXT_SIZE, data,
                                    m_pBlock->szErrorText, &received, m_pContext);
    return result != 0 || received == length ? result : -1;
}

bool CommAuthChannel::GetSettings(AuthSessionSettings* settings) const {
    // Without a block the settings stay untouched.
    if (m_pBlock == nullptr)
        return false;
    settings->iSymmetricAlgorithm = m_pBlock->iSymmetricAlgorithm;
    settings->iHashAlgorithm = m_pBlock->iHashAlgorithm;
    // The seal type is not stored in the block but follows from the Vault version and the
    // negotiated cipher suite version.
    settings->iSealType = ChooseSymmetricSealType(
        &m_pBlock->SessionInfo.VaultVersion,
        static_cast<unsigned char>(m_pBlock->SessionInfo.EncInfo.CipherSuiteVersion));
    return true;
}

bool CommAuthChannel::HasSessionMarker() const {
    return m_pBlock->bSessionMarker != 0;
}

ISymmetricSeal* CommAuthChannel::SessionSeal() const {
    return m_pBlock->GetSeal();
}

vqcrypto_rng_handle* CommAuthChannel::Random() const {
    return GetTransportCryptoProvider();
}
