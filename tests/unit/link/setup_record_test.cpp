/*
 * Tests the stored setup layout: defaults land as little-endian 16-bit words at fixed offsets,
 * with text at byte 48 and the host at byte 106. A record of arbitrary bytes must come back byte
 * for byte through DecodeSetup and then EncodeSetup.
 */
#include "link/setup_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reads a little-endian word: bytes 0x2C and 0x01 give 0x012C, which is 300.
uint16_t WordAt(const uint8_t *bytes, int offset)
{
    return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}

TEST(SetupRecord, DefaultsStandAtTheirStoredOffsets)
{
    uint8_t bytes[SETUP_RECORD_SIZE];
    // Bytes the encoder leaves untouched keep 0xAA, so any field missing from the encoding shows
    // up as a wrong value.
    std::memset(bytes, 0xAA, sizeof bytes);
    EncodeSetup(DefaultSetup(), bytes);

    const struct { int offset; uint16_t value; } words[] = {
        {0, 4}, {2, 0}, {6, 13}, {8, 1}, {10, 0}, {12, 1}, {14, 0}, {16, 1}, {18, 255},
        {20, 0}, {38, 0}, {40, 13}, {42, 1}, {46, 0}, {90, 0}, {94, 20}, {96, 1},
        {100, 0}, {102, 500}, {104, 502}, {148, 0},
    };
    for (const auto &w : words)
        EXPECT_EQ(WordAt(bytes, w.offset), w.value) << "offset " << w.offset;
    EXPECT_STREQ(reinterpret_cast<const char *>(bytes + 48), "EDIT.COM");
    EXPECT_EQ(bytes[106], 0);
}

TEST(SetupRecord, EveryByteSurvivesDecodeAndEncode)
{
    uint8_t in[SETUP_RECORD_SIZE], out[SETUP_RECORD_SIZE];
    for (int i = 0; i < SETUP_RECORD_SIZE; i++)
        in[i] = uint8_t(i * 7 + 3);
    EncodeSetup(DecodeSetup(in), out);
    EXPECT_EQ(std::memcmp(in, out, SETUP_RECORD_SIZE), 0);
}

TEST(SetupRecord, HostAndTimeoutDecodeFromTheirOffsets)
{
    uint8_t bytes[SETUP_RECORD_SIZE] = {};
    bytes[102] = 0x2C;
    bytes[103] = 0x01;
    std::memcpy(bytes + 106, "127.0.0.1", 10);
    SetupRecord r = DecodeSetup(bytes);
    EXPECT_EQ(r.timeout, 300);
    EXPECT_STREQ(r.host, "127.0.0.1");
}

} // namespace
