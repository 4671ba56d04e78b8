/*
 * Drives QjsScriptControl only through its language setter, AddCode and Eval, and checks what each
 * call returns. The cases cover which language names are accepted, the single global scope that
 * both calls share, and how completion values convert to Variant and to ANSI text. They also check
 * that throws, runaway loops, growing memory, deep nesting and scripts that end the engine's
 * process fail the call, and that the control then either stays usable or recovers once the
 * language is set again. The last groups check that scripts see only standard globals and that
 * controls started from the preloaded prelude behave like controls that ran it themselves.
 */
#include "platform/qjs_script_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "platform/codepage.h"

namespace varnelle::platform {
namespace {

using namespace std::chrono_literals;

// Wraps the script with Variant::from_text, so each test can pass its source as Text rather than
// building a Variant.
CallOutcome eval(ScriptControl& control, const Text& script) {
  return control.Eval(Variant::from_text(script));
}

// A control with its language set, and limits short enough for a test.
class ScriptControlTest : public testing::Test {
 protected:
  // The defaults are a 1000 ms time limit and 256 << 20 = 268435456 bytes of memory; the memory
  // fixture below passes its own pair.
  explicit ScriptControlTest(ScriptLimits limits = {1000ms, std::size_t{256} << 20})
      : control_(limits) {}
  // Every TEST_F begins with the language already set, because code runs only once one is; ASSERT
  // ends the test here if that fails.
  void SetUp() override { ASSERT_TRUE(control_.put_Language(Variant(u"JavaScript"))); }

  // Hides the free eval so that fixture tests pass only the script.
  CallOutcome eval(const Text& script) { return platform::eval(control_, script); }

