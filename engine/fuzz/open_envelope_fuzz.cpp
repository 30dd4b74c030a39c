// libFuzzer target: opening server envelopes on an established secure session.
//
// Build (from the top of the tree):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     engine/fuzz/open_envelope_fuzz.cpp engine/secure_session.cpp engine/md5.cpp engine/des.cpp \
//     engine/triple_des.cpp engine/key_setup.cpp -o open_envelope_fuzz
//   ./open_envelope_fuzz -max_total_time=60
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/md5.h"
#include "engine/secure_session.h"

namespace {

void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Plays the server's two records so that the session is established once for the whole run.
CSecureSession* MakeEstablishedSession() {
    static CSecureSession session;
    uint8_t record[kHandshakeRecordSize];
    if (!session.Start("fuzz", "secret", record)) __builtin_trap();

    uint8_t userField[kUserIdFieldSize];
    std::memset(userField, '#', sizeof userField);
    std::memcpy(userField, "fuzz", 4);
    uint8_t passwordField[kPasswordFieldSize] = {'s', 'e', 'c', 'r', 'e', 't'};
    uint8_t counter[4];
    PutU32(counter, 1);
    Md5Context context;
    Md5Init(context);
    Md5Update(context, userField, sizeof userField);
    Md5Update(context, record + 1032, 16);
    Md5Update(context, counter, 4);
    Md5Update(context, passwordField, sizeof passwordField);
    Md5Final(record + 1032, context);  // the server's proof over the client's challenge
    record[0] = 4;
    PutU32(record + 4, 0x5E55);
    PutU32(record + 1064, 10);
    uint32_t length = kHandshakeRecordSize;
    if (session.OnHandshakeRecord(record, &length) != kHandshakeAnswer) __builtin_trap();

    std::memset(record, 0, sizeof record);
    record[0] = 5;
    PutU32(record + 4, 0x5E55);
    PutU32(record + 1032, 11);
    length = kHandshakeRecordSize;
    if (session.OnHandshakeRecord(record, &length) != kHandshakeEstablished) __builtin_trap();
    return &session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CSecureSession* session = MakeEstablishedSession();
    if (size > 0xFFFF + 4) return 0;  // a 'Z' body has a 16-bit length
    // A buffer of exactly the message's size, so that any access beyond it is caught.
    std::vector<uint8_t> body(data, data + size);
    uint32_t length = static_cast<uint32_t>(size);
    const int result = session->OpenEnvelope(body.data(), &length);
    if (result == kEnvelopeOpened && length > size) __builtin_trap();
    if (!session->IsEstablished()) __builtin_trap();
    return 0;
}
