#pragma once
// A temporary directory for one test, removed with everything below it when the test ends
// (permission bits that a test took away are given back first).

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& rel) const {
        return path_ / rel;
    }

    // Writes `content` to path()/rel, creating missing parent directories.
    std::filesystem::path write(const std::filesystem::path& rel, std::string_view content) const;

  private:
    std::filesystem::path path_;
};

// Writes `content` to `file`, creating missing parent directories.
void write_file(const std::filesystem::path& file, std::string_view content);

// The whole content of `file`; fails the calling test (and returns "") when it cannot be read.
[[nodiscard]] std::string read_file(const std::filesystem::path& file);

}  // namespace testing_support
