#pragma once
// Native file dialogs behind one interface, so screens and their tests never touch GTK directly.
// Every call returns at once; the answer arrives later, on the interface thread, through the
// callback. A cancelled dialog answers with nothing (std::nullopt or an empty list).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qf {

struct FileFilter {
  std::string name;                     // shown to the user, e.g. "Images"
  std::vector<std::string> extensions;  // without the dot, e.g. {"png", "jpg"}

  bool operator==(const FileFilter&) const = default;
};

class Dialogs {
 public:
  using OnPath = std::function<void(std::optional<std::filesystem::path>)>;
  using OnPaths = std::function<void(std::vector<std::filesystem::path>)>;

  virtual ~Dialogs() = default;
  virtual void pick_file(std::string title, std::vector<FileFilter> filters, OnPath done) = 0;
  virtual void pick_files(std::string title, std::vector<FileFilter> filters, OnPaths done) = 0;
  virtual void pick_folder(std::string title, OnPath done) = 0;
};

}  // namespace qf
