// The many-at-a-time test for binary data says what the byte-by-byte rule
// says, for every byte value in every place of a block and of the tail.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "recode/detect.h"

namespace {

TEST(HasBinaryByte, AgreesWithTheRuleForEveryByteInEveryPlace)
{
    EXPECT_FALSE(recode::HasBinaryByte(nullptr, 0));
    // 40 bytes: two whole blocks of 16 and a tail of 8, text all round.
    for (int value = 0; value < 256; ++value)
        for (std::size_t at = 0; at < 40; ++at) {
            std::vector<std::uint8_t> text(40);
            for (std::size_t i = 0; i < text.size(); ++i)
                text[i] = i % 7 == 0 ? '\n' : static_cast<std::uint8_t>(0xC0 + i);
            text[at] = static_cast<std::uint8_t>(value);
            ASSERT_EQ(recode::HasBinaryByte(text.data(), text.size()), recode::IsBinaryByte(static_cast<std::uint8_t>(value)))
                << "byte " << value << " at " << at;
        }
}

} // namespace
