#pragma once
// The seam between the component runtime and whatever shows its page: the real web view in the
// window, or a headless stand-in in tests.
//
// Host to page: each mutation batch is handed to the page's interpreter (assets/interpreter.js) as
//   window.__qf.apply(<batch json>)
// Page to host: the interpreter posts JSON text through the WebKit script-message handler named
// "quiltframe":
//   {"type":"ready"}                          the page (re)loaded and has an empty root
//   {"type":"event","node":N,"event":"click"|"input"|"change","value":"...","checked":bool}
//   {"type":"applied","batch":N}              the batch that asked with ["confirm", N] is applied

#include <string>

namespace qf::webui {

class Page {
 public:
  virtual ~Page() = default;
  // Applies one mutation batch (the JSON text the diff produced).
  virtual void apply_mutations(std::string batch_json) = 0;
  // Evaluates a script snippet in the page; the result is dropped and a failure ignored.
  virtual void run_js(std::string code) = 0;
};

}  // namespace qf::webui
