// Writes the expected output of a conversion: every byte of the input through
// the per-byte rule, independently of the fast kernels the program uses.
//   recode_file <direction 1..6> <input> <output>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <ruconv/ruconv.hpp>

// Builds a table of all 256 results from RecodeByte once, then streams the input through it in 1
// MiB blocks, in place. Exits with 2 for bad arguments, 1 for a file failure.
int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::cerr << "usage: recode_file <direction 1..6> <input> <output>\n";
        return 2;
    }
    // Text that is no number gives 0 here, which the range check then refuses.
    const int number = std::atoi(argv[1]);
    if (number < 1 || number > 6) {
        std::cerr << "direction must be 1..6\n";
        return 2;
    }
    const auto direction = static_cast<ruconv::Direction>(number);

    std::array<char, 256> table{};
    for (int code = 0; code < 256; ++code)
        table[static_cast<std::size_t>(code)] =
            static_cast<char>(ruconv::RecodeByte(direction, code));

    std::ifstream in(argv[2], std::ios::binary);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    if (!in || !out) {
        std::cerr << "cannot open " << (in ? argv[3] : argv[2]) << "\n";
        return 1;
    }
    std::vector<char> buffer(1 << 20);
    // The last, short read sets the stream's fail bit, but gcount still tells its bytes, so they
    // are written before the loop ends.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < n; ++i)
            buffer[i] = table[static_cast<unsigned char>(buffer[i])];
        out.write(buffer.data(), static_cast<std::streamsize>(n));
    }
    // Closing flushes, so a write that fails only now still shows in the check below.
    out.close();
    if (in.bad() || !out) {
        std::cerr << "read or write failed\n";
        return 1;
    }
    return 0;
}
