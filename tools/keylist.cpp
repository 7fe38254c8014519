// keylist: the default keys of the game, read from its three map files, as a
// Markdown table for the README; with --check it compares the README's
// section between the markers with what it would write.
//
//   keylist DATA_FOLDER              prints the section
//   keylist DATA_FOLDER --check FILE exits 1 when FILE's section differs
//   keylist DATA_FOLDER --write FILE rewrites FILE's section
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// main() finds the section by these exact texts and section() writes them back, so changing one
// here means changing it in the checked file too.
const char* const begin_marker = "<!-- keys: made by tools/keylist from data/*.iom -->";
const char* const end_marker = "<!-- end of keys -->";

struct Binding {
    std::string command, button, state;
};

// Takes the lines that start with BUTTON and have at least six words; others are skipped without a
// message. A file that cannot be opened gives an empty list, and its table then has a heading but
// no rows.
std::vector<Binding> read_map(const std::string& path)
{
    std::vector<Binding> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword, command, type, button, mask, state;
        if (!(words >> keyword >> command >> type >> button >> mask >> state) || keyword != "BUTTON")
            continue;
        out.push_back({command, button, state});
    }
    return out;
}

// Modifiers come out in the order of the letters in `state`, and other characters there are
// ignored: "SC" with button F1 gives "Shift+Ctrl+F1".
std::string key_text(const Binding& b)
{
    std::string mods;
    for (char c : b.state) {
        if (c == 'S')
            mods += "Shift+";
        else if (c == 'C')
            mods += "Ctrl+";
        else if (c == 'A')
            mods += "Alt+";
    }
    return mods + b.button;
}

std::string section(const std::string& data)
{
    struct File {
        const char* name;
        const char* when;
    } files[] = {{"base.iom", "Always"}, {"sim.iom", "In a level"}, {"gui.iom", "In the front end"}};
    std::ostringstream out;
    out << begin_marker << "\n";
    for (const File& f : files) {
        // One row a command, its keys in the file's order.
        std::vector<std::string> order;
        // The map sorts by command name, so `order` keeps the sequence in which commands first
        // appear.
        std::map<std::string, std::string> keys;
        for (const Binding& b : read_map(data + "/" + f.name)) {
            if (!keys.count(b.command))
                order.push_back(b.command);
            std::string& k = keys[b.command];
            k += (k.empty() ? "" : ", ") + key_text(b);
        }
        out << "\n" << f.when << " (`" << f.name << "`):\n\n| command | keys |\n|---|---|\n";
        for (const std::string& c : order)
            out << "| `" << c << "` | " << keys[c] << " |\n";
    }
    out << "\n" << end_marker << "\n";
    return out.str();
}

bool read_file(const std::string& path, std::string& text)
{
    // Binary mode keeps the line ends as they are, so the comparison and the rewrite see the
    // file's own bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

}  // namespace

// Exit codes: 0 for success, 1 when the section differs or is not there, 2 for wrong usage or an
// unreadable file.
int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: keylist DATA_FOLDER [--check|--write FILE]\n");
        return 2;
    }
    const std::string made = section(argv[1]);
    if (argc == 2) {
        std::fputs(made.c_str(), stdout);
        return 0;
    }
    const std::string mode = argv[2], path = argv[3];
    std::string text;
    if (!read_file(path, text)) {
        std::fprintf(stderr, "keylist: cannot read %s\n", path.c_str());
        return 2;
    }
    const std::size_t a = text.find(begin_marker), e = text.find(end_marker);
    if (a == std::string::npos || e == std::string::npos || e < a) {
        std::fprintf(stderr, "keylist: %s has no key section\n", path.c_str());
        return 1;
    }
    // The section includes the newline that section() puts after the end marker. When the file
    // stops right at the marker, this lies one past its size: substr shortens the count below, but
    // a start beyond the size would throw, hence the std::min in the rewrite.
    const std::size_t end = e + std::string(end_marker).size() + 1;
    const std::string current = text.substr(a, end - a);
    if (mode == "--check") {
        if (current == made)
            return 0;
        std::fprintf(stderr, "keylist: the key list in %s differs from the map files: run tools/keylist data --write %s\n",
                     path.c_str(), path.c_str());
        return 1;
    }
    if (mode != "--write") {
        std::fprintf(stderr, "keylist: unknown option %s\n", mode.c_str());
        return 2;
    }
    // The old text is already in memory, which matters because opening the stream empties the
    // file.
    std::ofstream(path, std::ios::binary) << text.substr(0, a) << made << text.substr(std::min(end, text.size()));
    return 0;
}
