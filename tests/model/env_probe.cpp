/*
 * Passes the files named as arguments to load_env and prints the resulting pairs sorted, so the
 * output does not depend on map order.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "model/env.h"

int main(int argc, char** argv) {
  const auto env = qf::load_env(std::vector<std::filesystem::path>(argv + 1, argv + argc));
  std::vector<std::string> lines;
  for (const auto& [key, value] : env) lines.push_back(key + "=" + value);
  std::sort(lines.begin(), lines.end());
  for (const auto& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}
