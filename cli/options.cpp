/*
 * Turns the command line into Options or one error text, and supplies the usage text and a table
 * of the options. ParseCommandLine works in two stages: a getopt_long loop stores values and notes
 * which options were seen, then a run of checks picks the mode and refuses combinations that do
 * not go together. LongOptions and ShortOptions drive the parser, the error wording and
 * OptionTable alike, while UsageText is written by hand and has to be kept in step with them.
 * getopt_long keeps its state in global variables, so two threads must not parse at the same time.
 */
#include "cli/options.h"

#include <getopt.h>
#include <sched.h>

#include <algorithm>
#include <string_view>
#include <thread>

#include "cli/i18n.h"
#include "cli/report.h"

namespace cli {

namespace {

// Long options without a short one.
enum : int { OptDetect = 256, OptForce, OptBinary, OptBom, OptRepair, OptExplain };

// An option with a short form carries its letter as the value, so both forms reach the same case
// in the parser. The others start at 256, above any letter, and OptionTable relies on that to tell
// them apart. The entry of nulls ends the table for getopt_long; loops over the array skip it by
// testing the name.
constexpr option LongOptions[] = {
    {"from-code", required_argument, nullptr, 'f'},
    {"to-code", required_argument, nullptr, 't'},
    {"direction", required_argument, nullptr, 'd'},
    {"output", required_argument, nullptr, 'o'},
    {"beside", no_argument, nullptr, 'b'},
    {"in-place", no_argument, nullptr, 'i'},
    {"list", no_argument, nullptr, 'l'},
    {"detect", no_argument, nullptr, OptDetect},
    {"force", no_argument, nullptr, OptForce},
    {"binary", no_argument, nullptr, OptBinary},
    {"bom", no_argument, nullptr, OptBom},
    {"jobs", required_argument, nullptr, 'j'},
    {"repair", no_argument, nullptr, OptRepair},
    {"explain", no_argument, nullptr, OptExplain},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// A leading ':' has a missing value reported apart from an unknown option;
// '+' is left out, so options may follow the file names, as with iconv.
constexpr const char* ShortOptions = ":f:t:d:o:j:bilchV";

// Tries each direction from RUCONV_W_U to RUCONV_D_W, which relies on their numbers being
// consecutive. The comparison is exact, so "w_u" does not match "W_U".
std::optional<int> DirectionFromName(std::string_view name)
{
    for (int d = RUCONV_W_U; d <= RUCONV_D_W; ++d)
        if (ruconv_direction_name(d) == name)
            return d;
    return std::nullopt;
}

// The library's canonical name is stored instead of the alias the user typed, so later checks can
// compare plain strings such as "utf-8".
std::optional<std::string> CharsetFromName(const std::string& name)
{
    const char* canonical = ruconv_charset_canonical(name.c_str());
    return canonical ? std::optional<std::string>(canonical) : std::nullopt;
}

// Folds A to Z only, whatever the locale. It accepts longer texts too, so a caller that wants the
// whole word has to compare the length as well.
bool StartsWithIgnoringCase(std::string_view text, std::string_view start)
{
    if (text.size() < start.size())
        return false;
    for (std::size_t i = 0; i < start.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(text[i]) != lower(start[i]))
            return false;
    }
    return true;
}

// The words getopt_long would have printed, for the argument it stopped at.
std::string LongOptionError(const std::string& arg, int optopt)
{
    if (!arg.starts_with("--"))
        return Fill(_("unrecognized option '%1'"), {arg});
    // The position of '=' is counted from the start of the argument, hence the 2 taken off for the
    // dashes: in "--list=x" it is 6, and 4 characters give "list".
    const std::string name = arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
    // A non-zero optopt means that getopt_long recognised the option but it was given a value it
    // does not take. The name may have been shortened, so it is matched as a prefix and the
    // message shows it in full: "--li=x" is reported as "list".
    if (optopt != 0) {
        for (const option& o : LongOptions)
            if (o.name && o.val == optopt && std::string_view(o.name).starts_with(name))
                return Fill(_("option '--%1' doesn't allow an argument"), {o.name});
    }
    // Several names sharing the prefix make it ambiguous: "--b" fits beside, binary and bom. With
    // no match the option is unknown.
    int matches = 0;
    for (const option& o : LongOptions)
        if (o.name && std::string_view(o.name).starts_with(name))
            ++matches;
    if (matches > 1)
        return Fill(_("option '%1' is ambiguous"), {arg.substr(0, arg.find('='))});
    return Fill(_("unrecognized option '%1'"), {arg});
}

// A whole number of jobs in 1..MaxJobs, written in decimal digits only.
std::optional<unsigned> JobsFromText(const std::string& text)
{
    // The digit test keeps out signs and spaces, which stoul would accept, and the limit of four
    // characters keeps it from throwing on a number too large. Leading zeros count towards the
    // limit: "0008" reads as 8, "00008" is refused.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned n = static_cast<unsigned>(std::stoul(text));
    if (n < 1 || n > MaxJobs)
        return std::nullopt;
    return n;
}

} // namespace

unsigned DefaultJobs()
{
    // The affinity mask counts the processors this process may run on, which can be fewer than the
    // machine has. If the call fails, the hardware count is used; that may be 0 when unknown, and
    // the clamp then makes it 1.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    unsigned n = 0;
    if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0)
        n = static_cast<unsigned>(CPU_COUNT(&cpus));
    if (n == 0)
        n = std::thread::hardware_concurrency();
    return std::clamp(n, 1u, MaxJobs);
}

