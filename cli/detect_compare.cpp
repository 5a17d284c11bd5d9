// Measures how often each detector names the right code page: ours, libenca,
// uchardet and librcd, on real Russian text (UTF-8 files given as arguments)
// recoded to each of the three pages and cut into samples of several sizes.
// Built only with -DRUCONV_CLI_DETECT_COMPARE=ON; not part of the program.

#include <enca.h>
#include <iconv.h>
#include <librcd.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "recode/detect.h"

namespace {

std::string Recode(const std::string& text, const char* to)
{
    const std::string target = std::string(to) + "//TRANSLIT";
    iconv_t cd = iconv_open(target.c_str(), "UTF-8");
    std::string out(text.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
            ++in;  // skip what cannot be written
            --inLeft;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

enum class Answer { Right, Wrong, Undecided };

using Guess = std::function<Answer(const std::string& sample, recode::CodePage truth)>;

Answer Compare(const std::string& name, recode::CodePage truth, const char* w, const char* u, const char* d)
{
    if (name.empty())
        return Answer::Undecided;
    const char* expected = truth == recode::CodePage::Win1251 ? w : truth == recode::CodePage::Koi8R ? u : d;
    return name == expected ? Answer::Right : Answer::Wrong;
}

} // namespace

int main(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        text.append(std::istreambuf_iterator<char>(file), {});
    }
    const char* iconvNames[] = {"CP1251", "KOI8-R", "CP866"};
    std::vector<std::string> paged;
    for (const char* n : iconvNames)
        paged.push_back(Recode(text, n));

    EncaAnalyser enca = enca_analyser_alloc("ru");
    uchardet_t ud = uchardet_new();

    std::vector<std::pair<std::string, Guess>> detectors = {
        {"letter statistics", [](const std::string& s, recode::CodePage truth) {
             recode::Detector d;
             d.Feed(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
             const auto v = d.Result();
             if (v.kind != recode::Verdict::Kind::Decided)
                 return Answer::Undecided;
             return v.page == truth ? Answer::Right : Answer::Wrong;
         }},
        {"libenca", [&](const std::string& s, recode::CodePage truth) {
             const EncaEncoding e = enca_analyse_const(enca, reinterpret_cast<const unsigned char*>(s.data()), s.size());
             std::string name = e.charset == ENCA_CS_UNKNOWN ? "" : enca_charset_name(e.charset, ENCA_NAME_STYLE_ICONV);
             return Compare(name, truth, "CP1251", "KOI8-R", "IBM866");
         }},
        {"uchardet", [&](const std::string& s, recode::CodePage truth) {
             uchardet_reset(ud);
             uchardet_handle_data(ud, s.data(), s.size());
             uchardet_data_end(ud);
             return Compare(uchardet_get_charset(ud), truth, "WINDOWS-1251", "KOI8-R", "IBM866");
         }},
        {"librcd", [](const std::string& s, recode::CodePage truth) {
             const auto r = rcdGetRussianCharset(s.data(), static_cast<int>(s.size()));
             const char* n = r == RUSSIAN_CHARSET_WIN ? "W" : r == RUSSIAN_CHARSET_KOI ? "U" : r == RUSSIAN_CHARSET_ALT ? "D" : "?";
             return Compare(n, truth, "W", "U", "D");
         }},
    };

    std::printf("%-18s %7s %8s %7s %7s %9s %6s\n", "detector", "size", "samples", "right", "wrong", "undecided",
                "tiny");
    for (const std::size_t size : {100, 200, 300, 500, 1000, 4000, 16000}) {
        for (auto& [name, guess] : detectors) {
            int right = 0, wrong = 0, undecided = 0, tiny = 0;
            for (std::size_t p = 0; p < 3; ++p) {
                const std::string& all = paged[p];
                const std::size_t step = std::max<std::size_t>(size, all.size() / 400);
                for (std::size_t at = 0; at + size <= all.size(); at += step) {
                    const std::string sample = all.substr(at, size);
                    // A sample without a byte above 127 gives nothing to decide on.
                    if (std::none_of(sample.begin(), sample.end(), [](char c) { return static_cast<unsigned char>(c) >= 128; }))
                        continue;
                    // Samples with fewer bytes above 127 than our detector needs.
                    if (static_cast<std::size_t>(std::count_if(sample.begin(), sample.end(), [](char c) {
                            return static_cast<unsigned char>(c) >= 128;
                        })) < recode::Detector::MinEvidence)
                        ++tiny;
                    switch (guess(sample, recode::AllPages[p])) {
                    case Answer::Right: ++right; break;
                    case Answer::Wrong: ++wrong; break;
                    case Answer::Undecided: ++undecided; break;
                    }
                }
            }
            const int n = right + wrong + undecided;
            std::printf("%-18s %7zu %8d %6.1f%% %6.1f%% %8.1f%% %5.1f%%\n", name.c_str(), size, n, 100.0 * right / n,
                        100.0 * wrong / n, 100.0 * undecided / n, 100.0 * tiny / n);
        }
    }
    uchardet_delete(ud);
    enca_analyser_free(enca);
}
