#pragma once
// Where the store services live. Each is a fixed default that an environment variable can
// replace, which is how the tests point the clients at servers on the loopback interface.

#include <string>

namespace qf {

// Scheme and host of the App Store Connect REST API (QUILTFRAME_ASC_BASE_URL).
std::string asc_base_url();
// Google's OAuth 2.0 token endpoint; also the `aud` of the signed assertion
// (QUILTFRAME_GOOGLE_TOKEN_URL).
std::string google_token_url();
// Scheme and host of the Google Play Android Developer API (QUILTFRAME_GOOGLE_PLAY_BASE_URL).
std::string google_play_base_url();
// The Play Console, named in the hint for an app that does not exist there yet
// (QUILTFRAME_PLAY_CONSOLE_URL).
std::string play_console_url();

inline constexpr const char* ANDROID_PUBLISHER_SCOPE =
    "https://www.googleapis.com/auth/androidpublisher";

}  // namespace qf