// Takes the arguments without the program's name. The first error found ends the parsing, and the
// options returned with it may be partly filled, so error has to be looked at first.
ParseResult ParseCommandLine(const std::vector<std::string>& args)
{
    ParseResult result;
    Options& o = result.options;
    auto fail = [&](std::string text) {
        result.error = std::move(text);
        return result;
    };

    // getopt_long permutes what it is given: a copy of the arguments.
    std::vector<std::string> words;
    // getopt_long starts reading at index 1, so the first word only holds the place of the
    // program's name.
    words.push_back(Program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings themselves, so words must not grow or change from here
    // on. The closing null is not counted in argc.
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    // Whether an option was given cannot always be told from the result: "-o -" leaves o.output
    // empty and -d fills in both from and to. The checks after the loop use these flags for that
    // reason.
    bool sawFrom = false, sawTo = false, sawDirection = false, detect = false, help = false, version = false;
    bool list = false, repair = false, sawOutput = false;
    // Silences getopt_long's own messages; the errors are worded here, so that they can be
    // translated and returned.
    opterr = 0;
    optind = 0;  // 0, not 1: getopt_long starts afresh on each call
    for (;;) {
        const int c = getopt_long(argc, argv.data(), ShortOptions, LongOptions, nullptr);
        if (c == -1)
            break;
        const std::string value = optarg ? optarg : "";
        switch (c) {
        // The last -f counts. Each branch clears what the other sets, so "auto" and a named source
        // are not both in force after "-f auto -f cp866".
        case 'f':
            sawFrom = true;
            if (value == "auto") {
                o.fromAuto = true;
                o.from.reset();
            } else if (const auto charset = CharsetFromName(value)) {
                o.fromAuto = false;
                o.from = charset;
            } else {
                return fail(Fill(_("unknown source character set '%1' (-l lists them; or auto)"), {value}));
            }
            break;
        case 't': {
            sawTo = true;
            // iconv's suffixes after the name: //TRANSLIT, //IGNORE, in any order and case.
            std::string_view name = value;
            bool transliterate = false, ignore = false;
            // Suffixes are taken off from the right. "koi8-r//TRANSLIT//IGNORE" gives up "IGNORE"
            // first, then "TRANSLIT", and leaves "koi8-r". An empty suffix, as in "koi8-r//", is
            // accepted and dropped. Each round shortens the name by at least the two slashes, so
            // the loop ends.
            for (std::size_t slashes; (slashes = name.rfind("//")) != std::string_view::npos;) {
                const std::string_view suffix = name.substr(slashes + 2);
                if (StartsWithIgnoringCase(suffix, "translit") && suffix.size() == 8)
                    transliterate = true;
                else if (StartsWithIgnoringCase(suffix, "ignore") && suffix.size() == 6)
                    ignore = true;
                else if (!suffix.empty())
                    return fail(Fill(_("unknown suffix '//%1' after '%2' (//TRANSLIT or //IGNORE)"),
                                     {suffix, name.substr(0, slashes)}));
                name = name.substr(0, slashes);
            }
            if (const auto charset = CharsetFromName(std::string(name))) {
                o.to = charset;
                o.transliterate = transliterate;
                // This flag is shared with -c, so it is only ever raised here: a -t without
                // //IGNORE must not undo an earlier -c. Transliteration has no option of its own
                // and follows the last -t.
                o.omit = o.omit || ignore;
            } else {
                return fail(Fill(_("unknown target character set '%1' (-l lists them)"), {name}));
            }
            break;
        }
        case 'd':
            sawDirection = true;
            if (const auto d = DirectionFromName(value)) {
                o.direction = d;
                // Filling in both sets lets the later checks for a source and a target pass for -d
                // as they do for -f and -t.
                o.from = ruconv_direction_source(*d);
                o.to = ruconv_direction_target(*d);
                o.fromAuto = false;
            } else {
                return fail(Fill(_("unknown direction '%1' (W_U, U_W, W_D, U_D, D_U or D_W)"), {value}));
            }
            break;
        case 'o':
            if (value.empty())
                return fail(_("the output file name after -o is empty"));
            sawOutput = true;
            // "-" is standard output, as for the inputs; ./- names a file.
            if (value == "-")
                o.output.reset();
            else
                o.output = value;
            break;
        case 'j':
            if (const auto n = JobsFromText(value))
                o.jobs = *n;
            else
                return fail(Fill(_("invalid number of jobs '%1' (a whole number from 1 to %2)"),
                                 {value, std::to_string(MaxJobs)}));
            break;
        case 'b': o.beside = true; break;
        case 'i': o.inPlace = true; break;
        case 'l': list = true; break;
        case 'c': o.omit = true; break;
        case 'h': help = true; break;
        case 'V': version = true; break;
        case OptDetect: detect = true; break;
        case OptForce: o.force = true; break;
        case OptBinary: o.binary = true; break;
        case OptBom: o.bom = true; break;
        case OptRepair: repair = true; break;
        case OptExplain: o.explain = true; break;
        // For a long option, optind has moved past the word, so argv[optind - 1] is the option as
        // typed, perhaps shortened. A short one may sit in a group such as "-bo", so its letter is
        // taken from optopt instead.
        case ':': {
            const std::string arg = argv[optind - 1];
            if (arg.starts_with("--"))
                return fail(Fill(_("option '--%1' requires an argument"), {std::string_view(arg).substr(2)}));
            const char letter = static_cast<char>(optopt);
            return fail(Fill(_("option requires an argument -- '%1'"), {std::string_view(&letter, 1)}));
        }
        // Three kinds of long option go to LongOptionError: an unknown or ambiguous one leaves
        // optopt 0, "--detect=x" gives a value from 256 up, and "--list=x" gives 'l', which is
        // found in ShortOptions. An unknown letter such as -x is found nowhere and is reported
        // below. The colon is singled out because it occurs in ShortOptions as punctuation, not as
        // an option.
        default:
            // A known short option can only be refused as a long one given a
            // value; a long option is past by then.
            if (optopt == 0 || optopt >= 256 ||
                (optopt != ':' && std::string_view(ShortOptions).find(static_cast<char>(optopt)) !=
                                      std::string_view::npos))
                return fail(LongOptionError(argv[optind - 1], optopt));
            {
                const char letter = static_cast<char>(optopt);
                return fail(Fill(_("invalid option -- '%1'"), {std::string_view(&letter, 1)}));
            }
        }
    }
    // getopt_long has moved the file names behind the options, so "a.txt -l b.txt" gives both
    // files in their order. Words after "--" arrive here too, even when they start with a dash.
    for (int i = optind; i < argc; ++i)
        o.inputs.push_back(argv[i]);

    // Help, version and list come before the checks on combinations, so they work without -t or a
    // source. Errors met inside the loop still win: "--help -f nonsense" fails.
    if (help) {
        o.mode = Options::Mode::Help;
        return result;
    }
    if (version) {
        o.mode = Options::Mode::Version;
        return result;
    }
    if (list) {
        o.mode = Options::Mode::List;
        return result;
    }
    for (const std::string& input : o.inputs)
        if (input.empty())
            return fail(_("an input file name is empty"));
    // JobsFromText refuses 0, so a 0 here means that no -j was given. The default is set before
    // the modes branch off, so --detect gets it as well.
    if (o.jobs == 0)
        o.jobs = DefaultJobs();
    if (detect) {
        if (sawFrom || sawTo || sawDirection || sawOutput || o.beside || o.inPlace || o.force || o.binary || o.omit ||
            o.bom || repair || o.explain)
            return fail(_("--detect takes only file names"));
        o.mode = Options::Mode::Detect;
        return result;
    }
    if (o.explain && !repair)
        return fail(_("--explain goes with --repair only"));
    if (repair) {
        // The chain is found in the text; only where and in what to write it is asked.
        if (sawFrom || sawDirection)
            return fail(_("--repair finds the source itself: no -f or -d"));
        // Omit and transliterate can also come from a suffix, so "-t koi8-r//TRANSLIT" is refused
        // here although -t itself is allowed. With -d already ruled out, a target can only have
        // come from -t; it may also be absent.
        if (o.beside || o.force || o.binary || o.omit || o.transliterate || o.bom)
            return fail(_("--repair takes -t, -o, --in-place and --explain only"));
        // The repair writes its lines in an 8-bit page or UTF-8, and passes right text as it is.
        if (o.to && IsUtf16(*o.to))
            return fail(_("--repair writes UTF-8 or a code page, not UTF-16"));
        if (sawOutput && o.inPlace)
            return fail(_("choose one of -o and --in-place"));
        // No file names means standard input, and that, like "-", has no file to replace.
        if (o.inPlace) {
            if (o.inputs.empty())
                return fail(Fill(_("%1 needs file names"), {"--in-place"}));
            for (const std::string& input : o.inputs)
                if (input == "-")
                    return fail(Fill(_("%1 cannot work on standard input"), {"--in-place"}));
        }
        o.mode = Options::Mode::Repair;
        return result;
    }
    // The flags are tested because -d has filled in o.from and o.to itself. The order on the
    // command line does not matter: -t before -d is refused just as after it.
    if (sawDirection && (sawFrom || sawTo))
        return fail(_("-d cannot be combined with -f or -t"));
    if (sawDirection && (o.omit || o.bom))
        return fail(_("-d keeps the window's bytes: -c and --bom go with -f and -t"));
    // This has to come before the --bom check, which reads the target without testing that there
    // is one.
    if (!o.to)
        return fail(_("no target character set given (use -t or -d)"));
    if (!o.from && !o.fromAuto)
        return fail(_("no source character set given (use -f, -f auto or -d)"));
    if (o.bom && *o.to != "utf-8" && !IsUtf16(*o.to))
        return fail(_("--bom goes with -t utf-8 or utf-16 only"));
    if (o.force && !o.beside)
        return fail(_("--force goes with --beside only"));
    // Counting the flags catches any pair as well as all three. As sawOutput is also set by "-o
    // -", naming standard output together with --beside is refused.
    if (int(sawOutput) + int(o.beside) + int(o.inPlace) > 1)
        return fail(_("choose one of -o, --beside and --in-place"));
    if (o.beside || o.inPlace) {
        if (o.inputs.empty())
            return fail(Fill(_("%1 needs file names"), {o.inPlace ? "--in-place" : "--beside"}));
        for (const std::string& input : o.inputs)
            if (input == "-")
                return fail(Fill(_("%1 cannot work on standard input"), {o.inPlace ? "--in-place" : "--beside"}));
    }
    // An ordinary conversion ends here, with o.mode left at its initial value.
    return result;
}

// Long options come first, in the order of LongOptions, with a letter of '\0' where they have no
// short form. Letters without a long name follow with an empty name; as the tables stand, that is
// -c alone.
std::vector<OptionEntry> OptionTable()
{
    std::vector<OptionEntry> table;
    for (const option& o : LongOptions)
        if (o.name)
            table.push_back({o.name, o.val < 256 ? static_cast<char>(o.val) : '\0', o.has_arg == required_argument});
    // Letters with no long name.
    const std::string_view letters = ShortOptions;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const char c = letters[i];
        if (c == ':')
            continue;
        // In ShortOptions a colon after a letter means that the option takes a value: "f:" does,
        // "b" does not. The leading colon follows no letter and is skipped above.
        const bool value = i + 1 < letters.size() && letters[i + 1] == ':';
        if (std::none_of(table.begin(), table.end(), [&](const OptionEntry& e) { return e.letter == c; }))
            table.push_back({"", c, value});
    }
    return table;
}

