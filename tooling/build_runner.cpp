#include "tooling/build_runner.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <csignal>
#include <system_error>
#include <thread>
#include <vector>

#include "model/env.h"
#include "model/file_limits.h"
#include "platform/encoding/encoding.h"
#include "platform/files/files.h"
#include "platform/image/image.h"
#include "tooling/build_scripts.h"
#include "tooling/text_case.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view THREAD_START_FAILED = "failed to spawn thread";
// A line without a break is handed on in pieces of this size, so it is never held whole.
constexpr std::size_t MAX_LINE_BYTES = 64 * 1024;
// How long the streams are still read once the script has exited: a process it left behind may
// hold them open for ever.
constexpr std::chrono::milliseconds EXIT_GRACE{500};

bool blank(std::string_view text) {
  return trim_unicode(text).empty();
}

// Byte length of the UTF-8 character that starts with `lead`.
std::size_t char_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Sends each line of the stream until its end, or until the grace after the script's exit is
// over; text that is not UTF-8 is passed on with U+FFFD in place of the bad bytes rather than
// ending the reading (which would leave the script writing into a closed pipe and kill it).
void forward_lines(const BuildSender& sender, const Fd& stream, const Fd& exit_watch) {
  LineReader reader(stream.get(), MAX_LINE_BYTES);
  if (exit_watch) reader.stop_when_readable(exit_watch.get(), EXIT_GRACE);
  for (;;) {
    auto line = reader.next();
    if (!line || !*line) return;
    std::string text = is_valid_utf8(**line) ? std::move(**line) : to_utf8_lossy(**line);
    sender.send(BuildOutputMessage::line(std::move(text)));
  }
}

std::vector<std::pair<std::string, std::string>> script_environment(const fs::path& project_dir) {
  std::vector<std::pair<std::string, std::string>> env{{"CI", "1"}};
  for (auto& [key, value] : load_env({project_dir / ".env"}))
    if (!key.empty() && key.find_first_of(std::string_view("=\0", 2)) == std::string::npos)
      env.emplace_back(key, value);
  return env;
}

constexpr std::array<std::string_view, 6> LOGO_EXTENSIONS{"png",  "jpg", "jpeg",
                                                          "webp", "gif", "bmp"};

std::expected<void, std::string> check_logo_extension(const fs::path& source) {
  std::string ext = source.extension().string();
  if (ext.empty()) return std::unexpected("The image format could not be determined");
  ext = to_lower_unicode(ext.substr(1));
  for (auto known : LOGO_EXTENSIONS)
    if (ext == known) return {};
  return std::unexpected(fmt::format("The file extension {} was not recognized as an image format",
                                     to_utf8_lossy(source.extension().native())));
}

}  // namespace

BuildRequest make_build_request(std::string script_name, fs::path project_dir,
                                const ProjectState& project, const Settings& settings) {
  return {std::move(script_name),    std::move(project_dir),  project.app_name,
          project.project_slug,      project.ios_bundle_id,   project.android_bundle_id,
          project.logo_path,         settings.apple_identity, settings.provisioning_profile,
          settings.ios_short_version};
}

std::optional<std::string> check_build_request(const BuildRequest& r) {
  if (blank(r.app_name) || blank(r.project_slug) ||
      (blank(r.ios_bundle_id) && blank(r.android_bundle_id)))
    return "App Name, Project Slug, and at least one Bundle ID are required. Fill them in the "
           "Build Config card.";
  if (r.script_name.find("ios") != std::string::npos &&
      (blank(r.apple_identity) || blank(r.provisioning_profile)))
    return "Apple Identity and Provisioning Profile are required for iOS. Set them in ⚙ "
           "Settings.";
  return std::nullopt;
}

std::string strip_ansi(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] != '\x1b') {
      out += line[i++];
      continue;
    }
    ++i;  // the escape itself
    if (i >= line.size()) break;
    if (line[i] != '[') {
      i += char_length(static_cast<unsigned char>(line[i]));
      continue;
    }
    for (++i; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (c >= 64 && c <= 126) {
        ++i;
        break;
      }
    }
  }
  return out;
}

