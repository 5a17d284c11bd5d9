// Writes the shell completion of ruconv-cli from the parser's own option
// table, so the two cannot drift apart: run at build time.
//     ruconv-cli-completion bash|zsh > FILE

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "ruconv/ruconv.h"

namespace {

// The first name of each character set, as --list gives them.
std::vector<std::string> CharsetNames()
{
    // Takes the part of each line before the first comma, or the whole line if it has none: "a, b"
    // and "c" on two lines give a and c. A line break at the very end adds no empty name, since
    // the loop stops at the list's size.
    std::vector<std::string> names;
    const std::string list = ruconv_charset_list();
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\n', at);
        const std::string line = list.substr(at, end - at);
        names.push_back(line.substr(0, line.find(',')));
        at = end == std::string::npos ? list.size() : end + 1;
    }
    return names;
}

// Counts from the first direction constant to the last, so it relies on their values being
// consecutive.
std::vector<std::string> DirectionNames()
{
    std::vector<std::string> names;
    for (int d = RUCONV_W_U; d <= RUCONV_D_W; ++d)
        names.emplace_back(ruconv_direction_name(d));
    return names;
}

std::string Join(const std::vector<std::string>& words, const char* between = " ")
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : between) + w;
    return out;
}

// The words that may follow an option: "" for a file, "-" for none offered.
std::string ValuesOf(const cli::OptionEntry& o)
{
    // Options are told apart by their letter, so one that takes a value but has another letter, or
    // none, falls to "-". An option added with a fixed set of values needs its own case here.
    std::vector<std::string> names;
    switch (o.letter) {
    case 'f': names = CharsetNames(); names.push_back("auto"); return Join(names);
    case 't': return Join(CharsetNames());
    case 'd': return Join(DirectionNames());
    case 'o': return "";
    default: return "-";
    }
}

// Each option that takes a value gets a case arm matched against the previous word; the names of
// all options go into one list, offered when the current word starts with a dash.
std::string Bash()
{
    std::string s;
    s += "# bash completion for ruconv-cli, made from its option table    -*- shell-script -*-\n\n";
    s += "_ruconv_cli()\n{\n    local cur prev words cword split\n    _init_completion -s || return\n\n";
    s += "    case $prev in\n";
    std::vector<std::string> words;
    for (const cli::OptionEntry& o : cli::OptionTable()) {
        std::vector<std::string> spellings;
        if (o.letter)
            spellings.push_back(std::string("-") + o.letter);
        if (!o.longName.empty())
            spellings.push_back("--" + std::string(o.longName));
        // A long option with a value is offered with its "=" attached. The script then sees the
        // trailing "=" and adds no space, so the value can be typed right after it.
        for (const std::string& w : spellings)
            words.push_back(w.starts_with("--") && o.takesValue ? w + "=" : w);
        if (!o.takesValue)
            continue;
        const std::string values = ValuesOf(o);
        s += "        " + Join(spellings, "|") + ")\n";
        if (values.empty())
            s += "            _filedir\n";
        else if (values != "-")
            s += "            COMPREPLY=($(compgen -W '" + values + "' -- \"$cur\"))\n";
        // The arm returns even when it offers nothing, otherwise the script would go on and
        // suggest file names for a value that is not a file.
        s += "            return\n            ;;\n";
    }
    s += "    esac\n    $split && return\n\n";
    s += "    if [[ $cur == -* ]]; then\n";
    s += "        COMPREPLY=($(compgen -W '" + Join(words) + "' -- \"$cur\"))\n";
    s += "        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace\n        return\n    fi\n";
    s += "    _filedir\n} &&\n    complete -F _ruconv_cli ruconv-cli\n";
    return s;
}

// Writes a single _arguments command, one specification a line. Each line but the last ends in a
// backslash, so the entry for plain files must stay at the end.
std::string Zsh()
{
    std::string s = "#compdef ruconv-cli\n# zsh completion for ruconv-cli, made from its option table\n\n_arguments -s -S \\\n";
    for (const cli::OptionEntry& o : cli::OptionTable()) {
        std::string action;
        if (o.takesValue) {
            const std::string values = ValuesOf(o);
            action = values.empty() ? ":file:_files" : values == "-" ? ":value: " : ":value:(" + values + ")";
        }
        const std::string longSpec = o.longName.empty() ? "" : "--" + std::string(o.longName) + (o.takesValue ? "=" : "");
        const std::string shortSpec = o.letter ? std::string("-") + o.letter : "";
        // With both spellings the shell's braces expand to two specifications, and the list in
        // parentheses stops zsh from offering one spelling once the other is given.
        if (!shortSpec.empty() && !longSpec.empty())
            s += "  '(" + shortSpec + " --" + std::string(o.longName) + ")'{" + shortSpec + "," + longSpec + "}'" +
                 action + "' \\\n";
        else
            s += "  '" + shortSpec + longSpec + action + "' \\\n";
    }
    s += "  '*:file:_files'\n";
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view shell = argc == 2 ? argv[1] : "";
    // An unknown shell name leaves the text empty, just as a wrong number of arguments does, and
    // both end in the usage message and status 2.
    const std::string text = shell == "bash" ? Bash() : shell == "zsh" ? Zsh() : "";
    if (text.empty()) {
        std::fputs("usage: ruconv-cli-completion bash|zsh\n", stderr);
        return 2;
    }
    // Output is buffered, so a full disk may show only at the flush; its result is part of the
    // exit status.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
