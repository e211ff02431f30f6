// A scratch directory for a test, removed with everything in it when the test ends.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnsw-test-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
        else
            ADD_FAILURE() << "cannot make a scratch directory";
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &Path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

    // Writes a file (making its directories) with the given bytes.
    void Write(const std::string &name, const std::string &bytes) const
    {
        std::filesystem::path file = std::filesystem::path(path_) / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    void Link(const std::string &name, const std::string &target) const
    {
        std::filesystem::path link = std::filesystem::path(path_) / name;
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_symlink(target, link);
    }
    void MakeDir(const std::string &name) const
    {
        std::filesystem::create_directories(std::filesystem::path(path_) / name);
    }
    std::string Read(const std::string &name) const
    {
        std::ifstream in(std::filesystem::path(path_) / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
};

// A scratch directory that is the working directory while the object lives; the previous one
// comes back afterwards.
class ScratchWorkingDir {
public:
    ScratchWorkingDir()
    {
        if (!getcwd(home_, sizeof home_) || chdir(dir_.Path().c_str()) != 0)
            ADD_FAILURE() << "cannot enter a scratch directory";
    }
    ~ScratchWorkingDir()
    {
        if (chdir(home_) != 0)
            ADD_FAILURE() << "cannot go back to " << home_;
    }
    ScratchWorkingDir(const ScratchWorkingDir &) = delete;
    ScratchWorkingDir &operator=(const ScratchWorkingDir &) = delete;

    const TempDir &Dir() const { return dir_; }

private:
    TempDir dir_; // made first, removed last
    char home_[PATH_MAX] = {};
};