// Returns UTF-8 text. Nothing here is derived from the option tables, so a new option needs its
// own piece as well as its table entry.
std::string UsageText()
{
    // In pieces, as the translators get them: an option each.
    std::string text;
    // Each piece is the key by which gettext finds its translation: changing even a space in the
    // English makes it appear untranslated until the catalogues have the new text.
    text += _("Usage: ruconv-cli -f FROM -t TO[//TRANSLIT] [OPTION]... [FILE]...\n"
              "  or:  ruconv-cli -d DIRECTION [-o OUTPUT | --beside | --in-place] [FILE]...\n"
              "  or:  ruconv-cli --detect [-j N] [FILE]...\n"
              "  or:  ruconv-cli --repair [-t TO] [--explain] [-o OUTPUT | -i] [FILE]...\n"
              "  or:  ruconv-cli --list\n");
    text += _("Convert Cyrillic text between Windows-1251, KOI8-R, DOS-866, KOI8-U,\n"
              "ISO-8859-5, Mac Cyrillic, CP1125, UTF-8 and UTF-16 (-l lists their names).\n"
              "With -f and -t every character that both character sets have is converted;\n"
              "one that the target lacks, or invalid input, stops the conversion with a\n"
              "message that says where. With -d only the 66 letters А..я, Ё and ё move, as\n"
              "in the window program (every other byte passes through unchanged).\n"
              "With no FILE, or when FILE is -, read standard input.\n");
    // Blank lines between the sections are added outside the pieces, so a translation cannot lose
    // them.
    text += "\n";
    text += _("  -f, --from-code=FROM   the character set of the input, or auto to tell it\n"
              "                         from the text\n");
    text += _("  -t, --to-code=TO       the character set to write; TO//TRANSLIT writes\n"
              "                         approximations (\" for « », - for —, N for №...) for\n"
              "                         what it lacks and leaves out what has none\n");
    text += _("  -c                     leave out what the target lacks, and invalid input,\n"
              "                         and say how much was left out\n");
    text += _("      --bom              start UTF-8 or UTF-16 output with a byte-order mark\n"
              "                         (UTF-16 without LE or BE always has one)\n");
    text += _("  -d, --direction=DIR    W_U, U_W, W_D, U_D, D_U or D_W in place of -f and -t:\n"
              "                         the window's bytes (W Windows 1251, U KOI8-R,\n"
              "                         D DOS 866, source first)\n");
    text += _("  -o, --output=OUTPUT    write to OUTPUT instead of standard output\n");
    // The continuation lines are indented by spaces inside the text, and a translation has to
    // bring its own to keep the columns aligned.
    text += _("  -b, --beside           write each FILE beside itself: NAME_KOI8.EXT for\n"
              "                         KOI8-R, NAME_1251.EXT for Windows 1251, NAME.866 for\n"
              "                         DOS 866, NAME_UTF8.EXT for UTF-8, NAME_KOI8U.EXT,\n"
              "                         NAME_ISO88595.EXT, NAME_MACCYR.EXT, NAME_CP1125.EXT,\n"
              "                         NAME_UTF16LE.EXT, NAME_UTF16BE.EXT, NAME_UTF16.EXT\n");
    text += _("  -i, --in-place         replace each FILE by its converted form; on any\n"
              "                         failure the file is left as it was\n");
    text += _("  -j, --jobs=N           with --beside, --in-place or --detect, work on up to N\n"
              "                         files at once (default: one for each core); what is\n"
              "                         printed, and in what order, stays as with -j 1\n");
    text += _("      --force            with --beside, replace an output that exists already\n");
    text += _("      --binary           convert files that look like binary data all the same\n");
    text += _("      --detect           print each FILE's character set with a confidence,\n"
              "                         or the wrong decodings it went through\n");
    text += _("      --repair           undo up to two wrong decodings (UTF-8 read as\n"
              "                         Windows-1251, KOI8-R read as Windows-1251, ...) and\n"
              "                         write the text in UTF-8, or in the character set of\n"
              "                         -t; text that is right is left as it is\n");
    text += _("      --explain          with --repair, say what was found in each FILE\n");
    text += _("  -l, --list             list the character sets and their names\n");
    text += _("  -h, --help             display this help and exit\n");
    text += _("  -V, --version          output version information and exit\n");
    text += "\n";
    // The sets are named by hand here, in the introduction and under --beside; a set added to the
    // library does not appear in these places by itself.
    text += _("Character sets: cp1251 or W, koi8-r or U, cp866 or D, koi8-u, iso-8859-5,\n"
              "maccyrillic, cp1125, utf-8, utf-16le, utf-16be, utf-16, and the aliases -l\n"
              "lists. Long options may be shortened while they stay unambiguous.\n");
    text += "\n";
    text += _("Exit status: 0 if all went well, 1 if a file could not be done (the others\n"
              "still are), 2 for a wrong command line.\n");
    return text;
}

} // namespace cli
