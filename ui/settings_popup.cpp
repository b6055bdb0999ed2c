/*
 * Draws the settings dialog from the shared settings signal and writes each accepted edit straight
 * back: store_and_save changes the record in memory, then saves all of it. The constructor sets up
 * two lookups that run on the worker pool and fill the identity and profile lists. Each chooser is
 * a text input while its list is empty and a select once it has entries. The steps field is the
 * exception to showing the stored value, as it keeps the raw typed text until the user leaves it.
 */
#include "ui/settings_popup.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/async/blocking.h"
#include "platform/async/completion.h"
#include "platform/encoding/encoding.h"
#include "platform/webui/element.h"

namespace qf {

namespace {

namespace fs = std::filesystem;
using webui::el;
using webui::Node;

// The input's min and max attributes and its hint repeat these limits as text, so a change here
// has to be made there too.
constexpr std::uint32_t MIN_INFERENCE_STEPS = 10;
constexpr std::uint32_t MAX_INFERENCE_STEPS = 50;

// Writes one field into the live settings (which re-renders their readers), then saves the whole
// record; a failed save leaves the new value in memory.
template <class F>
void store_and_save(const webui::Signal<Settings>& settings, F&& change) {
  {
    // The inner block ends the write access before peek() reads the record for saving.
    auto record = settings.write();
    std::forward<F>(change)(*record);
  }
  save_settings(settings.peek());
}

// An input handler that stores the typed text as it is into one field.
template <class Field>
webui::Handler store_text(webui::Signal<Settings> settings, Field field) {
  // The handler outlives this call, so it copies the signal handle and the member pointer. The
  // inner function may refer to the event, because store_and_save calls it before returning.
  return [settings, field](const webui::Event& e) {
    store_and_save(settings, [&](Settings& s) { s.*field = e.value; });
  };
}

Node field(std::string_view label, Node chooser, Node after = {}, Node last = {}) {
  return el("div").cls("settings-field")(el("label")(label), chooser, after, last);
}

Node hint(std::string_view text) {
  return el("p").cls("settings-hint")(text);
}

// The placeholder offered while nothing is chosen: it cannot be chosen again.
Node choose_option(std::string_view text) {
  // The empty value equals the select's own value while the setting is empty, so this line is
  // shown instead of the first real entry.
  return el("option").attr("value", "").disabled(true).selected(true)(text);
}

Node render_identity_options(const std::vector<std::string>& identities,
                             const std::string& chosen) {
  return webui::each(identities, [&](const std::string& identity) {
    return el("option").attr("value", identity).selected(identity == chosen)(identity);
  });
}

// The path is the stored value and the name is only shown, so two profiles with the same name
// remain separate choices.
Node render_profile_options(const std::vector<ProvisioningProfileEntry>& profiles,
                            const std::string& chosen) {
  return webui::each(profiles, [&](const ProvisioningProfileEntry& profile) {
    return el("option").attr("value", profile.path).selected(profile.path == chosen)(profile.name);
  });
}

}  // namespace

bool memoize_settings_popup_props(const SettingsPopupProps&, const SettingsPopupProps&) {
  return true;
}

std::optional<std::uint32_t> parse_inference_steps(std::string_view text) {
  // from_chars accepts no leading plus, so one is dropped here. A second one, as in "++5", fails
  // the digit test below.
  if (text.starts_with('+')) text.remove_prefix(1);
  // Refuses "", "+", "-5", " 20" and "2.5" before any conversion.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t steps = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), steps);
  // Too large a number is refused, not clamped: 4294967295 still fits and becomes 50, while
  // 4294967296 is out of range and gives nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // "3" gives 10, "+20" gives 20 and "99" gives 50.
  return std::clamp(steps, MIN_INFERENCE_STEPS, MAX_INFERENCE_STEPS);
}

async::Task<void> load_signing_identities_task(webui::Signal<std::vector<std::string>> identities) {
  auto job = [] { return list_signing_identities_job(); };
  auto found = co_await async::run_blocking(job);
  // A failed job and an empty keychain end in the same state, and render_identity_chooser then
  // offers the text input.
  identities.set(found ? std::move(*found) : std::vector<std::string>{});
}

async::Task<void> load_provisioning_profiles_task(
    webui::Signal<std::vector<ProvisioningProfileEntry>> profiles) {
  auto job = [] { return list_provisioning_profiles_job(); };
  auto found = co_await async::run_blocking(job);
  profiles.set(found ? std::move(*found) : std::vector<ProvisioningProfileEntry>{});
}

SettingsPopup::SettingsPopup(SettingsPopupProps props) : WithProps(std::move(props)) {
  // The two lookups are separate tasks and neither awaits the other, so each chooser changes as
  // soon as its own list arrives.
  effect([this] { spawn(load_signing_identities_task(identities_)); });
  effect([this] { spawn(load_provisioning_profiles_task(profiles_)); });
}

Node SettingsPopup::render() {
  // The fields show the copies taken below, while the handlers write through the signal handle; a
  // write then leads to a new render with fresh copies.
  const Settings& s = settings_.read();
  const std::string fal_key = s.fal_key;
  const std::string phone_style = s.phone_style;
  const std::uint32_t steps = s.inference_steps;
  const std::string identity = s.apple_identity;
  const std::string profile = s.provisioning_profile;
  const std::string version = s.ios_short_version;
  const std::string service(IMAGE_SERVICE_NAME);
  auto settings = settings_;

  // Every change is saved already, so closing only tells the host.
  auto close_on_backdrop = [this] {
    // Read at the click, not at render time: a new callback is taken over without a render, so one
    // captured earlier could be out of date. The local copy also keeps the function alive if the
    // host destroys the popup during the call.
    auto on_close = props().on_close;
    on_close();
  };
  auto close_on_button = [this] {
    auto on_close = props().on_close;
    on_close();
  };
  const auto set_fal_key = store_text(settings, &Settings::fal_key);
  const auto set_device_style = store_text(settings, &Settings::phone_style);
  const auto set_ios_version = store_text(settings, &Settings::ios_short_version);
  // While typing, the field keeps the typed text: showing 10 for a first "3" would turn a typed
  // "35" into 50. Leaving the field (change: blur or Enter) shows the stored, clamped number.
  auto steps_typed = steps_typed_;
  auto set_inference_steps = [settings, steps_typed](const webui::Event& e) {
    // Set before parsing, so text that is refused stays visible too. Typing "99" stores 50 while
    // the field shows 99; typing "35" stores 10 after the first digit and 35 after the second.
    steps_typed.set(e.value);
    const auto parsed = parse_inference_steps(e.value);
    // Refused text, such as an emptied field, leaves the last stored number in place, and that
    // number returns when the field is left.
    if (!parsed) return;
    store_and_save(settings, [&](Settings& record) { record.inference_steps = *parsed; });
  };
  auto leave_inference_steps = [steps_typed](const webui::Event&) {
    steps_typed.set(std::nullopt);
  };
  // The typed text wins while there is any, even when it is empty; otherwise the stored number is
  // shown.
  const std::string steps_shown = steps_typed_.read().value_or(std::to_string(steps));

  // The backdrop and the popup are siblings, so clicks inside the popup do not bubble into the
  // handler that closes it.
  return webui::fragment_of(
      el("div").cls("settings-backdrop").on_click(close_on_backdrop),
      el("div").cls("settings-popup settings-popup-wide")(
          el("div").cls("settings-header")(
              el("h2")("Settings"),
              el("button").cls("btn btn-icon").on_click(close_on_button)("✕")),
          el("p").cls("settings-section-title")("Screenshot Generation"),
          field(service + " API Key",
                el("input")
                    .cls("text-input")
                    .attr("type", "password")
                    .attr("placeholder", "Enter your " + service + " API key")
                    .value(fal_key)
                    .on("input", set_fal_key),
                hint("Get a key at " + std::string(IMAGE_SERVICE_KEYS_PAGE))),
          field("Device Style",
                el("input")
                    .cls("text-input")
                    .attr("placeholder", "modern smartphone")
                    .value(phone_style)
                    .on("input", set_device_style),
                hint("e.g. modern smartphone, iPhone 16, iPad Pro")),
          field("Inference Steps",
                el("input")
                    .cls("text-input")
                    .attr("type", "number")
                    .attr("min", "10")
                    .attr("max", "50")
                    .value(steps_shown)
                    .on_input(set_inference_steps)
                    .on_change(leave_inference_steps),
                hint("More steps = better quality but slower (10–50)")),
          el("p").cls("settings-section-title")("iOS Signing (all projects)"),
          field("Apple Distribution Identity", render_identity_chooser(identity)),
          field("Provisioning Profile", render_profile_chooser(profile)),
          field("iOS App Version",
                el("input")
                    .cls("text-input settings-short-input")
                    .attr("placeholder", "1.0")
                    .value(version)
                    .on("input", set_ios_version),
                hint("CFBundleShortVersionString, e.g. 1.0")),
          el("div").cls("settings-field settings-path")(
              hint("Config: " + path_display(global_config_path())))));
}

Node SettingsPopup::render_identity_chooser(const std::string& identity) {
  const auto& identities = identities_.read();
  const auto set_identity_text = store_text(settings_, &Settings::apple_identity);
  const auto select_identity = store_text(settings_, &Settings::apple_identity);
  // An empty list can mean that the lookup is still running, has failed or found nothing. In each
  // case the identity can be typed by hand, and the input gives way to the select if entries
  // arrive.
  if (identities.empty()) {
    return webui::fragment_of(el("input")
                                  .cls("text-input")
                                  .attr("placeholder", "Apple Distribution: Name (TEAMID)")
                                  .value(identity)
                                  .on("input", set_identity_text),
                              hint("No signing identities found in keychain."));
  }
  return webui::fragment_of(
      el("select")
          .cls("text-input")
          .value(identity)
          .on("change", select_identity)(
              webui::when(identity.empty(), [] { return choose_option("— choose identity —"); }),
              render_identity_options(identities, identity)),
      hint("Loaded from keychain · Distribution identities listed first"));
}

Node SettingsPopup::render_profile_chooser(const std::string& profile) {
  const auto& profiles = profiles_.read();
  const auto set_profile_path = store_text(settings_, &Settings::provisioning_profile);
  const auto select_profile = store_text(settings_, &Settings::provisioning_profile);
  // The button only starts the task; the chosen path arrives later through the settings, like a
  // typed one.
  auto browse_profile = [this] { spawn(choose_provisioning_profile_task()); };
  // As with the identities, an empty list covers a running, failed or fruitless lookup, so a path
  // can be typed or browsed for meanwhile.
  if (profiles.empty()) {
    return webui::fragment_of(
        el("div").cls("settings-path-row")(
            el("input")
                .cls("text-input")
                .attr("placeholder", "/Users/you/Downloads/YourApp.mobileprovision")
                .value(profile)
                .on("input", set_profile_path),
            el("button").cls("btn settings-browse-btn").on_click(browse_profile)("Browse…")),
        hint("No profiles found in ~/Library/MobileDevice/Provisioning Profiles"));
  }
  return webui::fragment_of(
      el("select")
          .cls("text-input")
          .value(profile)
          .on("change", select_profile)(
              webui::when(profile.empty(), [] { return choose_option("— choose profile —"); }),
              render_profile_options(profiles, profile)),
      hint("Loaded from ~/Library/MobileDevice/Provisioning Profiles · Distribution profiles "
           "listed first"));
}

// A member coroutine that uses dialogs_ and settings_ through this, so the popup has to exist
// until the dialog has answered.
async::Task<void> SettingsPopup::choose_provisioning_profile_task() {
  auto ask = [this](auto done) {
    dialogs_.pick_file("Select Provisioning Profile",
                       {FileFilter{"Provisioning Profile", {"mobileprovision"}}}, done);
  };
  auto file = co_await async::from_callback<std::optional<fs::path>>(ask);
  // No file means no change: the path stored before is kept and nothing is saved.
  if (!file) co_return;
  // Writes the same setting as the text input, so the render that follows shows the chosen path
  // there without any further step.
  store_and_save(settings_, [&](Settings& s) { s.provisioning_profile = path_display(*file); });
}

}  // namespace qf
