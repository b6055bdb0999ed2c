#pragma once
// The desktop's own file dialogs (GtkFileChooserNative, so the desktop portal where there is one).
// Needs GTK initialised; answers come on the interface thread once the user closes the dialog.

#include "platform/dialogs/dialogs.h"

namespace qf {

class NativeDialogs final : public Dialogs {
 public:
  void pick_file(std::string title, std::vector<FileFilter> filters, OnPath done) override;
  void pick_files(std::string title, std::vector<FileFilter> filters, OnPaths done) override;
  void pick_folder(std::string title, OnPath done) override;
};

}  // namespace qf
