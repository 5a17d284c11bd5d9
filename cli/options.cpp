#include "cli/options.h"

#include <string_view>

#include "cli/i18n.h"

namespace cli {

namespace {

struct OptionInfo {
    char shortName;          // 0: long only
    std::string_view longName;
    bool takesValue;
};

constexpr OptionInfo KnownOptions[] = {
    {'f', "from-code", true}, {'t', "to-code", true}, {'d', "direction", true}, {'o', "output", true},
    {'b', "beside", false},   {'i', "in-place", false}, {0, "detect", false},  {'h', "help", false},
    {'V', "version", false},  {0, "force", false},    {0, "binary", false},
};

std::optional<recode::Direction> DirectionFromName(std::string_view name)
{
    for (const recode::Direction d : recode::AllDirections)
        if (recode::DirectionName(d) == name)
            return d;
    return std::nullopt;
}

} // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& args)
{
    ParseResult result;
    Options& o = result.options;
    auto fail = [&](std::string text) {
        result.error = std::move(text);
        return result;
    };
    bool sawFrom = false, sawTo = false, sawDirection = false, detect = false, help = false, version = false;

    auto apply = [&](const OptionInfo& option, const std::string& value) -> std::string {
        switch (option.shortName) {
        case 'f':
            sawFrom = true;
            if (value == "auto") {
                o.fromAuto = true;
                o.from.reset();
            } else if (const auto page = PageFromName(value)) {
                o.fromAuto = false;
                o.from = page;
            } else {
                return Fill(_("unknown source code page '%1' (cp1251, koi8-r, cp866 or auto)"), {value});
            }
            return "";
        case 't':
            sawTo = true;
            if (const auto page = PageFromName(value))
                o.to = page;
            else
                return Fill(_("unknown target code page '%1' (cp1251, koi8-r or cp866)"), {value});
            return "";
        case 'd':
            sawDirection = true;
            if (const auto d = DirectionFromName(value)) {
                o.from = SourceOf(*d);
                o.to = TargetOf(*d);
                o.fromAuto = false;
            } else {
                return Fill(_("unknown direction '%1' (W_U, U_W, W_D, U_D, D_U or D_W)"), {value});
            }
            return "";
        case 'o':
            if (value.empty())
                return _("the output file name after -o is empty");
            o.output = value;
            return "";
        case 'b': o.beside = true; return "";
        case 'i': o.inPlace = true; return "";
        case 'h': help = true; return "";
        case 'V': version = true; return "";
        default:
            if (option.longName == "force")
                o.force = true;
            else if (option.longName == "binary")
                o.binary = true;
            else
                detect = true;
            return "";
        }
    };

    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            o.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            const auto eq = arg.find('=');
            const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const OptionInfo* option = nullptr;
            for (const OptionInfo& known : KnownOptions)
                if (known.longName == name)
                    option = &known;
            if (!option)
                return fail(Fill(_("unrecognized option '%1'"), {arg}));
            std::string value;
            if (option->takesValue) {
                if (eq != std::string::npos)
                    value = arg.substr(eq + 1);
                else if (i + 1 < args.size())
                    value = args[++i];
                else
                    return fail(Fill(_("option '--%1' requires an argument"), {name}));
            } else if (eq != std::string::npos) {
                return fail(Fill(_("option '--%1' doesn't allow an argument"), {name}));
            }
            if (auto error = apply(*option, value); !error.empty())
                return fail(error);
            continue;
        }
        // One or more short options, the last of which may take a value.
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const OptionInfo* option = nullptr;
            for (const OptionInfo& known : KnownOptions)
                if (known.shortName != 0 && known.shortName == arg[k])
                    option = &known;
            if (!option)
                return fail(Fill(_("invalid option -- '%1'"), {std::string_view(&arg[k], 1)}));
            std::string value;
            if (option->takesValue) {
                if (k + 1 < arg.size())
                    value = arg.substr(k + 1);
                else if (i + 1 < args.size())
                    value = args[++i];
                else
                    return fail(Fill(_("option requires an argument -- '%1'"), {std::string_view(&arg[k], 1)}));
                k = arg.size();
            }
            if (auto error = apply(*option, value); !error.empty())
                return fail(error);
        }
    }

    if (help) {
        o.mode = Options::Mode::Help;
        return result;
    }
    if (version) {
        o.mode = Options::Mode::Version;
        return result;
    }
    for (const std::string& input : o.inputs)
        if (input.empty())
            return fail(_("an input file name is empty"));
    if (detect) {
        if (sawFrom || sawTo || sawDirection || o.output || o.beside || o.inPlace || o.force || o.binary)
            return fail(_("--detect takes only file names"));
        o.mode = Options::Mode::Detect;
        return result;
    }
    if (sawDirection && (sawFrom || sawTo))
        return fail(_("-d cannot be combined with -f or -t"));
    if (!o.to)
        return fail(_("no target code page given (use -t or -d)"));
    if (!o.from && !o.fromAuto)
        return fail(_("no source code page given (use -f, -f auto or -d)"));
    if (o.force && !o.beside)
        return fail(_("--force goes with --beside only"));
    if (int(o.output.has_value()) + int(o.beside) + int(o.inPlace) > 1)
        return fail(_("choose one of -o, --beside and --in-place"));
    if (o.beside || o.inPlace) {
        if (o.inputs.empty())
            return fail(Fill(_("%1 needs file names"), {o.inPlace ? "--in-place" : "--beside"}));
        for (const std::string& input : o.inputs)
            if (input == "-")
                return fail(Fill(_("%1 cannot work on standard input"), {o.inPlace ? "--in-place" : "--beside"}));
    }
    return result;
}

std::string UsageText()
{
    return R"(Usage: ruconv-cli -f FROM -t TO [-o OUTPUT | --beside | --in-place] [FILE]...
  or:  ruconv-cli -d DIRECTION [-o OUTPUT | --beside | --in-place] [FILE]...
  or:  ruconv-cli --detect [FILE]...
Recode Russian text between KOI8-R, Windows 1251 and DOS 866, only the 64
letters А..я moving (Ё and ё pass through unchanged).
With no FILE, or when FILE is -, read standard input.

  -f, --from-code=FROM   the code page of the input, or auto to tell it from
                         the text
  -t, --to-code=TO       the code page to write
  -d, --direction=DIR    W_U, U_W, W_D, U_D, D_U or D_W in place of -f and -t
                         (W Windows 1251, U KOI8-R, D DOS 866, source first)
  -o, --output=OUTPUT    write to OUTPUT instead of standard output
  -b, --beside           write each FILE beside itself: NAME_KOI8.EXT for KOI8-R,
                         NAME_1251.EXT for Windows 1251, NAME.866 for DOS 866
  -i, --in-place         replace each FILE by its recoded form; on any failure
                         the file is left as it was
      --force            with --beside, replace an output that exists already
      --binary           recode files that look like binary data all the same
      --detect           print the code page of each FILE with a confidence
  -h, --help             display this help and exit
  -V, --version          output version information and exit

Code pages: cp1251, windows-1251 or W; koi8-r, koi8 or U; cp866, ibm866 or D.

Exit status: 0 if all went well, 1 if a file could not be done (the others
still are), 2 for a wrong command line.
)";
}

} // namespace cli
