// mkfastfile: packs every file under a folder into a packed archive.
//
//   mkfastfile <folder> <archive>
//
// Member names are the paths under the folder, upper-cased, with '\' between
// subfolders ("D\FONT69"); each must fit the 12-character name field. Members
// are stored in name order, each followed by a 0x1A byte so that the text
// readers stop at its end. The archive itself is skipped when it lies inside
// the folder.

#include "core/fastfile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkfastfile <folder> <archive>\n");
        return 2;
    }
    fs::path folder = argv[1];
    fs::path archive = argv[2];
    std::error_code ec;
    std::vector<sFastfile_member> members;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        if (fs::exists(archive) && fs::equivalent(it->path(), archive))
            continue;
        std::string name = fs::relative(it->path(), folder).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        std::ifstream in(it->path(), std::ios::binary);
        sFastfile_member m;
        m.name = name;
        m.data.assign(std::istreambuf_iterator<char>(in), {});
        m.text = true;
        if (name.empty() || name.size() > static_cast<std::size_t>(FASTFILE_NAME_FIELD)) {
            std::fprintf(stderr, "mkfastfile: member name \"%s\" does not fit 12 characters\n", name.c_str());
            return 1;
        }
        members.push_back(std::move(m));
    }
    if (ec) {
        std::fprintf(stderr, "mkfastfile: cannot read %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    std::sort(members.begin(), members.end(),
              [](const sFastfile_member& a, const sFastfile_member& b) { return a.name < b.name; });
    std::vector<std::uint8_t> bytes;
    if (!fastfile_pack(members, bytes)) {
        std::fprintf(stderr, "mkfastfile: cannot pack %s\n", folder.c_str());
        return 1;
    }
    fs::path temp = archive;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "mkfastfile: cannot write %s\n", temp.c_str());
            return 1;
        }
    }
    fs::rename(temp, archive, ec);
    if (ec) {
        std::fprintf(stderr, "mkfastfile: cannot write %s: %s\n", archive.c_str(), ec.message().c_str());
        return 1;
    }
    std::printf("%s: %zu members\n", archive.c_str(), members.size());
    return 0;
}
