#pragma once
// What a compose job (manual or AI frame) hands back to its generation run.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "model/project_state.h"

namespace qf {

struct ScreenshotOutput {
  std::vector<OutputEntry> entries;    // the files written for this image, in export order
  std::optional<std::string> preview;  // pick_preview of the entries
};

using ScreenshotJobResult = std::expected<ScreenshotOutput, std::string>;

}  // namespace qf
