#include "testvault/VaultWire.h"

#include <cstring>

#include "Owbglbl/VQTypeVer.h"

namespace testvault {

namespace {

VQ_TYPEVER const* Descriptor(std::uint64_t type, BINVERSIONINFO const* version) {
    VQ_TYPEVER const* descriptor = nullptr;
    if (VQ_GetTypeVerDescriptor(type, version, &descriptor) != VQ_OK)
        return nullptr;
    return descriptor;
}

}  // namespace

bool SendFrame(Connection& conn, ISymmetricSeal* seal, void const* plain, std::size_t length,
               std::string& why) {
    if (seal == nullptr) {
        if (!conn.Write(plain, length)) {
            why = "send failed";
            return false;
        }
        return true;
    }
    std::vector<unsigned char> sealed(
        static_cast<std::size_t>(seal->GetSealedSize(static_cast<uint32_t>(length))));
    uint32_t produced = 0;
    VQCRYPTO_STATUS const status =
        seal->Seal(static_cast<uint32_t>(length), plain, static_cast<uint32_t>(sealed.size()),
                   &produced, sealed.data());
    if (status != 0) {
        why = "seal failed (" + std::to_string(status) + ")";
        return false;
    }
    if (!conn.Write(sealed.data(), produced)) {
        why = "send failed";
        return false;
    }
    return true;
}

bool ReceiveFrame(Connection& conn, ISymmetricSeal* seal, std::size_t length,
                  std::vector<unsigned char>& plain, std::string& why, int timeoutMs) {
    if (length > kMaxFrame) {
        why = "frame of " + std::to_string(length) + " bytes";
        return false;
    }
    if (seal == nullptr) {
        plain.assign(length, 0);
        if (!conn.Read(plain.data(), length, timeoutMs)) {
            why = "connection ended inside a frame";
            return false;
        }
        return true;
    }
    std::uint64_t const sealedSize = seal->GetSealedSize(static_cast<uint32_t>(length));
    std::vector<unsigned char> sealed(static_cast<std::size_t>(sealedSize));
    if (!conn.Read(sealed.data(), sealed.size(), timeoutMs)) {
        why = "connection ended inside a sealed frame";
        return false;
    }
    plain.assign(seal->GetMaxUnsealedSize(static_cast<uint32_t>(sealed.size())) + 1, 0);
    uint32_t produced = 0;
    VQCRYPTO_STATUS const status =
        seal->Unseal(static_cast<uint32_t>(sealed.size()), sealed.data(),
                     static_cast<uint32_t>(plain.size()), &produced, plain.data());
    if (status != 0) {
        why = "unseal failed (" + std::to_string(status) + ")";
        return false;
    }
    if (produced != length) {
        why = "sealed frame of " + std::to_string(produced) + " bytes where " +
              std::to_string(length) + " were due";
        return false;
    }
    plain.resize(produced);
    return true;
}

bool ToWire(std::uint64_t type, BINVERSIONINFO const* version, void const* host,
            std::size_t lengthArgument, std::vector<unsigned char>& wire, std::string& why) {
    VQ_TYPEVER const* descriptor = Descriptor(type, version);
    std::size_t consumed = 0, size = 0;
    if (descriptor == nullptr || VQ_TypeVerHtonSize(descriptor, host, lengthArgument, &consumed,
                                                    &size, VQ_NO_LIMIT) != VQ_OK) {
        why = "no layout for record " + std::to_string(type);
        return false;
    }
    wire.assign(size, 0);
    std::size_t produced = 0;
    VQ_STATUS const status =
        VQ_TypeVerHton(descriptor, host, lengthArgument, wire.data(), &consumed, &produced);
    if (status != VQ_OK || produced != size) {
        why =
            "record " + std::to_string(type) + " does not convert (" + std::to_string(status) + ")";
        return false;
    }
    return true;
}

std::size_t WireSize(std::uint64_t type, BINVERSIONINFO const* version,
                     std::size_t lengthArgument) {
    VQ_TYPEVER const* descriptor = Descriptor(type, version);
    std::size_t consumed = 0, size = 0;
    if (descriptor == nullptr || VQ_TypeVerNtohSize(descriptor, nullptr, lengthArgument, &consumed,
                                                    &size, VQ_NO_LIMIT) != VQ_OK)
        return 0;
    return consumed;
}

bool FromWire(std::uint64_t type, BINVERSIONINFO const* version, unsigned char const* wire,
              std::size_t count, void* host, std::size_t capacity, std::string& why,
              std::size_t lengthArgument) {
    VQ_TYPEVER const* descriptor = Descriptor(type, version);
    std::size_t consumed = 0, hostSize = 0;
    if (descriptor == nullptr ||
        VQ_TypeVerNtohSize(descriptor, wire, lengthArgument, &consumed, &hostSize,
                           static_cast<std::int64_t>(count)) != VQ_OK ||
        hostSize > capacity || consumed != count) {
        why = "record " + std::to_string(type) + " of " + std::to_string(count) +
              " bytes does not fit its layout";
        return false;
    }
    std::size_t produced = 0;
    VQ_STATUS const status = VQ_TypeVerNtoh(descriptor, wire, lengthArgument, host, &consumed,
                                            &produced, static_cast<std::int64_t>(count));
    if (status != VQ_OK) {
        why = "record " + std::to_string(type) + " refused (" + std::to_string(status) + ")";
        return false;
    }
    return true;
}

bool SendRecord(Connection& conn, std::uint64_t type, BINVERSIONINFO const* version,
                ISymmetricSeal* seal, void const* host, std::string& why) {
    std::vector<unsigned char> wire;
    return ToWire(type, version, host, 0, wire, why) &&
           SendFrame(conn, seal, wire.data(), wire.size(), why);
}

bool ReceiveRecord(Connection& conn, std::uint64_t type, BINVERSIONINFO const* version,
                   ISymmetricSeal* seal, void* host, std::size_t capacity, std::string& why) {
    std::size_t const size = WireSize(type, version);
    std::vector<unsigned char> wire;
    if (size == 0) {
        why = "no layout for record " + std::to_string(type);
        return false;
    }
    return ReceiveFrame(conn, seal, size, wire, why) &&
           FromWire(type, version, wire.data(), wire.size(), host, capacity, why);
}

PROCESS_HEADER MakeHeader(std::int64_t operation, std::int64_t sessionWord,
                          std::int64_t transferWord, char const* userName, std::int64_t blocks,
                          std::int64_t bodyLength) {
    PROCESS_HEADER header{};
    header.TotalLength = static_cast<std::int64_t>(sizeof(PROCESS_HEADER)) + bodyLength;
    header.SessionWord = sessionWord;
    header.Operation = operation;
    if (userName != nullptr)
        std::strncpy(header.UserName, userName, sizeof header.UserName - 1);
    header.TransferWord = transferWord;
    header.TrailerLength = 0;
    header.BlockCount = blocks;
    return header;
}

bool SendHeader(Connection& conn, BINVERSIONINFO const* version, ISymmetricSeal* seal,
                PROCESS_HEADER const& header, std::string& why) {
    return SendRecord(conn, VQ_TYPE_PROCESS_HEADER, version, seal, &header, why);
}

}  // namespace testvault
