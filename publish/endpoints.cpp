/*
 * Resolves each service address from its environment variable or a built-in default, reading the
 * environment anew on every call.
 */
#include "publish/endpoints.h"

#include <cstdlib>
#include <string_view>

namespace qf {
namespace {

// A variable that is set but empty counts as unset. All trailing slashes go, from the default as
// well, so "host//" becomes "host" and an appended "/v1" does not produce a double slash.
std::string configured(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  std::string url = value != nullptr && *value != '\0' ? value : std::string(fallback);
  // Paths are appended with their own leading "/".
  while (url.ends_with('/')) url.pop_back();
  return url;
}

}  // namespace

std::string asc_base_url() {
  return configured("QUILTFRAME_ASC_BASE_URL", "https://api.appstoreconnect.apple.com");
}

std::string google_token_url() {
  return configured("QUILTFRAME_GOOGLE_TOKEN_URL", "https://oauth2.googleapis.com/token");
}

std::string google_play_base_url() {
  return configured("QUILTFRAME_GOOGLE_PLAY_BASE_URL", "https://androidpublisher.googleapis.com");
}

std::string play_console_url() {
  return configured("QUILTFRAME_PLAY_CONSOLE_URL", "https://play.google.com/console");
}

}  // namespace qf
