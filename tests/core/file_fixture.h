// A scratch folder tree for file-layer tests, removed afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

class Scratch_tree {
public:
    Scratch_tree()
    {
        // mkdtemp rewrites the six X characters in place, so the template has to be a writable
        // string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "korv_files_XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            ADD_FAILURE() << "mkdtemp failed";
        // The trailing slash lets the other methods append a relative name directly.
        root_ = tmpl + "/";
    }
    ~Scratch_tree()
    {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // A copy's destructor would remove the tree while the other object still uses it.
    Scratch_tree(const Scratch_tree&) = delete;
    Scratch_tree& operator=(const Scratch_tree&) = delete;

    // Full path of a relative name, ending in '/' when it is a folder.
    std::string path(const std::string& rel) const { return root_ + rel; }
    const std::string& root() const { return root_; }

    void folder(const std::string& rel) const { std::filesystem::create_directories(root_ + rel); }

    void file(const std::string& rel, const std::string& bytes) const
    {
        std::filesystem::path p = root_ + rel;
        // Creating the parents first lets a test name a nested file in one call.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    void file(const std::string& rel, const std::vector<std::uint8_t>& bytes) const
    {
        file(rel, std::string(bytes.begin(), bytes.end()));
    }

    std::string read(const std::string& rel) const
    {
        // A missing file reads as an empty string, because the failed stream yields no characters.
        std::ifstream in(root_ + rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool exists(const std::string& rel) const { return std::filesystem::exists(root_ + rel); }

    // The order is whatever the directory iterator gives, so sort before comparing against more
    // than one name.
    std::vector<std::string> names_in(const std::string& rel) const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(root_ + rel))
            out.push_back(e.path().filename().string());
        return out;
    }

private:
    std::string root_;
};
