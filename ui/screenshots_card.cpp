/*
 * Turns the screen's signals into the card's node tree, and clicks, typing and file choices into
 * edits of the project record. render_screenshots_card reads the signals and passes a Card down to
 * the render helpers, whose handlers each keep a copy of it. Those handlers change the record
 * through ProjectEdit, calling the free functions at the end where images or captions are
 * concerned. An image and its caption are tied only by their index, so these functions have to
 * keep the image list, the caption list and the first language's legacy captions in step. Choosing
 * files runs as a task that carries the language along from the click.
 */
#include "ui/screenshots_card.h"

#include <fmt/core.h>
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "model/local_image_url.h"
#include "model/tables.h"
#include "platform/async/completion.h"
#include "platform/encoding/encoding.h"
#include "ui/app.h"
#include "ui/project_edit.h"

namespace qf {

namespace {

namespace fs = std::filesystem;
using webui::el;
using webui::Node;

// The language that can never be removed, so the list of languages never runs empty.
constexpr std::string_view BASE_LOCALE = "en-US";

// Exact, case-sensitive comparison: "en-us" does not count as "en-US".
bool contains(const std::vector<std::string>& list, std::string_view code) {
  return std::find(list.begin(), list.end(), code) != list.end();
}

// The menu says "All languages added" when it has no item left to offer. Counting the project's
// languages instead would say so while a table language is still offered (a code of its own among
// ten languages), and would leave an empty menu without a word (all ten and one more).
bool every_language_added(const std::vector<std::string>& locales) {
  // Uses the same test as render_language_picker_items, so the message appears exactly when that
  // list of buttons is empty.
  return std::all_of(LANGUAGES.begin(), LANGUAGES.end(),
                     [&](const LanguageOption& lang) { return contains(locales, lang.code); });
}

// The state the card's handlers write, copied into each of them.
struct Card {
  ProjectEdit edit;
  // Also the key into locale_sources and locale_texts, so while the project has languages this
  // should name one of them; remove_language moves it when its tab goes.
  webui::Signal<std::string> active_locale;
  webui::Signal<bool> lang_picker_open;
  // The messages of the latest non-empty file choice, joined by line breaks, or nothing when all
  // of its files could be kept.
  webui::Signal<std::optional<std::string>> refused_paths;

  void select_language_tab(const std::string& code) const {
    lang_picker_open.set(false);
    active_locale.set(code);
  }

  // The language's images and captions stay in the record, so adding it again brings them back.
  void remove_language(const std::string& code) const {
    // With en-US, de and fr listed and de active, removing de makes en-US active; removing fr
    // instead leaves de active.
    edit([&](ProjectState& record) {
      std::erase(record.locales, code);
      // front() on an empty vector is undefined, so the steps below need at least one language
      // left.
      if (record.locales.empty()) return;
      record.locale = record.locales.front();
      if (!contains(record.locales, active_locale.peek()))
        active_locale.set(record.locales.front());
    });
  }

  // A language that is already listed is not edited at all; the call then just selects its tab and
  // closes the menu.
  void add_language(const std::string& code) const {
    if (!contains(edit.project.peek().locales, code)) {
      edit([&](ProjectState& record) {
        record.locales.push_back(code);
        // try_emplace leaves an existing entry alone, which is what keeps the images of a language
        // that was removed earlier; an assignment here would wipe them.
        record.locale_sources.try_emplace(code);
        // Asks for no captions yet; add_source_images and set_source_caption ask for the length
        // they need.
        record.ensure_texts_len(code, 0);
        record.locale = record.locales.front();
      });
    }
    // Selected after the edit, so the code is already in the project's list when its tab becomes
    // active.
    active_locale.set(code);
    lang_picker_open.set(false);
  }

  void toggle_language_picker() const {
    lang_picker_open.update([](bool& shown) { shown = !shown; });
  }
  void close_language_picker() const { lang_picker_open.set(false); }

  // The images go to the language of this moment, even if another tab is chosen while the
  // dialog is open.
  void choose_source_images(async::Scope* tasks, Dialogs& dialogs) const {
    // The task takes the edit, the language and the signal by value, but the dialogs by reference,
    // so the Dialogs object has to outlive the task.
    tasks->spawn(pick_source_images_task(dialogs, edit, active_locale.peek(), refused_paths));
  }

