// Keys and signatures made with the system's CNG (bcrypt), written in the forms OpenSSL reads.
// crypt32 encodes the public key and the base64; under wine 8 it neither encodes nor decodes
// ECDSA signatures' DER, EC private keys or PKCS#8, so those fixed structures are written and
// read here (the arithmetic stays in bcrypt).
#include "package/SignatureMaker.h"

#include "package/SignatureCrypto.h"

#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>

namespace {

constexpr ULONG kHalf = 32; // bytes of a P-256 coordinate, of the private scalar, of r and of s

// The DER of the object identifiers of an EC public key (1.2.840.10045.2.1) and of the curve
// P-256 (1.2.840.10045.3.1.7).
constexpr uint8_t kEcKey[] = {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
constexpr uint8_t kP256[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

using Bytes = std::vector<uint8_t>;

// One DER element: tag, definite length, contents.
void PutElement(Bytes& out, uint8_t tag, const Bytes& contents) {
    out.push_back(tag);
    const size_t length = contents.size();
    if (length >= 0x100)
        out.insert(out.end(), {0x82, uint8_t(length >> 8), uint8_t(length)});
    else if (length >= 0x80)
        out.insert(out.end(), {0x81, uint8_t(length)});
    else
        out.push_back(uint8_t(length));
    out.insert(out.end(), contents.begin(), contents.end());
}

Bytes Element(uint8_t tag, const Bytes& contents) {
    Bytes out;
    PutElement(out, tag, contents);
    return out;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A big-endian unsigned number as a DER INTEGER: no leading zero bytes, one zero byte where the
// top bit would make it negative.
Bytes Integer(const uint8_t* value, size_t size) {
    while (size > 1 && value[0] == 0) {
        ++value;
        --size;
    }
    Bytes contents;
    if (value[0] & 0x80) contents.push_back(0);
    contents.insert(contents.end(), value, value + size);
    return Element(0x02, contents);
}

// Reads DER elements from a range; every read checks the bounds and fails from then on.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool AtEnd() const { return p_ == end_; }
    bool Ok() const { return ok_; }
    uint8_t PeekTag() const { return ok_ && p_ < end_ ? *p_ : 0; }
    // The contents of the next element, which must carry `tag`.
    bool Take(uint8_t tag, Reader& contents) {
        const uint8_t* start = nullptr;
        size_t length = 0;
        if (!Next(tag, start, length)) return false;
        contents = Reader(start, length);
        return true;
    }
    bool Take(uint8_t tag, Bytes& contents) {
        const uint8_t* start = nullptr;
        size_t length = 0;
        if (!Next(tag, start, length)) return false;
        contents.assign(start, start + length);
        return true;
    }
    // The next element, tag and length included, must be exactly `expected`.
    bool TakeExactly(const uint8_t* expected, size_t size) {
        if (!ok_ || size_t(end_ - p_) < size || std::memcmp(p_, expected, size) != 0)
            return ok_ = false;
        p_ += size;
        return true;
    }

  private:
    bool Next(uint8_t tag, const uint8_t*& start, size_t& length) {
        if (!ok_ || end_ - p_ < 2 || p_[0] != tag) return ok_ = false;
        size_t at = 1, size = p_[at++];
        if (size & 0x80) {
            const size_t count = size & 0x7F;
            if (count == 0 || count > 2 || size_t(end_ - p_) < at + count) return ok_ = false;
            size = 0;
            for (size_t i = 0; i < count; ++i)
                size = size << 8 | p_[at++];
        }
        if (size_t(end_ - p_) - at < size) return ok_ = false;
        start = p_ + at;
        length = size;
        p_ += at + size;
        return true;
    }
    const uint8_t* p_;
    const uint8_t* end_;
    bool ok_ = true;
};

struct P256Private {
    uint8_t d[kHalf] = {};
    uint8_t xy[2 * kHalf] = {};
};

// An ECPrivateKey (SEC 1): version 1, the scalar, the curve if named (it must be P-256), the
// public point (needed: bcrypt imports a private key with its public half only).
bool ReadEcPrivateKey(Reader outer, P256Private& key, std::string& problem) {
    Reader body(nullptr, 0);
    Bytes version, scalar, point;
    const uint8_t one[] = {0x01};
    if (!outer.Take(0x30, body) || !outer.AtEnd() || !body.Take(0x02, version) ||
        version != Bytes(one, one + 1) || !body.Take(0x04, scalar) || scalar.empty() ||
        scalar.size() > kHalf) {
        problem = "not an EC private key";
        return false;
    }
    if (body.PeekTag() == 0xA0) {
        Reader curve(nullptr, 0);
        if (!body.Take(0xA0, curve) || !curve.TakeExactly(kP256, sizeof kP256) || !curve.AtEnd()) {
            problem = "not an EC P-256 private key";
            return false;
        }
    }
    Reader bits(nullptr, 0);
    if (body.PeekTag() != 0xA1 || !body.Take(0xA1, bits) || !bits.Take(0x03, point) ||
        point.size() != 2 + 2 * kHalf || point[0] != 0 || point[1] != 0x04) {
        problem = "the private key does not hold its public key (write it with openssl pkey)";
        return false;
    }
    std::memcpy(key.d + kHalf - scalar.size(), scalar.data(), scalar.size());
    std::memcpy(key.xy, point.data() + 2, 2 * kHalf);
    return true;
}

// A PKCS#8 PrivateKeyInfo of an EC P-256 key, holding an ECPrivateKey.
bool ReadPkcs8(const Bytes& der, P256Private& key, std::string& problem) {
    Reader outer(der.data(), der.size()), body(nullptr, 0), algorithm(nullptr, 0);
    Bytes version, inner;
    if (!outer.Take(0x30, body) || !outer.AtEnd() || !body.Take(0x02, version) ||
        !body.Take(0x30, algorithm)) {
        problem = "not a PEM private key without passphrase";
        return false;
    }
    if (!algorithm.TakeExactly(kEcKey, sizeof kEcKey) ||
        !algorithm.TakeExactly(kP256, sizeof kP256) || !algorithm.AtEnd() ||
        !body.Take(0x04, inner)) {
        problem = "not an EC P-256 private key";
        return false;
    }
    return ReadEcPrivateKey(Reader(inner.data(), inner.size()), key, problem);
}

// The base64 between "-----BEGIN LABEL-----" and its end line, decoded by crypt32.
bool PemBody(const std::string& pem, const std::string& label, Bytes& der) {
    const std::string begin = "-----BEGIN " + label + "-----", end = "-----END " + label + "-----";
    const size_t from = pem.find(begin);
    const size_t to = from == std::string::npos ? from : pem.find(end, from);
    if (to == std::string::npos) return false;
    const char* text = pem.data() + from + begin.size();
    const DWORD length = DWORD(to - from - begin.size());
    DWORD size = 0;
    if (!CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
        return false;
    der.resize(size);
    if (!CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64, der.data(), &size, nullptr,
                              nullptr))
        return false;
    der.resize(size);
    return true;
}

// DER as PEM with 64 characters a line, as OpenSSL writes it.
bool Pem(const Bytes& der, const std::string& label, std::string& pem) {
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = 0;
    if (!CryptBinaryToStringA(der.data(), DWORD(der.size()), flags, nullptr, &size)) return false;
    std::string base64(size, '\0');
    if (!CryptBinaryToStringA(der.data(), DWORD(der.size()), flags, base64.data(), &size))
        return false;
    base64.resize(size);
    pem = "-----BEGIN " + label + "-----\n";
    for (size_t at = 0; at < base64.size(); at += 64)
        pem += base64.substr(at, 64) + "\n";
    pem += "-----END " + label + "-----\n";
    return true;
}

// SubjectPublicKeyInfo of a P-256 point, encoded by crypt32.
bool PublicKeyDer(const uint8_t* xy, Bytes& der) {
    Bytes point{0x04};
    point.insert(point.end(), xy, xy + 2 * kHalf);
    CERT_PUBLIC_KEY_INFO info{};
    info.Algorithm.pszObjId = const_cast<LPSTR>(szOID_ECC_PUBLIC_KEY);
    info.Algorithm.Parameters.cbData = sizeof kP256;
    info.Algorithm.Parameters.pbData = const_cast<BYTE*>(kP256);
    info.PublicKey.cbData = DWORD(point.size());
    info.PublicKey.pbData = point.data();
    BYTE* encoded = nullptr;
    DWORD size = 0;
    if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &info,
                             CRYPT_ENCODE_ALLOC_FLAG, nullptr, &encoded, &size))
        return false;
    der.assign(encoded, encoded + size);
    LocalFree(encoded);
    return true;
}

// PKCS#8 around an ECPrivateKey with its public point, the form `openssl genpkey` writes.
Bytes PrivateKeyDer(const P256Private& key) {
    const uint8_t version1[] = {0x01}, version0[] = {0x00};
    Bytes point{0x00, 0x04};
    point.insert(point.end(), key.xy, key.xy + 2 * kHalf);
    const Bytes ecPrivateKey = Element(0x30, Joined({Element(0x02, Bytes(version1, version1 + 1)),
                                                     Element(0x04, Bytes(key.d, key.d + kHalf)),
                                                     Element(0xA1, Element(0x03, point))}));
    const Bytes algorithm = Element(
        0x30, Joined({Bytes(kEcKey, kEcKey + sizeof kEcKey), Bytes(kP256, kP256 + sizeof kP256)}));
    return Element(0x30, Joined({Element(0x02, Bytes(version0, version0 + 1)), algorithm,
                                 Element(0x04, ecPrivateKey)}));
}

// bcrypt's blob of a P-256 private key: header, X, Y, d (big-endian).
Bytes PrivateBlob(const P256Private& key) {
    Bytes blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kHalf);
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, kHalf};
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, key.xy, 2 * kHalf);
    std::memcpy(blob.data() + sizeof header + 2 * kHalf, key.d, kHalf);
    return blob;
}

