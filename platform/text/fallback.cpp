/*
 * Finds installed fonts through fontconfig for a run of characters and works out which language
 * tag to rank them by. A lookup goes through one process-wide cache: the query picks a ranked list
 * of faces, the faces' character sets decide which are worth opening, and only then is a file
 * mapped into memory. Rankings, mappings and failures are all remembered, so later lookups reuse
 * them. The language helper keeps no state; its result is meant to go into the query before the
 * lookup.
 */
#include "platform/text/fallback.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>
#include <unistd.h>

namespace qf {
namespace {

// One installed face, as fontconfig ranked it for a query.
struct Candidate {
  std::string path;
  int face_index = 0;
  FcCharSet* charset = nullptr;  // a reference held by the cache
  bool unreadable = false;
};

// The public entry holds the mutex for its whole duration and the private helpers take no lock
// themselves, so call them only from there. Nothing is erased from either map, which keeps
// references to ranked lists and spans of mapped bytes valid.
class FallbackCache {
 public:
  // Kept until the process ends: jobs on worker threads may still ask while the program exits.
  static FallbackCache& shared() {
    static FallbackCache* cache = new FallbackCache;
    return *cache;
  }

  FallbackChoice choose(std::u32string_view run, const FallbackQuery& query) {
    std::lock_guard lock(mutex_);
    std::vector<Candidate>& ranked = ranked_for(query);
    FallbackChoice choice;
    choice.font_of.assign(run.size(), -1);
    if (run.empty()) return choice;
    // One font for the whole run where any has it all.
    for (Candidate& c : ranked) {
      // The character set is tested before the file is opened, so faces that cannot take the whole
      // run are never mapped here.
      if (c.unreadable || !covers(c, run)) continue;
      if (auto file = open(c)) {
        choice.fonts.push_back(std::move(*file));
        std::fill(choice.font_of.begin(), choice.font_of.end(), 0);
        return choice;
      }
    }
    // No single face served, so each character walks the ranking from the top. A character that no
    // readable face has keeps the -1 set at the start.
    for (std::size_t i = 0; i < run.size(); ++i) {
      for (Candidate& c : ranked) {
        if (c.unreadable || !FcCharSetHasChar(c.charset, run[i])) continue;
        // A face is listed once however many characters use it. If characters 0 and 2 need one
        // face and character 1 another, the result is two fonts and indices 0, 1, 0.
        const auto known = std::find_if(choice.fonts.begin(), choice.fonts.end(), [&](auto& f) {
          return f.path == c.path && f.face_index == c.face_index;
        });
        if (known != choice.fonts.end()) {
          choice.font_of[i] = static_cast<int>(known - choice.fonts.begin());
          break;
        }
        // When opening fails the loop moves on to the next ranked face for the same character.
        if (auto file = open(c)) {
          choice.font_of[i] = static_cast<int>(choice.fonts.size());
          choice.fonts.push_back(std::move(*file));
          break;
        }
      }
    }
    return choice;
  }

 private:
  using Key = std::tuple<std::string, std::string, bool>;

  static bool covers(const Candidate& c, std::u32string_view run) {
    return std::all_of(run.begin(), run.end(),
                       [&](char32_t ch) { return FcCharSetHasChar(c.charset, ch); });
  }

  FcConfig* config() {
    // The attempt is recorded rather than the success, so a failed load stays null and is not
    // repeated on each lookup.
    if (!config_tried_) {
      config_tried_ = true;
      config_ = FcInitLoadConfigAndFonts();
    }
    return config_;
  }

