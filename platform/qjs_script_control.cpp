#include "platform/qjs_script_control.h"

namespace varnelle::platform {
namespace {

// The engine process's own interrupt comes first; this only bounds the wait for a process that
// the kernel is about to end (or that ended without closing its socket yet).
constexpr auto kGrace = std::chrono::seconds(3);

bool is_language(const std::u16string& name, std::u16string_view language) {
  if (name.size() != language.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    if (lower(name[i]) != lower(language[i])) return false;
  }
  return true;
}

}  // namespace

void preload_script_engines(std::vector<ScriptCall> prelude) {
  ScriptEngineHost::instance().preload(std::move(prelude));
}

QjsScriptControl::QjsScriptControl(ScriptLimits limits) : limits_(limits) {}

CallOutcome QjsScriptControl::put_Language(const Variant& language) {
  auto name = variant_to_wide(language);
  if (!name || !(is_language(*name, u"JavaScript") || is_language(*name, u"JScript")))
    return call_failed();
  engine_.reset();
  engine_lost_ = false;
  prelude_calls_ = 0;
  language_set_ = true;
  return call_ok();
}

CallOutcome QjsScriptControl::AddCode(const Variant& code) {
  return run(ScriptCallKind::kAddCode, code);
}

CallOutcome QjsScriptControl::Eval(const Variant& expression) {
  return run(ScriptCallKind::kEval, expression);
}

CallOutcome QjsScriptControl::run(ScriptCallKind kind, const Variant& code) {
  if (!language_set_ || engine_lost_) return call_failed();
  // A reply's text is used where it lies: it may be tens of megabytes.
  std::optional<std::u16string> converted;
  const std::u16string* program =
      code.holds<std::u16string>() ? &code.get<std::u16string>() : nullptr;
  if (!program) {
    converted = variant_to_wide(code);
    if (!converted) return call_failed();
    program = &*converted;
  }
  if (!engine_) {
    const auto prelude = ScriptEngineHost::instance().prelude();
    if (prelude_calls_ < prelude->size() && (*prelude)[prelude_calls_].kind == kind &&
        (*prelude)[prelude_calls_].code == *program) {
      ++prelude_calls_;
      return call_ok();
    }
    if (!open_engine()) return call_failed();
  }
  return exchange(kind, *program);
}

bool QjsScriptControl::open_engine() {
  const auto prelude = ScriptEngineHost::instance().prelude();
  const bool warm = !prelude->empty() && prelude_calls_ == prelude->size();
  engine_ = ScriptEngineHost::instance().open_engine(warm, limits_);
  if (!engine_) {
    engine_lost_ = true;
    return false;
  }
  // A cold engine has had none of the calls answered for it so far.
  for (std::size_t i = 0; !warm && i < prelude_calls_ && !engine_lost_; ++i)
    exchange((*prelude)[i].kind, (*prelude)[i].code);
  return !engine_lost_;
}

CallOutcome QjsScriptControl::exchange(ScriptCallKind kind, std::u16string_view code) {
  const auto deadline = std::chrono::steady_clock::now() + limits_.time + kGrace;
  std::optional<CallOutcome> outcome;
  if (send_call(engine_.get(), kind, code)) outcome = receive_outcome(engine_.get(), deadline);
  if (!outcome) {
    engine_.reset();
    engine_lost_ = true;
    return call_failed();
  }
  return *outcome;
}

}  // namespace varnelle::platform
