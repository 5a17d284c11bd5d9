// The C++ classes of ruconv.hpp over the C calls: what they add (errors as
// exceptions, the output grown for the caller, handles moved).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "ruconv/ruconv.hpp"

namespace {

TEST(CppApi, ConverterGrowsTheOutputAndThrowsWithThePlace)
{
    ruconv::Converter c("cp1251", "utf-8");
    std::string out;
    for (const char piece : std::string("\xcf\xf0\xe8\xe2\xe5\xf2"))
        c.Feed(std::string_view(&piece, 1), out);
    c.Finish(out);
    EXPECT_EQ(out, "Привет");

    ruconv::Converter moved = std::move(c);
    try {
        ruconv::Converter::Convert("utf-8", "koi8-r", "ок\n «");
        FAIL() << "no exception";
    } catch (const ruconv::Error& e) {
        EXPECT_EQ(e.Status(), RUCONV_ERROR_UNMAPPABLE);
        EXPECT_STREQ(e.what(), "line 2, column 2: « (U+00AB) has no code in KOI8-R");
        EXPECT_EQ(e.Place().offset, 6u);
        EXPECT_EQ(e.Place().code_point, 0xABu);
    }
    EXPECT_THROW(ruconv::Converter("cp1251", "nope"), ruconv::Error);
    EXPECT_EQ(ruconv::Converter::Convert("utf-8", "koi8-r", "«x»", ruconv::Flags::Translit), "\"x\"");
}

TEST(CppApi, DetectRepairAndDirections)
{
    const std::string text = "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация "
                             "южных губерний даст мощный толчок подъёму сельского хозяйства.";
    const std::string koi = ruconv::Converter::Convert("utf-8", "koi8-r", text);
    const ruconv::Verdict v = ruconv::Detect(koi);
    EXPECT_EQ(v.Kind(), RUCONV_VERDICT_DECIDED);
    EXPECT_EQ(v.Charset().value_or(""), "koi8-r");
    EXPECT_FALSE(ruconv::Detect("ascii").Charset());

    const std::string damaged = ruconv::Converter::Convert("koi8-r", "utf-8", ruconv::Converter::Convert("utf-8", "cp1251", text));
    const ruconv::Repaired r = ruconv::Repair(damaged);
    EXPECT_EQ(r.Kind(), RUCONV_REPAIR_REPAIRED);
    EXPECT_EQ(r.Text(), text);
    EXPECT_EQ(ruconv::Repair(text).Text(), text);

    EXPECT_EQ(ruconv::Translate(ruconv::Direction::W_U, "\xc0\xff"), "\xe1\xd1");
    EXPECT_EQ(ruconv::RecodeByte(ruconv::Direction::D_U, 0xB3), ' ');
}

// The file layer's failures as error codes: the system's with their errno,
// the library's comparable to its statuses.
TEST(CppApi, FileLayerGivesErrorCodes)
{
    char folder[] = "/tmp/ruconv-cpp-layer.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string in = std::string(folder) + "/in", out = std::string(folder) + "/out";
    ruconv::InputFile input;
    EXPECT_EQ(input.Open(in), std::errc::no_such_file_or_directory);
    EXPECT_EQ(input.Open("/dev/null"), RUCONV_ERROR_NOT_REGULAR);
    EXPECT_EQ(input.Open("/dev/null").message(), "not a regular file");
    std::ofstream(in) << "\xcf\xf0\xe8\n";
    ASSERT_FALSE(input.Open(in));
    EXPECT_TRUE(ruconv::Same(input.Id(), ruconv::IdOf(in)));

    ruconv::OutputFile output;
    ASSERT_FALSE(output.Create(out));
    ruconv::OutputFile moved = std::move(output);
    ruconv::Converter c("cp1251", "utf-8");
    ruconv_transfer_setup setup{};
    setup.converter = c.Handle();
    const ruconv_transfer_result r = ruconv::Transfer(input, moved, setup);
    EXPECT_EQ(r.status, RUCONV_OK);
    EXPECT_FALSE(ruconv::CauseOf(r));
    ruconv_finish_step step;
    ASSERT_FALSE(moved.Finish(false, step));
    std::ifstream f(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "При\n");
    ruconv::OutputFile again;
    EXPECT_EQ(again.Create(in, RUCONV_OUTPUT_REPLACE_LINK, ruconv::IdOf(out)), RUCONV_ERROR_CHANGED);
    EXPECT_EQ(ruconv::DisplayName("u"), "KOI8-R");
    EXPECT_EQ(ruconv::ShowBytes("\xd0\x41", 2), "0xD0 0x41");
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(folder);
}

} // namespace
