#pragma once
// What a list of page nodes shows, for comparing whole lists in one assertion.

#include <string>
#include <vector>

#include "platform/webui/testing.h"

namespace qf::testing {

inline std::vector<std::string> texts(const std::vector<const webui::testing::PageNode*>& nodes) {
  std::vector<std::string> out;
  for (const auto* n : nodes) out.push_back(n->text());
  return out;
}

// Each node's class attribute, empty where it has none.
inline std::vector<std::string> classes(const std::vector<const webui::testing::PageNode*>& nodes) {
  std::vector<std::string> out;
  for (const auto* n : nodes) out.push_back(n->attr("class").value_or(""));
  return out;
}

}  // namespace qf::testing
