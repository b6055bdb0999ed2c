/*
 * Draws the theme card, the two generate buttons and the error card from the screen's signals.
 * Theme edits go through ProjectEdit, so typing or clicking a chip changes the record and saves it
 * in one step. The app_phase signal ties the rest together: it disables both buttons while a run
 * is busy, picks their captions, and brings up the error card, whose Dismiss sets it back to Idle.
 * The click handlers hold copies of signal handles rather than the screen itself, and look at the
 * phase again before starting a run.
 */
#include "ui/generation_sections.h"

#include <fmt/format.h>

#include <utility>

#include "render/ai_run.h"
#include "ui/project_edit.h"

namespace qf {

namespace {

using webui::el;
using webui::Node;

constexpr std::size_t CHIP_MAX_BYTES = 60;
// The "…" takes three bytes in UTF-8, so a shortened label has at most 57 + 3 = 60 bytes, the same
// limit as an entry shown whole.
constexpr std::size_t CHIP_CUT_BYTES = 57;

// In UTF-8 the bytes after the first of a multi-byte character have the form 10xxxxxx; the mask
// keeps those top two bits.
bool is_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Runs on every input event of the textarea, so the whole record is saved as the user types.
void set_theme_prompt(const ProjectEdit& edit, std::string text) {
  edit([&](ProjectState& p) { p.theme_prompt = std::move(text); });
}

// The whole entry, not its shortened label; the history keeps its order and nothing starts.
void apply_theme_chip(const ProjectEdit& edit, const std::string& entry) {
  edit([&](ProjectState& p) { p.theme_prompt = entry; });
}

void dismiss_error(const webui::Signal<AppPhase>& app_phase) {
  app_phase.set(AppPhase::Idle);
}

Node render_theme_chips(const std::vector<std::string>& history, const ProjectEdit& edit) {
  return webui::each(history, [&](const std::string& entry) {
    // The handler owns a copy of the entry, so a click applies the text this chip was drawn with
    // even if the history has changed since.
    return el("button").cls("theme-chip").attr("title", entry).on_click([edit, entry] {
      apply_theme_chip(edit, entry);
    })(theme_chip_label(entry));
  });
}

Node spinner(const char* classes) {
  return el("span").cls(classes);
}

Node ai_button_content(const AppPhase& phase) {
  if (phase == AppPhase::GeneratingAi || phase == AppPhase::ProcessingFrame)
    return webui::fragment_of(spinner("spinner"), " Generating AI…");
  return webui::text("✦ Generate AI Screenshots");
}

Node manual_button_content(const AppPhase& phase) {
  if (phase == AppPhase::GeneratingManual)
    return webui::fragment_of(spinner("spinner spinner-dark"), " Generating…");
  return webui::text("⬛ Generate Manual Screenshots");
}

}  // namespace

std::string theme_chip_label(std::string_view entry) {
  if (entry.size() <= CHIP_MAX_BYTES) return std::string(entry);
  // entry[cut] is the first byte left out; it exists because the entry has at least 61 bytes here.
  // If a three-byte character starts at byte 56, bytes 57 and 58 are continuations: cut steps from
  // 57 to 56 and the label keeps 56 bytes.
  std::size_t cut = CHIP_CUT_BYTES;
  // A character that does not end within the first 57 bytes is left out whole.
  while (cut > 0 && is_continuation(entry[cut])) --cut;
  return fmt::format("{}…", entry.substr(0, cut));
}

GenerationStates generation_states(const ProjectScreen& s) {
  // The values are matched to the fields by position, so this order must follow the declaration of
  // GenerationStates.
  return {s.project_path, s.out_dir(),  s.project, s.app_phase,
          s.progress_log, s.output_tab, s.tasks,   s.save_error};
}

Node render_ai_theme_card(ProjectScreen& s) {
  const ProjectState& project = s.project.read();
  const ProjectEdit edit = project_edit(s);
  return el("div").cls("card")(
      el("h2")("5. AI Theme"),
      el("p").cls("hint card-hint")("Describe the visual style for the AI-generated background."),
      el("textarea")
          .cls("text-input theme-textarea")
          .attr("placeholder", "e.g. dark cyberpunk neon interface with glitch effects…")
          .attr("rows", "3")
          .value(project.theme_prompt)
          .on_input([edit](const webui::Event& e) { set_theme_prompt(edit, e.value); }),
      webui::when(!project.theme_history.empty(), [&] {
        return el("div").cls("theme-history")(
            el("p").cls("theme-history-label")("Recent:"),
            el("div").cls("theme-chips")(render_theme_chips(project.theme_history, edit)));
      }));
}

Node render_generate_row(ProjectScreen& s) {
  const AppPhase& phase = s.app_phase.read();
  const bool busy = phase.busy();
  const GenerationStates states = generation_states(s);
  const auto settings = s.settings;
  // A second click can arrive before the disabled buttons are drawn: it must not start a second
  // run beside the first.
  const auto start_ai = [states, settings] {
    // The phase and the settings are read at the moment of the click; `busy` above is only what
    // was true when the row was drawn.
    if (!states.app_phase.peek().busy()) start_ai_generation(states, settings.peek());
  };
  const auto start_manual = [states] {
    if (!states.app_phase.peek().busy()) start_manual_generation(states);
  };
  return el("div").cls("generate-row")(el("button")
                                           .cls("btn btn-primary btn-generate")
                                           .disabled(busy)
                                           .on_click(start_ai)(ai_button_content(phase)),
                                       el("button")
                                           .cls("btn btn-generate btn-manual")
                                           .disabled(busy)
                                           .on_click(start_manual)(manual_button_content(phase)));
}

Node render_error_card(ProjectScreen& s) {
  const AppPhase& phase = s.app_phase.read();
  // phase.text is used as the message in the Error phase only; in other phases the card takes no
  // place on the page.
  if (phase != AppPhase::Error) return {};
  const auto app_phase = s.app_phase;
  return el("div").cls("card error-card")(el("p")(fmt::format("⚠ {}", phase.text)),
                                          el("button").cls("btn btn-dismiss").on_click([app_phase] {
                                            dismiss_error(app_phase);
                                          })("Dismiss"));
}

}  // namespace qf