  void set_source_title(const std::string& locale, std::size_t i, const std::string& value) const {
    edit([&](ProjectState& record) {
      set_source_caption(record, locale, i, CaptionField::Title, value);
    });
  }
  void set_source_description(const std::string& locale, std::size_t i,
                              const std::string& value) const {
    edit([&](ProjectState& record) {
      set_source_caption(record, locale, i, CaptionField::Description, value);
    });
  }
};

// The handlers copy the language code instead of referring to the project's list, which may have
// changed by the time of the click. The base language gets a tab without a remove button.
Node render_language_tabs(const Card& card, const ProjectState& p, const std::string& active) {
  return webui::each(p.locales, [&](const std::string& code) {
    return el("div")
        .cls(code == active ? "lang-tab lang-tab-active" : "lang-tab")
        .on_click([card, code] { card.select_language_tab(code); })(
            el("span").cls("lang-tab-name")(std::string(language_name(code))),
            webui::when(code != BASE_LOCALE, [&] {
              // If the click went on to the tab, select_language_tab would run after the removal
              // and make the removed language active again.
              return el("button")
                  .cls("lang-tab-remove")
                  .attr("title", "Remove language")
                  .stop_propagation("click")  // removing is no click on the tab
                  .on_click([card, code] { card.remove_language(code); })("×");
            }));
  });
}

// The table's languages that the project does not have yet, in table order.
std::vector<Node> render_language_picker_items(const Card& card, const ProjectState& p) {
  std::vector<Node> items;
  for (const auto& lang : LANGUAGES) {
    // If the table holds ten languages and the project has three of them, seven buttons result.
    // Project languages outside the table play no part.
    if (contains(p.locales, lang.code)) continue;
    std::string code(lang.code);
    items.push_back(el("button")
                        .cls("lang-picker-item")
                        .on_click([card, code] { card.add_language(code); })(
                            el("span").cls("lang-picker-name")(std::string(lang.name)),
                            el("span").cls("lang-picker-code")(code)));
  }
  return items;
}

Node language_picker(const Card& card, const ProjectState& p, bool open) {
  return el("div").cls("lang-tab-add-wrapper")(
      el("button")
          .cls(open ? "lang-tab-add lang-tab-add-open" : "lang-tab-add")
          .attr("title", "Add language")
          .on_click([card] { card.toggle_language_picker(); })("+"),
      webui::when(open, [&] {
        // The backdrop is a sibling of the dropdown, not its parent, so a click on a menu item
        // does not bubble into the backdrop's handler; add_language closes the menu itself.
        return webui::fragment_of(
            el("div").cls("lang-picker-backdrop").on_click([card] {
              card.close_language_picker();
            }),
            el("div").cls("lang-picker-dropdown")(render_language_picker_items(card, p),
                                                  webui::when(every_language_added(p.locales), [] {
                                                    return el("p").cls("lang-picker-empty")(
                                                        "All languages added");
                                                  })));
      }));
}

// The count is 0 both for a language without an entry and for one with an empty list, and the
// count text is left out then. The button's handler holds the scope as a pointer and the dialogs
// as a reference, so both must outlive the rendered card.
Node images_chooser(const Card& card, async::Scope* tasks, Dialogs& dialogs, std::size_t count) {
  return el("div").cls("lang-tab-bar-right")(el("div").cls("lang-tab-bar-right-inner")(
      el("div").cls("lang-tab-images-row")(
          el("button").cls("btn btn-sm").on_click([card, tasks, &dialogs] {
            card.choose_source_images(tasks, dialogs);
          })("Choose Images…"),
          webui::when(
              count > 0,
              [&] { return el("span").cls("source-count")(fmt::format("{} image(s)", count)); })),
      el("p").cls("lang-tab-images-hint")("Images added here are specific to this language tab.")));
}

Node caption_input(const Card& card, const std::string& locale, std::size_t index,
                   CaptionField field, const char* placeholder, const std::string& value) {
  // Language, index and field are fixed when the input is rendered, so the typed text goes to the
  // caption of the image it stands beside. Each input event makes an edit of its own.
  return el("input")
      .cls("text-input small-input")
      .attr("placeholder", placeholder)
      .value(value)
      .on_input([card, locale, index, field](const webui::Event& e) {
        if (field == CaptionField::Title)
          card.set_source_title(locale, index, e.value);
        else
          card.set_source_description(locale, index, e.value);
      });
}

Node render_source_items(const Card& card, const std::vector<fs::path>& sources,
                         const std::vector<TextPair>* texts, const std::string& locale) {
  static const TextPair no_caption;
  return webui::each_indexed(sources, [&](std::size_t i, const fs::path& path) {
    // The captions may be absent or fewer than the images: with three images and one caption, the
    // second and third rows show empty inputs. Both choices are const lvalues, so the reference
    // binds without copying a caption.
    const TextPair& caption = texts != nullptr && i < texts->size() ? (*texts)[i] : no_caption;
    const std::string shown = path_display(path);
    return el("div").cls("source-item")(
        el("img").cls("source-thumb").attr("src", local_image_url(path)),
        el("div").cls("source-item-right")(
            el("div").cls("source-info")(el("span").cls("source-index")(fmt::format("{}.", i + 1)),
                                         el("span").cls("source-path").attr("title", shown)(shown)),
            el("div").cls("manual-inputs")(
                caption_input(card, locale, i, CaptionField::Title, "Title (e.g. Welcome)",
                              caption.title),
                caption_input(card, locale, i, CaptionField::Description, "Short description…",
                              caption.description)),
            el("button").cls("btn-remove").attr("title", "Remove image").on_click([card, i] {
              // The language of the click, which is the one whose list is shown.
              const std::string language = card.active_locale.peek();
              card.edit([&](ProjectState& record) { remove_source_image(record, language, i); });
            })("✕")));
  });
}

}  // namespace

void add_source_images(ProjectState& project, const std::string& locale,
                       const std::vector<fs::path>& files) {
  // Creates the entry when the language has none yet.
  auto& sources = project.locale_sources[locale];
  for (const auto& file : files) {
    // The search covers files added earlier in this loop: with a.png listed, choosing b.png, b.png
    // and a.png appends a single b.png.
    const bool listed = std::any_of(sources.begin(), sources.end(),
                                    [&](const fs::path& known) { return same_path(known, file); });
    if (!listed) sources.push_back(file);
  }
  // Done once the list has its final size, so each new image has a caption slot at its own index.
  project.ensure_texts_len(locale, sources.size());
}

void set_source_caption(ProjectState& project, const std::string& locale, std::size_t index,
                        CaptionField field, const std::string& value) {
  // Picks the field once, so the language's caption and its legacy mirror cannot get different
  // fields.
  const auto member = field == CaptionField::Title ? &TextPair::title : &TextPair::description;
  // Must come before the indexing below, which does no bounds check: writing index 2 needs a list
  // of at least three captions.
  project.ensure_texts_len(locale, index + 1);
  project.locale_texts[locale][index].*member = value;
  // The legacy list mirrors the first language; it is never lengthened here.
  if (!project.locales.empty() && project.locales.front() == locale &&
      index < project.manual_texts.size())
    project.manual_texts[index].*member = value;
}

// Each list is checked against its own length because they can differ: with three images and two
// captions, removing index 2 erases just the image, while index 1 erases from both. An unknown
// language or an index past the end changes nothing, and find, unlike operator[], adds no empty
// entry.
void remove_source_image(ProjectState& project, const std::string& locale, std::size_t index) {
  if (auto it = project.locale_sources.find(locale);
      it != project.locale_sources.end() && index < it->second.size())
    it->second.erase(it->second.begin() + static_cast<std::ptrdiff_t>(index));
  if (!project.locales.empty() && project.locales.front() == locale &&
      index < project.manual_texts.size())
    project.manual_texts.erase(project.manual_texts.begin() + static_cast<std::ptrdiff_t>(index));
  // Keeps later captions beside their images: from images A, B, C with captions a, b, c, removing
  // index 1 leaves A, C with a, c. Without this step C would show b.
  if (auto it = project.locale_texts.find(locale);
      it != project.locale_texts.end() && index < it->second.size())
    it->second.erase(it->second.begin() + static_cast<std::ptrdiff_t>(index));
}

async::Task<void> pick_source_images_task(Dialogs& dialogs, ProjectEdit edit, std::string locale,
                                          webui::Signal<std::optional<std::string>> refused) {
  auto answer = async::from_callback<std::vector<fs::path>>([&](auto done) {
    dialogs.pick_files("", {FileFilter{"Images", {"png", "jpg", "jpeg"}}}, done);
  });
  std::vector<fs::path> files = co_await answer;
  // An empty answer ends the task before anything is written, so messages from an earlier choice
  // stay.
  if (files.empty()) co_return;
  std::vector<std::string> messages;
  std::erase_if(files, [&](const fs::path& file) {
    auto message = unstorable_path_message(file);
    // Moving the text out leaves the optional engaged, so has_value() below still tells that the
    // file was refused and has to be erased.
    if (message) messages.push_back(std::move(*message));
    return message.has_value();
  });
  // Set for every non-empty answer, so a choice without refusals clears the earlier messages.
  refused.set(messages.empty() ? std::nullopt
                               : std::optional(fmt::format("{}", fmt::join(messages, "\n"))));
  if (files.empty()) co_return;
  // If the language was removed while the dialog was open, the files still go into its entry and
  // show up once it is added again.
  edit([&](ProjectState& record) { add_source_images(record, locale, files); });
}

Node render_screenshots_card(ProjectScreen& s, Dialogs& dialogs) {
  const Card card{project_edit(s), s.active_locale, s.lang_picker_open, s.refused_paths};
  const ProjectState& p = s.project.read();
  const std::string& active = s.active_locale.read();
  const bool picker_open = s.lang_picker_open.read();

  const auto sources = p.locale_sources.find(active);
  // A missing entry and an empty list look the same to the user. The iterator is dereferenced
  // below only when this is true.
  const bool has_images = sources != p.locale_sources.end() && !sources->second.empty();
  // Looked up apart from the images, since a language can have images without a caption entry;
  // render_source_items takes a null pointer for that case.
  const auto texts = p.locale_texts.find(active);
  return el("div").cls("card card-screenshots")(
      el("div").cls("lang-tab-bar")(
          render_language_tabs(card, p, active), language_picker(card, p, picker_open),
          images_chooser(card, s.tasks, dialogs, has_images ? sources->second.size() : 0)),
      has_images ? Node(el("div").cls("source-list")(render_source_items(
                       card, sources->second,
                       texts == p.locale_texts.end() ? nullptr : &texts->second, active)))
                 : Node(el("p").cls("source-empty")(
                       "Add source screenshots for this language tab to get started.")));
}

}  // namespace qf