class Algorithm {
  public:
    Algorithm() { BCryptOpenAlgorithmProvider(&handle_, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0); }
    ~Algorithm() {
        if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
    }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }

  private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class Key {
  public:
    Key() = default;
    ~Key() {
        if (handle_) BCryptDestroyKey(handle_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    BCRYPT_KEY_HANDLE* out() { return &handle_; }
    BCRYPT_KEY_HANDLE get() const { return handle_; }

  private:
    BCRYPT_KEY_HANDLE handle_ = nullptr;
};

} // namespace

bool MakeKeyPair(std::string& privatePem, std::string& publicPem, std::string& problem) {
    problem = "the key pair could not be made";
    Algorithm algorithm;
    Key key;
    if (!algorithm.get() || BCryptGenerateKeyPair(algorithm.get(), key.out(), 256, 0) != 0 ||
        BCryptFinalizeKeyPair(key.get(), 0) != 0)
        return false;
    Bytes blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kHalf);
    ULONG size = 0;
    if (BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(), ULONG(blob.size()),
                        &size, 0) != 0 ||
        size != blob.size())
        return false;
    P256Private parts;
    std::memcpy(parts.xy, blob.data() + sizeof(BCRYPT_ECCKEY_BLOB), 2 * kHalf);
    std::memcpy(parts.d, blob.data() + sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kHalf, kHalf);
    SecureZeroMemory(blob.data(), blob.size());
    Bytes publicDer, privateDer = PrivateKeyDer(parts);
    SecureZeroMemory(parts.d, sizeof parts.d);
    const bool ok = PublicKeyDer(parts.xy, publicDer) &&
                    Pem(privateDer, "PRIVATE KEY", privatePem) &&
                    Pem(publicDer, "PUBLIC KEY", publicPem);
    SecureZeroMemory(privateDer.data(), privateDer.size());
    if (ok) problem.clear();
    return ok;
}

