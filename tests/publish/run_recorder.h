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

template <class Phase>
struct RunRecorder {
  Phase phase;
  ActivityLog log;
  OutputTab tab = OutputTab::Progress;
  std::vector<std::string> phase_changes;  // "Running", "Error", ... in order

  PublishStates<Phase> bind() {
    return {[this](Phase p) {
              phase = p;
              phase_changes.push_back(name(p));
            },
            [this] { log.clear(); }, [this](std::string line) { log.push_back(std::move(line)); },
            [this](OutputTab t) { tab = t; }};
  }

  // Runs the loop until the run has left Running; false when it did not within the limit.
  bool settle(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return async::run_until([this] { return phase != Phase::Running; }, limit);
  }

  static std::string name(const Phase& p) {
    switch (p.kind) {
      case Phase::Idle:
        return "Idle";
      case Phase::Running:
        return "Running";
      case Phase::Success:
        return "Success";
      case Phase::Error:
        return "Error";
    }
    return "?";
  }
};

}  // namespace qf::testing