  QjsScriptControl control_;
};

TEST(ScriptControlLanguageTest, OnlyJavaScriptIsAccepted) {
  struct Case {
    std::u16string language;
    bool accepted;
  };
  // Matching ignores case, as "javascript" shows, but not padding, as "JavaScript " shows;
  // "JScript" is accepted as well, and the empty name is refused.
  const Case cases[] = {
      {u"JavaScript", true}, {u"JScript", true}, {u"javascript", true},
      {u"VBScript", false},  {u"", false},       {u"JavaScript ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language.begin(), c.language.end()));
    // Each case gets a fresh control, so a language accepted in an earlier case cannot let this
    // case's eval succeed.
    QjsScriptControl control;
    EXPECT_EQ(control.put_Language(Variant(c.language)).has_value(), c.accepted);
    // Eval succeeds exactly when put_Language did, so a refused name leaves the control unable to
    // run code.
    EXPECT_EQ(eval(control, "1").has_value(), c.accepted) << "code runs only once a language is set";
  }
}

TEST(ScriptControlLanguageTest, SettingTheLanguageAgainStartsAnEmptyEngine) {
  QjsScriptControl control;
  ASSERT_TRUE(control.put_Language(Variant(u"JavaScript")));
  ASSERT_TRUE(control.AddCode(Variant(u"var kept = 1")));
  // Numbers come back as doubles, so the 1 read back here compares equal to 1.0.
  ASSERT_EQ(eval(control, "kept"), call_ok(1.0));
  // Setting a language again, even the same one under another accepted name, throws away every
  // global; reading kept afterwards fails the call.
  ASSERT_TRUE(control.put_Language(Variant(u"JScript")));
  EXPECT_FALSE(eval(control, "kept"));
}

TEST_F(ScriptControlTest, AddCodeAndEvalShareOneGlobalScope) {
  // AddCode gives call_ok() with no value, while Eval gives the script's completion value.
  EXPECT_EQ(control_.AddCode(Variant(u"var a = 1; function twice(x) { return 2 * x; }")),
            call_ok());
  // A var statement completes with undefined, so this call yields no value, but it leaves b =
  // twice(1) + 1 = 3.
  EXPECT_EQ(eval("var b = twice(a) + 1"), call_ok());
  // The assignment expression completes with its value, 3 * 10 = 30, and creates c as a global.
  EXPECT_EQ(eval("c = b * 10"), call_ok(30.0));
  EXPECT_EQ(control_.AddCode(Variant(u"var d = c + b")), call_ok());
  // d was set by AddCode to 30 + 3 = 33 and is read back by Eval, which shows the two calls share
  // one global scope.
  EXPECT_EQ(eval("d"), call_ok(33.0));
  EXPECT_EQ(eval("eval('var e = 5'); e"), call_ok(5.0)) << "eval's var is a global too";
  EXPECT_EQ(eval("typeof e"), call_ok(Variant(u"number")));
}

TEST_F(ScriptControlTest, EvalReturnsTheCompletionValueOfStatements) {
  struct Case {
    const char* script;
    Variant value;
  };
  // All cases run in order on one control, so the second case relies on the x that the first one
  // declared.
  const Case cases[] = {
      {"var x = 1; x + 1", 2.0},
      {"if (x) { 'yes' } else { 'no' }", u"yes"},
      {"var s = ''; for (var k in {a: 1, b: 2}) { s = s + k + ','; }", u"a,b,"},
      {"var t = ''; for (var k in {}) { t = 'never'; }", Variant()},
      {"var only = 'declared'", Variant()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(eval(c.script), call_ok(c.value));
  }
}

TEST_F(ScriptControlTest, ResultsConvertByKind) {
  struct Case {
    const char* script;
    Variant value;
  };
  // Strings become text and numbers become doubles, including infinity; booleans stay booleans;
  // undefined and null both become the empty Variant; objects, arrays and errors become whatever
  // their own string conversion gives.
  const Case cases[] = {
      {"'abc'", u"abc"},
      {"'\\u4e2d\\u6587'", u"\u4e2d\u6587"},
      {"42", 42.0},
      {"0.1 + 0.2", 0.1 + 0.2},
      {"1 / 0", std::numeric_limits<double>::infinity()},
      {"true", true},
      {"1 > 2", false},
      {"undefined", Variant()},
      {"null", Variant()},
      {"({})", u"[object Object]"},
      {"[1, [2, 3], 'x']", u"1,2,3,x"},
      {"({ toString: function () { return 'own'; } })", u"own"},
      {"new Error('not thrown')", u"Error: not thrown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(eval(c.script), call_ok(c.value));
  }
}

TEST_F(ScriptControlTest, ResultsReadAsTextGoThroughTheAnsiCodePage) {
  EXPECT_EQ(CallResult(eval("'\\u4e2d'")).text(), wide_to_ansi(u"\u4e2d"));
  // Read as text, true becomes "-1" and false becomes "0", not "true" or "false".
  EXPECT_EQ(CallResult(eval("true")).text(), "-1");
  EXPECT_EQ(CallResult(eval("false")).text(), "0");
  EXPECT_EQ(CallResult(eval("[1, 2]")).text(), "1,2");
  // null reads as the empty string, the same as any empty result.
  EXPECT_EQ(CallResult(eval("null")).text(), "");
}

TEST_F(ScriptControlTest, EveryThrowAndScriptErrorFailsTheCall) {
  // These include syntax errors, missing names, stack overflow from unbounded recursion, and
  // dynamic import; each one must fail.
  const char* scripts[] = {
      "throw 1",
      "throw 'x'",
      "throw undefined",
      "throw null",
      "throw new Error('e')",
      "1 +",
      "no_such_name",
      "null.member",
      "undefined.member.deeper",
      "(function recurse() { recurse(); })()",
      "import('anything')",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    EXPECT_FALSE(eval(script));
    // The same source must fail through AddCode too, not only through Eval.
    EXPECT_FALSE(control_.AddCode(Variant::from_text(script)));
    // After each failure the same control still runs code.
    EXPECT_EQ(eval("'still usable'"), call_ok(Variant(u"still usable")));
  }
  // The script itself completes here; the call fails only because converting its object result to
  // text throws.
  EXPECT_FALSE(eval("({ toString: function () { throw 1; } })")) << "the result's conversion throws";
}

TEST_F(ScriptControlTest, WhatRanBeforeAFailureStaysDone) {
  // Nothing is rolled back: statements that finished before the throw keep their effects.
  EXPECT_FALSE(eval("var before = 1; throw 2; var after = 3"));
  EXPECT_EQ(eval("before"), call_ok(1.0));
  // var after is hoisted, so typeof would be "undefined" either way; this only shows that its
  // assignment never ran.
  EXPECT_EQ(eval("typeof after"), call_ok(Variant(u"undefined")));
}

TEST_F(ScriptControlTest, RunawayScriptsAreInterruptedAndTheEngineStaysUsable) {
  const char* scripts[] = {
      "for (;;) {}",
      "while (true) { try { for (;;) {} } catch (e) {} }",
      // Called often enough to be compiled before it loops.
      "function spin(n) { if (n) for (;;) {} } for (var i = 0; i < 100; i++) spin(0); spin(1)",
      "({ toString: function () { for (;;) {} } })",  // the result's conversion loops
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    EXPECT_FALSE(eval(script));
    // Each interrupted call leaves the engine able to run the next one.
    EXPECT_EQ(eval("1 + 1"), call_ok(2.0));
  }
}

// Memory, not time, stops these: the time limit is far away.
class ScriptControlMemoryTest : public ScriptControlTest {
 protected:
  // The time limit of 120 s is far away, so only the 64 << 20 = 67108864-byte memory limit can end
  // these scripts.
  ScriptControlMemoryTest() : ScriptControlTest({120s, std::size_t{64} << 20}) {}
};

TEST_F(ScriptControlMemoryTest, ScriptsThatKeepAllocatingAreInterrupted) {
  const char* scripts[] = {
      "var strings = []; for (;;) strings.push(new Array(1e5).join('x'))",
      "var objects = []; for (;;) objects.push({ n: objects.length })",
      "var s = 'x'; for (;;) { s = s + s; s.charCodeAt(s.length - 1); }",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    // The call must end within 60 s, half the time limit, so that a failure here can only come
    // from memory.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(eval(script));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    // Assigning null to all three names drops whatever the script built, whichever name it used,
    // before the next script runs; names the script never made are simply created as globals.
    EXPECT_EQ(eval("strings = objects = s = null; 1 + 1"), call_ok(2.0));
  }
}

TEST_F(ScriptControlTest, ScriptsReachNothingOutsideTheEngine) {
  // File, network, process, timer and console access as other hosts offer it, and the promise
  // jobs that would run after the call has returned.
  const char* names[] = {
      "Qt",       "print",   "console",        "gc",      "require", "load",
      "readFile", "read",    "quit",           "process", "importScripts",
      "fetch",    "XMLHttpRequest", "WebSocket", "Worker", "setTimeout", "setInterval",
      "setImmediate", "queueMicrotask", "Promise", "Proxy",
  };
  // Each name must be absent from the engine; Promise and Proxy count as absent here even though
  // they are standard.
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(eval(concat_text("typeof ", name)), call_ok(Variant(u"undefined")));
  }
  // Every global the engine has is a standard one.
  const std::set<Text> standard = {
      "Object", "String", "Symbol", "Number", "Boolean", "Array", "Function", "Date", "RegExp",
      "Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError",
      "URIError", "URL", "URLSearchParams", "SharedArrayBuffer", "ArrayBuffer", "DataView",
      "WeakSet", "Set", "WeakMap", "Map", "Int8Array", "Uint8Array", "Int16Array", "Uint16Array",
      "Int32Array", "Uint32Array", "Uint8ClampedArray", "Float32Array", "Float64Array",
      "Atomics", "Math", "JSON", "Reflect", "undefined", "NaN", "Infinity", "eval", "parseInt",
      "parseFloat", "isNaN", "isFinite", "decodeURI", "decodeURIComponent", "encodeURI",
      "encodeURIComponent", "escape", "unescape",
  };
  // The script lists the global object's own property names, including those that are not
  // enumerable, joined by spaces.
  Text globals = CallResult(eval("Object.getOwnPropertyNames(this).join(' ')")).text();
  ASSERT_FALSE(globals.empty());
  // Any global that is not in the standard set fails the test, and the failure message names it.
  for (const Text& name : split_text(globals, " ")) EXPECT_TRUE(standard.count(name)) << name;
}

TEST_F(ScriptControlTest, DeepNestsFailInsteadOfCrashing) {
  // The script ends with 0 so that its result is not the nest itself, whose conversion would fail
  // this setup step.
  ASSERT_EQ(eval("var nest = []; for (var i = 0; i < 2e5; i++) nest = [nest]; 0"), call_ok(0.0));
  const char* scripts[] = {
      "String(nest)",
      "nest.join()",
      "nest.toLocaleString()",
      "'' + nest",
      "nest",  // the result's conversion
      "JSON.stringify(nest)",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    // Each way of converting the deep nest must fail the call rather than take the process down.
    EXPECT_FALSE(eval(script));
    EXPECT_EQ(eval("1 + 1"), call_ok(2.0));
  }
}

TEST_F(ScriptControlTest, ArrayJoinAndToLocaleStringKeepTheirBehaviour) {
  struct Case {
    const char* script;
    Variant value;
  };
  const Case cases[] = {
      {"[1, [2, 3], null, undefined, 'x'].join('-')", u"1-2,3---x"},
      {"[1, 2].join()", u"1,2"},
      {"[1, 2].join(undefined)", u"1,2"},
      {"Array.prototype.join.call({ length: 2, 0: 'a', 1: 'b' }, '+')", u"a+b"},
      {"[1, 'b'].toLocaleString()", u"1,b"},
      {"Array.prototype.join.length", 1.0},
      {"var seen = ''; for (var k in [7, 8]) seen += k; seen", u"01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(eval(c.script), call_ok(c.value));
  }
}

TEST_F(ScriptControlTest, ArgumentsThatAreNotTextFail) {
  // A byte Variant is refused by Eval, AddCode and put_Language alike, even when its bytes would
  // be valid source.
  EXPECT_FALSE(control_.Eval(Variant(Bytes{'1'})));
  EXPECT_FALSE(control_.AddCode(Variant(Bytes{'1'})));
  EXPECT_FALSE(control_.put_Language(Variant(Bytes{'J'})));
}

// What the engine's own checks cannot stop ends its process: the call fails at once or at the
// time limit, later calls fail, and setting the language again gives a working engine.
TEST_F(ScriptControlTest, AnEngineTheKernelEndsFailsUntilTheLanguageIsSetAgain) {
  // The three scripts exhaust address space, native recursion and time spent inside one native
  // call; each ends the engine's process instead of raising a script error.
  const char* scripts[] = {
      "'x'.repeat(Math.pow(2, 30)).length",                        // address space
      "eval('[' + '1,'.repeat(600000) + '1]').length",            // native recursion
      // time, all of it in one native call, which the engine's own interrupt cannot reach
      "JSON.parse('[' + '0.5,'.repeat(1e6) + '1]').sort().length",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    // The previous iteration set the language again, so kept must be defined anew each time.
    ASSERT_EQ(control_.AddCode(Variant(u"var kept = 1")), call_ok());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(eval(script));
    // The call must end within 30 s, whether it fails at once or at the time limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_FALSE(eval("kept")) << "the engine and its globals are gone";
    ASSERT_TRUE(control_.put_Language(Variant(u"JavaScript")));
    // The new engine starts empty, so kept from the ended engine is gone.
    EXPECT_EQ(eval("typeof kept"), call_ok(Variant(u"undefined")));
    EXPECT_EQ(eval("1 + 1"), call_ok(2.0));
  }
}

// Controls whose first calls are the prelude start from a copy of an engine that ran it; one
// that leaves the prelude part way gets a fresh engine with the calls it made replayed.
TEST(ScriptControlPreludeTest, EnginesBehaveAlikeWhereverTheyStart) {
  // Registers a two-call prelude; the prepared lambda below repeats exactly these calls, and the
  // same sources, to match it.
  preload_script_engines({{ScriptCallKind::kAddCode, u"var p = 1; function twice(x) { return 2 * x; }"},
                          {ScriptCallKind::kEval, u"var q = p + 1"}});
  auto prepared = [](QjsScriptControl& control, int prelude_calls) {
    EXPECT_TRUE(control.put_Language(Variant(u"JavaScript")));
    if (prelude_calls > 0) {
      EXPECT_EQ(control.AddCode(Variant(u"var p = 1; function twice(x) { return 2 * x; }")),
                call_ok());
    }
    if (prelude_calls > 1) {
      EXPECT_EQ(control.Eval(Variant(u"var q = p + 1")), call_ok());
    }
  };
  struct Case {
    int prelude_calls;
    const char16_t* script;
    Variant value;
  };
  // With both calls made, twice(1) + 2 = 4; with only AddCode made, q is missing and typeof q + 2
  // gives "undefined2"; with neither made, p is missing too.
  const Case cases[] = {
      {2, u"twice(p) + q", 4.0},
      {1, u"typeof q + twice(p)", u"undefined2"},
      {0, u"typeof p", u"undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prelude_calls);
    QjsScriptControl control;
    prepared(control, c.prelude_calls);
    EXPECT_EQ(control.Eval(Variant(c.script)), call_ok(c.value));
    // Globals changed in one control are changed in its engine alone.
    EXPECT_EQ(control.Eval(Variant(u"p = 10; q = 20; p + q")), call_ok(30.0));
    // A second control prepared the same way must give the same result after the first one
    // reassigned p and q, so controls do not share a starting engine's state.
    QjsScriptControl other;
    prepared(other, c.prelude_calls);
    EXPECT_EQ(other.Eval(Variant(c.script)), call_ok(c.value)) << "engines share nothing";
  }
}

}  // namespace
}  // namespace varnelle::platform