bool SignBytes(const std::string& privatePem, const uint8_t* data, size_t size,
               std::vector<uint8_t>& signature, std::string& problem) {
    if (privatePem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos ||
        privatePem.find("Proc-Type: 4,ENCRYPTED") != std::string::npos) {
        problem = "not a PEM private key without passphrase";
        return false;
    }
    P256Private parts;
    Bytes der;
    bool read = false;
    if (PemBody(privatePem, "PRIVATE KEY", der))
        read = ReadPkcs8(der, parts, problem);
    else if (PemBody(privatePem, "EC PRIVATE KEY", der))
        read = ReadEcPrivateKey(Reader(der.data(), der.size()), parts, problem);
    else
        problem = "not a PEM private key without passphrase";
    SecureZeroMemory(der.data(), der.size());
    if (!read) return false;

    Bytes blob = PrivateBlob(parts);
    SecureZeroMemory(parts.d, sizeof parts.d);
    Algorithm algorithm;
    Key key;
    const bool imported =
        algorithm.get() && BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB,
                                               key.out(), blob.data(), ULONG(blob.size()), 0) == 0;
    SecureZeroMemory(blob.data(), blob.size());
    if (!imported) {
        problem = "the EC P-256 private key cannot be imported";
        return false;
    }
    signature_crypto::Digest digest = signature_crypto::Sha256(data, size);
    uint8_t rs[2 * kHalf] = {};
    ULONG length = 0;
    if (BCryptSignHash(key.get(), nullptr, digest.data(), ULONG(digest.size()), rs, sizeof rs,
                       &length, 0) != 0 ||
        length != sizeof rs) {
        problem = "the signature could not be made";
        return false;
    }
    // A key file whose public half is not its own would sign what no one can verify.
    if (BCryptVerifySignature(key.get(), nullptr, digest.data(), ULONG(digest.size()), rs,
                              sizeof rs, 0) != 0) {
        problem = "the private key does not match the public key it holds";
        return false;
    }
    signature = Element(0x30, Joined({Integer(rs, kHalf), Integer(rs + kHalf, kHalf)}));
    return true;
}