  // fontconfig's ranking of every installed outline face for a bold (or regular) sans-serif in
  // the query's language; faces of the asked weight first.
  std::vector<Candidate>& ranked_for(const FallbackQuery& query) {
    const Key key{query.script, query.language, query.bold};
    if (auto found = ranked_.find(key); found != ranked_.end()) return found->second;
    // The entry is inserted before the search, so a failure below leaves an empty list that later
    // calls return at once. Map references survive later insertions.
    std::vector<Candidate>& ranked = ranked_[key];
    FcConfig* cfg = config();
    if (!cfg) return ranked;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, query.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    if (!query.language.empty())
      FcPatternAddString(pattern, FC_LANG,
                         reinterpret_cast<const FcChar8*>(query.language.c_str()));
    // Both substitutions must come before the sort: they add the configured aliases for the family
    // and fill in the defaults that matching relies on.
    FcConfigSubstitute(cfg, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Trimming is off. With it on, fontconfig would drop faces whose characters earlier ones
    // already cover, and an outline face could vanish behind a colour face that is rejected below.
    FcFontSet* sorted = FcFontSort(cfg, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!sorted) return ranked;
    std::vector<Candidate> other_weight;
    for (int i = 0; i < sorted->nfont; ++i) {
      FcPattern* font = sorted->fonts[i];
      FcChar8* file = nullptr;
      FcCharSet* charset = nullptr;
      FcBool outline = FcFalse, color = FcFalse;
      int index = 0;
      double weight = FC_WEIGHT_REGULAR;
      if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
          FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
        continue;
      // Outlines only: bitmap and colour faces (emoji) have nothing the rasteriser can draw.
      if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) continue;
      if (FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color) continue;
      FcPatternGetInteger(font, FC_INDEX, 0, &index);
      FcPatternGetDouble(font, FC_WEIGHT, 0, &weight);  // fontconfig keeps weights as reals
      // The path is copied and the character set gains a reference, because both belong to the
      // font set destroyed after the loop.
      Candidate c{reinterpret_cast<const char*>(file), index, FcCharSetCopy(charset)};
      // Demibold and heavier count as bold, so a medium face is grouped with the regular ones.
      // Each group keeps fontconfig's order.
      const bool bold = weight >= FC_WEIGHT_DEMIBOLD;
      (bold == query.bold ? ranked : other_weight).push_back(std::move(c));
    }
    FcFontSetDestroy(sorted);
    std::move(other_weight.begin(), other_weight.end(), std::back_inserter(ranked));
    return ranked;
  }

  // Font files are mapped, not read: a CJK collection is 20 MB of which a caption touches a few
  // pages. Mappings last as long as the program.
  std::optional<FontFile> open(Candidate& c) {
    // Keyed by path alone, so all faces of one collection share a single mapping.
    auto found = bytes_.find(c.path);
    if (found == bytes_.end()) {
      std::span<const std::uint8_t> mapped;
      const int fd = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      // An empty file is ruled out first, since mmap rejects a length of zero.
      if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
        void* p =
            ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED)
          mapped = {static_cast<const std::uint8_t*>(p), static_cast<std::size_t>(st.st_size)};
      }
      // The mapping stays valid after its descriptor is closed.
      if (fd >= 0) ::close(fd);
      // A failure is stored too, as an empty span. The same file met in another ranking is then
      // marked unreadable without touching the disk.
      found = bytes_.emplace(c.path, mapped).first;
    }
    if (found->second.empty()) {
      c.unreadable = true;
      return std::nullopt;
    }
    return FontFile{c.path, c.face_index, found->second};
  }

  std::mutex mutex_;
  FcConfig* config_ = nullptr;
  bool config_tried_ = false;
  std::map<Key, std::vector<Candidate>> ranked_;
  std::map<std::string, std::span<const std::uint8_t>> bytes_;  // empty: unreadable
};

std::string lower(std::string text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

FallbackChoice choose_fallback_fonts(std::u32string_view run, const FallbackQuery& query) {
  return FallbackCache::shared().choose(run, query);
}

std::string fallback_language(std::string_view locale, std::string_view script) {
  if (locale.empty() || script.empty()) return {};
  UErrorCode err = U_ZERO_ERROR;
  char id[ULOC_FULLNAME_CAPACITY] = {};
  char full[ULOC_FULLNAME_CAPACITY] = {};
  // ICU calls do nothing once the error code holds a failure, so one check after several calls is
  // enough.
  uloc_forLanguageTag(std::string(locale).c_str(), id, sizeof id, nullptr, &err);
  // Likely subtags supply the missing script and region: "zh-Hans" becomes "zh_Hans_CN", which
  // with script "Hani" gives "zh-cn". With "Latn" the result is empty.
  uloc_addLikelySubtags(id, full, sizeof full, &err);
  if (U_FAILURE(err)) return {};
  // Every script the locale writes in (Japanese: Kana, Hira and Han); Hans and Hant are Han.
  UScriptCode codes[8];
  const int n = uscript_getCode(full, codes, 8, &err);
  UScriptCode wanted[1];
  const int m = uscript_getCode(std::string(script).c_str(), wanted, 1, &err);
  if (U_FAILURE(err) || m < 1) return {};
  const bool writes_it = std::any_of(codes, codes + std::max(n, 0), [&](UScriptCode c) {
    if (c == USCRIPT_SIMPLIFIED_HAN || c == USCRIPT_TRADITIONAL_HAN) c = USCRIPT_HAN;
    return c == wanted[0];
  });
  if (!writes_it) return {};
  char language[ULOC_LANG_CAPACITY] = {};
  char country[ULOC_COUNTRY_CAPACITY] = {};
  uloc_getLanguage(full, language, sizeof language, &err);
  uloc_getCountry(full, country, sizeof country, &err);
  if (U_FAILURE(err) || !*language) return {};
  // The region is added only when there is one; lower case matches fontconfig's form.
  return *country ? lower(std::string(language) + "-" + country) : lower(language);
}

}  // namespace qf
