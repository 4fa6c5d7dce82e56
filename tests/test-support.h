// Helpers shared by the native tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// A regular expression that matches exactly `text`.
inline std::string literally(std::string_view text) {
  std::string pattern;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// Runs a test in a scratch folder of its own, which is the current folder
// meanwhile. Windows paths such as "C:\QOR\NUDA.INI" are plain file names there.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "rumel-test-XXXXXX").string();
    folder_ = mkdtemp(name.data());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  static void write(const std::string& name, std::string_view bytes) {
    std::ofstream(name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  static std::string read(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

inline constexpr const char* kInstallFile = "C:\\QOR\\NUDA.INI";
inline constexpr const char* kCurrentFile = "C:\\dremy\\vesk\\CURDIR.INI";
