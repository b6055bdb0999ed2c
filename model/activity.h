#pragma once
// What the project screen shows of its activities (generation, the two uploads, a build). The runs
// write these through the state handles the screen gives them; the screen renders them.
//
// Each phase is used like an enumeration (`AppPhase p = AppPhase::Done; if (p == AppPhase::Error)`),
// and the variants that carry text keep it in `text`: the error message, or a build's script name.

#include <string>
#include <vector>

namespace qf {

// One line per entry, in arrival order; cleared when its activity starts again.
using ActivityLog = std::vector<std::string>;

namespace detail {
template <typename Self, typename Kind>
struct PhaseBase {
  Kind kind{};
  std::string text;

  constexpr PhaseBase() = default;
  constexpr PhaseBase(Kind k, std::string t = {}) : kind(k), text(std::move(t)) {}  // NOLINT
  friend bool operator==(const PhaseBase&, const PhaseBase&) = default;
  friend bool operator==(const PhaseBase& p, Kind k) { return p.kind == k; }
};
}  // namespace detail

enum class AppPhaseKind { Idle, GeneratingAi, GeneratingManual, ProcessingFrame, Done, Error };
struct AppPhase : detail::PhaseBase<AppPhase, AppPhaseKind> {
  using Kind = AppPhaseKind;
  static constexpr Kind Idle = Kind::Idle, GeneratingAi = Kind::GeneratingAi,
                        GeneratingManual = Kind::GeneratingManual,
                        ProcessingFrame = Kind::ProcessingFrame, Done = Kind::Done,
                        Error = Kind::Error;
  using PhaseBase::PhaseBase;
  static AppPhase error(std::string message) { return {Kind::Error, std::move(message)}; }
  // Generation is under way: both generate buttons are disabled.
  bool busy() const {
    return kind == Kind::GeneratingAi || kind == Kind::GeneratingManual ||
           kind == Kind::ProcessingFrame;
  }
};

enum class OutputTab { Progress, GeneratedImages, SavedScreenshots, Publish, Build };

enum class PublishPhaseKind { Idle, Running, Success, Error };
struct PublishPhase : detail::PhaseBase<PublishPhase, PublishPhaseKind> {
  using Kind = PublishPhaseKind;
  static constexpr Kind Idle = Kind::Idle, Running = Kind::Running, Success = Kind::Success,
                        Error = Kind::Error;
  using PhaseBase::PhaseBase;
  static PublishPhase error(std::string message) { return {Kind::Error, std::move(message)}; }
};

// Same shape as PublishPhase, kept a separate type so the two uploads can't be mixed up.
struct AndroidPublishPhase : detail::PhaseBase<AndroidPublishPhase, PublishPhaseKind> {
  using Kind = PublishPhaseKind;
  static constexpr Kind Idle = Kind::Idle, Running = Kind::Running, Success = Kind::Success,
                        Error = Kind::Error;
  using PhaseBase::PhaseBase;
  static AndroidPublishPhase error(std::string message) {
    return {Kind::Error, std::move(message)};
  }
};

enum class BuildPhaseKind { Idle, Running, Success, Error };
// Running and Success carry the script's file name, Error the message.
struct BuildPhase : detail::PhaseBase<BuildPhase, BuildPhaseKind> {
  using Kind = BuildPhaseKind;
  static constexpr Kind Idle = Kind::Idle, Running = Kind::Running, Success = Kind::Success,
                        Error = Kind::Error;
  using PhaseBase::PhaseBase;
  static BuildPhase running(std::string script) { return {Kind::Running, std::move(script)}; }
  static BuildPhase success(std::string script) { return {Kind::Success, std::move(script)}; }
  static BuildPhase error(std::string message) { return {Kind::Error, std::move(message)}; }
};

}  // namespace qf
