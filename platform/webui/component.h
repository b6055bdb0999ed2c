#pragma once
// Components: C++ classes whose members are their state and whose render() returns an element tree.
// (The full interface lands with the runtime; this is the type the seam headers need.)

namespace qf::webui {

class Component {
 public:
  virtual ~Component() = default;
};

}  // namespace qf::webui