void build_stderr_thread(BuildSender sender, Fd stream, Fd exit_watch) {
  forward_lines(sender, stream, exit_watch);
}

void build_script_thread(BuildSender sender, std::string script_name, fs::path script_path,
                         fs::path project_dir) {
  ProcessOptions options;
  options.working_dir = project_dir;
  options.env = script_environment(project_dir);
  options.stdin_mode = Stdio::Inherit;
  auto child = Child::spawn({"bash", script_path.string()}, options);
  if (!child) {
    sender.send(BuildOutputMessage::status("spawn: " + child.error()));
    return;
  }
  std::thread stderr_thread;
  try {
    stderr_thread =
        std::thread(build_stderr_thread, sender, child->take_stderr(), child->exit_watch());
  } catch (const std::system_error&) {
    // Nobody would read its standard error: stop the script rather than let it stall.
    child->kill(SIGKILL);
    (void)child->wait();
    sender.send(BuildOutputMessage::status(std::string(THREAD_START_FAILED)));
    return;
  }
  forward_lines(sender, child->take_stdout(), child->exit_watch());
  auto status = child->wait();
  // Both readers stop within the grace after the exit, so the status follows every line.
  stderr_thread.join();
  if (!status)
    sender.send(BuildOutputMessage::status("wait: " + status.error()));
  else if (status->success())
    sender.send(BuildOutputMessage::status(std::string(BUILD_STATUS_OK)));
  else
    sender.send(BuildOutputMessage::status(
        fmt::format("{} exited with code {}", script_name, status->code())));
}

bool start_build_script_thread(BuildSender sender, std::string script_name, fs::path script_path,
                               fs::path project_dir) {
  try {
    std::thread(build_script_thread, std::move(sender), std::move(script_name),
                std::move(script_path), std::move(project_dir))
        .detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::expected<std::vector<std::string>, std::string> ensure_build_scripts_job(
    const BuildRequest& r) {
  return ensure_build_scripts(r.project_dir, r.app_name, r.project_slug, r.ios_bundle_id,
                              r.android_bundle_id, r.apple_identity, r.provisioning_profile,
                              r.ios_short_version);
}

std::string build_ended_without_status(const std::string& script_name) {
  return fmt::format("{} ended without reporting its exit status", script_name);
}

bool drain_build_channel(BuildReceiver& receiver, const std::string& script_name,
                         const BuildView& view) {
  std::vector<std::string> lines;
  std::optional<BuildPhase> outcome;
  bool finished = false;
  BuildOutputMessage message;
  for (;;) {
    const auto status = receiver.try_receive(message);
    if (status == BuildReceiver::Status::Empty) break;
    if (status == BuildReceiver::Status::Disconnected) {
      if (!finished) outcome = BuildPhase::error(build_ended_without_status(script_name));
      finished = true;
      break;
    }
    if (message.kind == BuildOutputMessage::Kind::Line) {
      std::string line = strip_ansi(message.text);
      if (!blank(line)) lines.push_back(std::move(line));
      continue;
    }
    outcome = message.text == BUILD_STATUS_OK ? BuildPhase::success(script_name)
                                              : BuildPhase::error(message.text);
    finished = true;
  }
  // The lines of one drain reach the log as one change, however many there are.
  if (!lines.empty()) view.append_lines(std::move(lines));
  if (outcome) view.set_phase(std::move(*outcome));
  return finished;
}

std::expected<void, std::string> convert_logo_to_png_job(const fs::path& source,
                                                         const fs::path& destination) {
  if (auto known = check_logo_extension(source); !known) return known;
  auto bytes = read_file(source, MAX_IMAGE_FILE_BYTES);
  if (!bytes) return std::unexpected(bytes.error());
  auto image =
      decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!image) return std::unexpected(image.error());
  return save_png(*image, PngColor::Rgb, destination);
}

}  // namespace qf
