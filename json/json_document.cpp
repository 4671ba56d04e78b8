/*
 * Holds a JSON value inside a COM script engine and does every read and write by building
 * JavaScript text around a global variable, root_name_, and evaluating it. eval and add_code carry
 * that text to the engine. key_target and the path helpers turn a key or path into an expression
 * rooted at that variable; the bracket forms accept paths such as "[0].x". A copy shares its
 * source's engine, while get_document and get_member_document make new documents with their own
 * engines, parsed from JSON text. parse starts a fresh engine before it evaluates.
 */
#include "json/json_document.h"

#include <cmath>
#include <limits>

#include "json/engine_script.h"
#include "platform/com.h"
#include "platform/qjs_script_control.h"
#include "text/text_helpers.h"

namespace varnelle {
namespace {

using platform::CallResult;
using platform::ScriptControl;
using platform::Variant;

// The quote piece around a value: a string literal, or the value as script text.
Text quote_piece(bool as_json) { return as_json ? Text() : Text("'"); }

// Only the first character is compared, so "[0].name" counts and "a[0]" does not.
bool starts_with_bracket(const Text& path) { return text_equal(text_left(path, 1), "["); }

// A script's count, truncated toward zero; a value no int can hold counts as 0.
int truncate_to_int(double x) {
  // The exclusive bounds at min - 1 and max + 1 still let -2147483648.7 truncate to INT_MIN and
  // 2147483647.9 to INT_MAX; NaN and the infinities give 0.
  if (!std::isfinite(x) || x <= std::numeric_limits<int>::min() - 1.0 ||
      x >= std::numeric_limits<int>::max() + 1.0)
    return 0;
  return static_cast<int>(x);
}

// Every engine starts with the engine script and an empty root, so a new one can be a copy of an
// engine that has already run them.
void preload_engines(const Text& init_root) {
  // A function-local static runs the lambda once per process, on the first call; the init_root of
  // any later call is ignored here.
  static const bool preloaded = [&] {
    auto call = [](platform::ScriptCallKind kind, const Text& code) {
      return platform::ScriptCall{kind, *platform::variant_to_wide(Variant::from_text(code))};
    };
    platform::preload_script_engines({call(platform::ScriptCallKind::kAddCode, kEngineScript),
                                      call(platform::ScriptCallKind::kEval, init_root)});
    return true;
  }();
  (void)preloaded;
}

}  // namespace

// "da" is the global variable under which the engine keeps this document's value.
JsonDocument::JsonDocument() : root_name_("da") { init_engine(); }

JsonDocument::JsonDocument(const JsonDocument& other)
    : root_name_(other.root_name_), engine_(other.engine_) {}

JsonDocument::~JsonDocument() {
  // The engine is released before CoUninitialize so that the COM object is gone before this
  // document's initialisation is undone.
  engine_.release();
  if (com_initialised_) platform::CoUninitialize();
}

std::unique_ptr<JsonDocument> JsonDocument::copy() const {
  return std::make_unique<JsonDocument>(*this);
}

void JsonDocument::init_engine() {
  // One initialisation per document that makes engines, undone when it goes: a copy, which only
  // shares an engine, neither adds one nor takes one away.
  if (!com_initialised_) {
    platform::CoInitialize(nullptr);
    com_initialised_ = true;
  }
  // With the default root name this is "var da={}".
  const Text init_root = concat_text("var ", root_name_, "={}");
  preload_engines(init_root);
  platform::create_object(platform::kScriptControlProgId, engine_);
  engine_.call<ScriptControl>(
      [](ScriptControl& control) { return control.put_Language(Variant(u"JavaScript")); });
  // The same two steps given to preload_engines, run in the same order: the engine script first,
  // then the empty root.
  add_code(kEngineScript);
  eval(init_root);
}

bool JsonDocument::parse(const Text& text) {
  // A used document gets a new engine, so no globals from an earlier parse remain; a copy still
  // holding the old engine keeps it.
  if (!engine_.empty()) {
    engine_.release();
    init_engine();
  }
  // create_object may fail, leaving the engine empty.
  if (engine_.empty()) return false;
  // The root is set to null first, so if the evaluation below fails the check after it sees null.
  eval(concat_text("var ", root_name_, "=null"));
  add_code(concat_text("var ", root_name_, "=eval(", text, ")")).number();
  // True only when the text evaluated to a value other than null or undefined; the JSON text
  // "null" therefore counts as a failure.
  return eval(concat_text("null !=", root_name_)).boolean();
}

Text JsonDocument::to_json() const {
  return eval(concat_text("JSON.stringify(", root_name_, ")")).text();
}

void JsonDocument::set_property(const Text& key, Text& value, bool as_json) {
  if (!as_json) {
    eval(concat_text(key_target(key), "='", value, "'"));
    return;
  }
  // value is a non-const reference, so an empty JSON value is replaced by "{}" for the caller as
  // well.
  if (value.empty()) value = "{}";
  eval(concat_text(key_target(key), "= eval(", value, ")"));
}

void JsonDocument::set_json(const Text& key, const Text& json) {
  eval(concat_text(key_target(key), "= eval(", json, ")"));
}

void JsonDocument::set_number(const Text& key, double number) {
  eval(concat_text(key_target(key), "=", double_to_text(number)));
}

double JsonDocument::get_number(const Text& key) const { return eval(key_target(key)).number(); }

Text JsonDocument::get_json(const Text& key) const {
  return eval(concat_text("JSON.stringify(", key_target(key), ")")).text();
}

Text JsonDocument::get(const Text& path, bool as_json) const {
  // A path that starts with "[" is joined without a dot: "[2].name" becomes "da[2].name", and
  // "a.b" becomes "da.a.b".
  if (as_json) return eval(concat_text("JSON.stringify(", bracket_path_target(path), ")")).text();
  if (engine_.empty()) return {};
  // Numbers are formatted by double_to_text rather than by the engine's own conversion to text.
  if (type_of(path) == kJsonNumber) return double_to_text(get_number(path));
  return eval(bracket_path_target(path)).text();
}

std::unique_ptr<JsonDocument> JsonDocument::get_document(const Text& path) const {
  // The child has its own engine seeded from JSON text, so changes to it do not reach this
  // document.
  Text json = get(path, true);
  auto document = std::make_unique<JsonDocument>();
  document->parse(json);
  return document;
}

int JsonDocument::member_count(const Text& path) const {
  // get__count comes from the engine script; a non-finite or out-of-range result counts as 0.
  return truncate_to_int(
      eval(concat_text("get__count(", bracket_member_path_target(path), ")")).number());
}

void JsonDocument::push_member(const Text& value, const Text& path, bool as_json) {
  const Text target = member_path_target(path);
  const Text q = quote_piece(as_json);
  // Anything that is not an array, missing included, is replaced by a new empty array before the
  // push; quote_piece makes value a string literal when as_json is false and leaves it as script
  // text when as_json is true.
  eval(concat_text("if (Object.prototype.toString.call(", target, ") != '[object Array]') { ",
                   target, "=new Array();} ", target, ".push(", q, value, q, ")"));
}

std::unique_ptr<JsonDocument> JsonDocument::get_member_document(int index,
                                                                const Text& path) const {
  Text json = get_member(index, path, true);
  auto document = std::make_unique<JsonDocument>();
  document->parse(json);
  return document;
}

Text JsonDocument::get_member(int index, const Text& path, bool as_json) const {
  // An empty path indexes the root directly, as "da[3]"; otherwise the result is like
  // "da.items[3]".
  const Text element = concat_text(member_path_target(path), "[", int_to_text(index), "]");
  if (as_json) return eval(concat_text("JSON.stringify(", element, ")")).text();
  return eval(element).text();
}

void JsonDocument::set_member(int index, const Text& value, bool as_json) {
  const Text q = quote_piece(as_json);
  // Unlike get_member, this and remove_member act on the root only.
  eval(concat_text(root_name_, "[", int_to_text(index), "]=", q, value, q));
}

void JsonDocument::remove_member(int index) {
  // splice removes one element and shifts the later ones down by one.
  eval(concat_text(root_name_, ".splice(", int_to_text(index), ",1)"));
}

void JsonDocument::remove_by_path(const Text& path) {
  // For "list[2]" this gives the array path "list" and the index "2"; the array is copied into a
  // temporary document, trimmed there and written back whole as JSON.
  const Text array_path = text_left_of(path, "[");
  const Text index_text = text_between(path, "[", "]");
  const Text json = get(array_path, true);
  JsonDocument array;
  array.parse(json);
  array.remove_member(text_to_int(index_text));
  set_json(array_path, array.to_json());
}

void JsonDocument::set_root_type(int root_type) {
  // Null and object both become {}; any other type leaves the root as it is.
  if (root_type == kJsonNull || root_type == kJsonObject) {
    eval(concat_text("var ", root_name_, "={}")).number();
  } else if (root_type == kJsonArray) {
    eval(concat_text("var ", root_name_, "=new Array()")).number();
  }
}

void JsonDocument::set_root(const Text& value, bool as_json) {
  const Text q = quote_piece(as_json);
  eval(concat_text(root_name_, "=", q, value, q)).boolean();
}

bool JsonDocument::has_property(const Text& key) const {
  // In JavaScript != null is false for both null and undefined, so a missing key and a null one
  // both give false.
  return eval(concat_text(key_target(key), " !=null")).boolean();
}

int JsonDocument::list_keys(TextList& keys, const Text& path) const {
  // A for-in loop gathers the names into a global ary, separated by commas; it also lists
  // enumerable inherited members, hence the two names removed below.
  Text names = eval(concat_text("var ary=''; for (var key in ", bracket_member_path_target(path),
                                ") {ary=ary+ key+','; }"))
                   .text();
  names = replace_text(names, "toJSONString,", "");
  names = replace_text(names, "parseJSON,", "");
  // Clearing ary releases the string held in that global.
  eval("ary=null").variant();
  keys = split_text(names, ",");
  return list_count(keys);
}

int JsonDocument::type_of(const Text& path) const {
  const Text target = member_path_target(path);
  // == null is true for both undefined and null, so a missing path reports kJsonNull.
  if (eval(concat_text(target, "==null")).boolean()) return kJsonNull;
  const Text type = eval(concat_text("typeof (", target, ")")).text();
  if (text_equal(type, "string")) return kJsonString;
  if (text_equal(type, "object"))
    return starts_with_bracket(get(path, true)) ? kJsonArray : kJsonObject;
  if (text_equal(type, "number")) return kJsonNumber;
  if (text_equal(type, "boolean")) return kJsonBoolean;
  return kJsonUnknown;
}

void JsonDocument::clear() { eval(concat_text(root_name_, "={}")); }

CallResult JsonDocument::eval(const Text& script) const {
  return engine_.call<ScriptControl>(
      [&](ScriptControl& control) { return control.Eval(Variant::from_text(script)); });
}

CallResult JsonDocument::add_code(const Text& script) const {
  return engine_.call<ScriptControl>(
      [&](ScriptControl& control) { return control.AddCode(Variant::from_text(script)); });
}

Text JsonDocument::key_target(const Text& key) const { return concat_text(root_name_, ".", key); }

Text JsonDocument::member_path_target(const Text& path) const {
  // An empty path names the root itself.
  return path.empty() ? root_name_ : key_target(path);
}

Text JsonDocument::bracket_path_target(const Text& path) const {
  return concat_text(root_name_, starts_with_bracket(path) ? "" : ".", path);
}

Text JsonDocument::bracket_member_path_target(const Text& path) const {
  return path.empty() ? root_name_ : bracket_path_target(path);
}

}  // namespace varnelle
