#pragma once
// The settings dialog: the text-to-image key and style, the iOS signing identity, profile and
// version. Every change is stored in the shared settings and the whole file is saved at once, so
// there is no Save button; closing only tells the host. Each time it opens it looks up the
// keychain identities and the installed provisioning profiles and offers them as choosers.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/settings.h"
#include "platform/async/task.h"
#include "platform/dialogs/dialogs.h"
#include "platform/webui/component.h"
#include "render/fal_client.h"
#include "tooling/signing.h"

namespace qf {

// The text-to-image service as the key field names it, and where its keys are made.
inline constexpr std::string_view IMAGE_SERVICE_NAME = FAL_SERVICE_NAME;
inline constexpr std::string_view IMAGE_SERVICE_KEYS_PAGE = FAL_KEYS_PAGE;

struct SettingsPopupProps {
  std::function<void()> on_close;
  bool operator==(const SettingsPopupProps& other) const;
};

// Only a callback, and callbacks cannot be compared: props are always equal, so a new callback is
// taken over without a render.
bool memoize_settings_popup_props(const SettingsPopupProps& a, const SettingsPopupProps& b);
inline bool SettingsPopupProps::operator==(const SettingsPopupProps& other) const {
  return memoize_settings_popup_props(*this, other);
}

// Inference Steps as typed: an unsigned 32-bit decimal with an optional "+", clamped to 10..50;
// nothing for anything else (blanks, signs, fractions, overflow, empty).
std::optional<std::uint32_t> parse_inference_steps(std::string_view text);

// Uses the shared context webui::Signal<Settings> and Dialogs.
class SettingsPopup : public webui::WithProps<SettingsPopupProps> {
 public:
  explicit SettingsPopup(SettingsPopupProps props);
  webui::Node render() override;

 private:
  webui::Node render_identity_chooser(const std::string& identity);
  webui::Node render_profile_chooser(const std::string& profile);
  async::Task<void> choose_provisioning_profile_task();

  webui::Signal<Settings> settings_ = use_context<webui::Signal<Settings>>();
  Dialogs& dialogs_ = use_context<Dialogs>();
  webui::Signal<std::vector<std::string>> identities_;
  webui::Signal<std::vector<ProvisioningProfileEntry>> profiles_;
  // Inference Steps as typed, while the field is being edited.
  webui::Signal<std::optional<std::string>> steps_typed_;
};

// The lookups of the dialog: each runs its job on the worker pool and stores the result (the empty
// list when the job fails).
async::Task<void> load_signing_identities_task(webui::Signal<std::vector<std::string>> identities);
async::Task<void> load_provisioning_profiles_task(
    webui::Signal<std::vector<ProvisioningProfileEntry>> profiles);

}  // namespace qf
