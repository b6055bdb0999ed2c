#pragma once
// Stands in for the project screen's states while a publish run writes them, and drives the main
// loop until the run has settled.

#include <chrono>
#include <string>
#include <vector>

#include "model/activity.h"
#include "platform/async/pool.h"
#include "publish/publish_states.h"

namespace qf::testing {

// What the start handler left before the task's first wait.
template <class Phase>
struct StartState {
  Phase phase;
  ActivityLog log;
  OutputTab tab = OutputTab::Progress;
};

template <class Phase>
struct RunRecorder {
  webui::Signal<Phase> phase_signal;
  webui::Signal<ActivityLog> log_signal;
  webui::Signal<OutputTab> tab_signal{OutputTab::Progress};

  PublishStates<Phase> bind() { return {phase_signal, log_signal, tab_signal}; }

  const Phase& phase() const { return phase_signal.peek(); }
  const ActivityLog& log() const { return log_signal.peek(); }
  OutputTab tab() const { return tab_signal.peek(); }

  // Runs the loop until the run has left Running; false when it did not within the limit.
  bool settle(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return async::run_until([this] { return phase() != Phase::Running; }, limit);
  }
};

}  // namespace qf::testing
