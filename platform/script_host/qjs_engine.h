#pragma once
// One QJSEngine with the script control's semantics: global code, globals that persist between
// calls, completion values converted to Variants. It lives in the engine process only.
//
// Scripts get no host access: the engine has no Qt extensions (they can read and run local files),
// no console, timers or promise jobs.

#include <optional>
#include <string>

#include <QJSEngine>
#include <QJSValue>

#include "platform/com_object.h"
#include "platform/script_watchdog.h"

namespace varnelle::platform {

class QjsEngine {
 public:
  QjsEngine();
  QjsEngine(const QjsEngine&) = delete;
  QjsEngine& operator=(const QjsEngine&) = delete;

  // With limits, a call that exceeds them is interrupted and fails, and the engine stays usable.
  // Without, nothing watches the call: the watchdog's thread would not survive a fork.
  CallOutcome run(const std::u16string& code, bool keep_value,
                  const std::optional<ScriptLimits>& limits);

 private:
  std::optional<Variant> to_variant(const QJSValue& value);

  QJSEngine js_;
  QJSValue string_conversion_;
};

}  // namespace varnelle::platform
