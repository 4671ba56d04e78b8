#pragma once
// The script control on QJSEngine (Qt Qml), run in a sandboxed process of its own (see
// script_engine_host.h). A control's engine process starts at its first call that needs one and
// ends when the language is set again or the control goes away; globals live as long.
//
// Each call runs under ScriptLimits: a call that exceeds them is interrupted and fails, and the
// engine stays usable. Where the engine cannot be interrupted (native recursion, allocation, long
// built-ins), the kernel ends its process: the call fails and so does every later call, until
// the language is set again.

#include "platform/script_control.h"
#include "platform/script_engine_host.h"

namespace varnelle::platform {

// Engines whose first calls after put_Language are exactly these (each succeeding without a
// value) start as copies of an engine that has already run them. The first prelude given stays.
void preload_script_engines(std::vector<ScriptCall> prelude);

class QjsScriptControl final : public ScriptControl {
 public:
  explicit QjsScriptControl(ScriptLimits limits = {});

  // Names are compared ignoring case. Setting the language starts a new, empty engine.
  CallOutcome put_Language(const Variant& language) override;
  CallOutcome AddCode(const Variant& code) override;
  // Undefined and null come back empty, strings as strings, numbers as doubles, booleans as
  // booleans; anything else as its JavaScript string conversion.
  CallOutcome Eval(const Variant& expression) override;

 private:
  CallOutcome run(ScriptCallKind kind, const Variant& code);
  bool open_engine();
  CallOutcome exchange(ScriptCallKind kind, std::u16string_view code);

  ScriptLimits limits_;
  bool language_set_ = false;
  // The prelude's first calls this engine has had, answered without a process while it has none.
  std::size_t prelude_calls_ = 0;
  OwnedFd engine_;
  bool engine_lost_ = false;
};

}  // namespace varnelle::platform
