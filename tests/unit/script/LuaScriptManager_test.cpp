/*
 * Drives the Lua script manager from both sides and checks what crosses the border between C++ and
 * script. The tests hand script text to fixture helpers such as Run, Number and Text, then compare
 * the converted result, the last error or the captured log lines. Some tests register the
 * hand-written natives defined first; these open a call with BeginNativeCall, read arguments, and
 * close it with EndNativeCall or one of the Return methods. The natives leave what they saw in
 * globals such as gProbe and gTyped, which the test reads after the script has run. A CallDepth of
 * 0 afterwards shows that the calls which were begun have also been ended.
 */
#include "Common/Compression.h"
#include "Common/StringFormatter.h"
#include "Platform/File.h"
#include "Script/ScriptClass.h"
#include "Storage/ResourceManager.h"
#include "unit/script/ScriptTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace Tivor;
using TivorTest::ScriptTest;

namespace {

// Global native functions written the way hand-made thunks are: the full call sequence.
struct Probe {
    int mInt = 0;
    std::u16string mText;
    int mCount = 0;
    uint32_t mUInt32 = 0;
    int64_t mInt64 = 0;
    // Starts as true because the test expects false from an absent argument, so the check passes
    // only if ReadArgs really wrote the field.
    bool mBool = true;
    bool mCalled = false;
};
Probe gProbe;
// Its value is not used. Registering its address gives the natives a non-null function pointer,
// which lets RunInside and Descend get past their null check on BeginNativeCall.
int gNative = 0; // identity of the natives below

// The test passes two arguments, so indexes 5 and 7 are beyond the end while 0 and 1 are real.
// Absent arguments must read as 0, empty text and false instead of raising an error.
int ReadArgs(lua_State* L) {
    IScriptManager* m = GetScriptManager();
    m->BeginNativeCall(L, nullptr);
    gProbe.mCalled = true;
    gProbe.mCount = m->GetArgumentCount();
    gProbe.mInt = m->GetArgInt32(5);
    gProbe.mText = m->GetArgString(5);
    gProbe.mBool = m->GetArgBool(7);
    gProbe.mUInt32 = m->GetArgUInt32(0);
    gProbe.mInt64 = m->GetArgInt64(1);
    return m->EndNativeCall();
}

// gProbe gets its own copy of the text, so the test can measure the full string after the call has
// ended. The script receives the same text through ReturnString, which also closes the call.
int Echo(lua_State* L) {
    IScriptManager* m = GetScriptManager();
    m->BeginNativeCall(L, nullptr);
    const char16_t* text = m->GetArgString(0);
    gProbe.mText = text;
    return m->ReturnString(text);
}

// The value is 4294967301 and needs 33 bits. The test expects the script to receive 5, which is
// what the low 32 bits hold.
int ReturnWide(lua_State* L) {
    IScriptManager* m = GetScriptManager();
    m->BeginNativeCall(L, nullptr);
    Variable v;
    v.SetUInt64((1ull << 32) + 5);
    return m->ReturnVariable(v);
}

// 2147483648 does not fit a signed 32-bit integer. The test expects -2147483648, so unsigned
// results reach the script with their bits read as signed.
int ReturnUnsigned(lua_State* L) {
    IScriptManager* m = GetScriptManager();
    m->BeginNativeCall(L, nullptr);
    return m->ReturnUInt32(0x80000000u);
}

// A character is returned as its code, not as text: the script gets the number 65534. It must not
// turn into -2, which a signed 16-bit reading would give.
int ReturnChar(lua_State* L) {
    IScriptManager* m = GetScriptManager();
    m->BeginNativeCall(L, nullptr);
    return m->ReturnChar(char16_t(0xFFFE));
}

// Runs its argument as a buffer inside a native call.
int RunInside(lua_State* L) {
    IScriptManager* m = GetScriptManager();
    // The early way out still goes through EndNativeCall, because a begun call that is not ended
    // would leave CallDepth above 0.
    if (m->BeginNativeCall(L, nullptr) == nullptr)
        return m->EndNativeCall();
    // RunBuffer takes bytes and a length, so the UTF-16 argument is turned into UTF-8 first. The
    // string object has to live until RunBuffer returns.
    std::string code = StringToUtf8(m->GetArgString(0));
    // ResultOnStack leaves the buffer's result for the caller of this native. That is why no
    // Return method follows, and runInside('return 42') still yields 42.
    m->RunBuffer(code.data(), _dword(code.size()), u"inner", ResultOnStack);
    return m->EndNativeCall();
}

// SetCallError only records the message; the Lua error is raised as the call ends. The percent
// signs are there to show that the text is not used as a format string on its way to the script.
int Fail(lua_State* L) {
    IScriptManager* m = GetScriptManager();
    m->BeginNativeCall(L, nullptr);
    m->SetCallError(u"bad %s%d thing");
    return m->EndNativeCall();
}

Variable gTyped[4];
// Each Reset sets a name and a wanted type before GetArgVariable fills the variable, so the
// conversion follows the target and not the Lua type. Index 9 is beyond the three arguments passed
// by the test, and the boolean at index 2 is requested as text.
int Typed(lua_State* L) {
    IScriptManager* m = GetScriptManager();
    m->BeginNativeCall(L, nullptr);
    gTyped[0].Reset(u"b", VarBytes);
    m->GetArgVariable(0, gTyped[0]);
    gTyped[1].Reset(u"s", VarInt8);
    m->GetArgVariable(1, gTyped[1]);
    gTyped[2].Reset(u"m", VarDouble);
    m->GetArgVariable(9, gTyped[2]);
    gTyped[3].Reset(u"w", VarWideString);
    m->GetArgVariable(2, gTyped[3]);
    return m->EndNativeCall();
}

// Shows the pattern for a function registered with a null native pointer: BeginNativeCall returns
// null, the error is recorded, and EndNativeCall raises it in the script.
int NoFunction(lua_State* L) {
    IScriptManager* m = GetScriptManager();
    const void* f = m->BeginNativeCall(L, nullptr); // registered with a null native function
    if (f == nullptr) {
        m->SetCallError(u"Internal Error : function empty");
        return m->EndNativeCall();
    }
    return m->ReturnInt32(1);
}

// Runs its argument inside a native call, following the whole call sequence: a missing native
// function is reported as such.
int Descend(lua_State* L) {
    IScriptManager* m = GetScriptManager();
    if (m->BeginNativeCall(L, nullptr) == nullptr) {
        // The recursion test requires this text to be absent from its error message, so reaching
        // the nesting limit must not be mistaken for a function registered with null.
        m->SetCallError(u"Internal Error : function empty");
        return m->EndNativeCall();
    }
    std::string code = StringToUtf8(m->GetArgString(0));
    // The buffer can call descend again, so each level of script recursion puts another RunBuffer
    // and another native frame on the C++ stack.
    m->RunBuffer(code.data(), _dword(code.size()), u"descend", ResultOnStack);
    return m->EndNativeCall();
}

// The same through the typed adapter.
void DescendTyped(StringPtr code) {
    // No BeginNativeCall or EndNativeCall appears here, because ScriptStatic supplies the function
    // that Lua calls and passes the script's argument on as a StringPtr.
    std::string text = StringToUtf8(code);
    GetScriptManager()->RunBuffer(text.data(), _dword(text.size()), u"descend", ResultOnStack);
}
const ScriptMember cDescendFunctions[] = {ScriptStatic<&DescendTyped>(u"descendTyped")};

// Being global, the list keeps its entries from one test to the next, so a test that counts them
// has to clear it first.
std::vector<std::u16string> gErrors;
void OnError(const char16_t* text) { gErrors.push_back(text); }

} // namespace

// A second CreateScriptManager call hands back the existing manager, so the state count stays at 1
// and no second Lua state appears.
TEST_F(ScriptTest, CreationSelectsStateZeroAndIsProcessWide) {
    EXPECT_EQ(GetScriptManager(), mManager);
    EXPECT_EQ(CreateScriptManager(), mManager);
    EXPECT_EQ(mManager->StateCount(), 1u);
    EXPECT_EQ(mManager->GetKind(), 2);
    EXPECT_EQ(mManager->ReservedQuery(7), 0);
    EXPECT_NE(mManager->GetLuaState(), nullptr);
    EXPECT_TRUE(HasLine("[KL] Lua ScriptManager Created"));
}

TEST_F(ScriptTest, SwitchStateChecksTheIndex) {
    // Only state 0 exists so far, so index 1 is out of range here. The same index becomes valid
    // after CreateState below.
    EXPECT_FALSE(mManager->SwitchState(1));
    EXPECT_TRUE(HasLine("[LS] Failed to switch script state to invalid index 1"));
    lua_State* first = mManager->GetLuaState();
    Run(u"marker = 1");
    int second = mManager->CreateState(nullptr);
    ASSERT_EQ(second, 1);
    EXPECT_TRUE(mManager->SwitchState(second));
    EXPECT_NE(mManager->GetLuaState(), first);
    // Each state has its own globals. The marker set in state 0 is nil in state 1 and reads as 1
    // again once state 0 is selected.
    EXPECT_TRUE(Run(u"return marker").IsEmpty());
    EXPECT_TRUE(mManager->SwitchState(0));
    EXPECT_EQ(Number(u"return marker"), 1.0);
}

// A library that is not open is simply a nil global, so type() gives "nil" for it. The closed ones
// would offer scripts files, processes, module loading or raw memory.
TEST_F(ScriptTest, OnlyTheNamedLibrariesAreOpenAndJitIsOff) {
    struct Case {
        const char16_t* expression;
        const char16_t* type;
    } cases[] = {
        {u"io", u"nil"},       {u"os", u"nil"},     {u"package", u"nil"},  {u"require", u"nil"},
        {u"string", u"table"}, {u"table", u"table"}, {u"math", u"table"},  {u"bit", u"table"},
        {u"debug", u"table"},  {u"jit", u"table"},   {u"print", u"function"}, {u"ffi", u"nil"},
    };
    for (const Case& c : cases) {
        String code = Format(u"return type(%ls)", c.expression);
        EXPECT_EQ(Text(code), std::u16string(c.type)) << StringToUtf8(c.expression);
    }
    // The extra parentheses cut the several results of jit.status() down to the first one, the
    // flag that tells whether the JIT compiler is on.
    EXPECT_FALSE(Run(u"return (jit.status())").GetBool());
}

TEST_F(ScriptTest, BinaryChunksAreRefused) {
    // string.dump produces bytecode. Both loadstring and load must answer it with nil and not
    // raise, while the source text two lines below still loads and runs.
    EXPECT_TRUE(Run(u"return loadstring(string.dump(function() return 1 end)) == nil").GetBool());
    EXPECT_TRUE(Run(u"return load(string.dump(function() return 1 end)) == nil").GetBool());
    EXPECT_EQ(Number(u"return loadstring('return 5')()"), 5.0);
    // A dumped chunk run directly is an error, never bytecode handed to the VM.
    const char raw[] = "\x1bLJ\x02garbage";
    // The length leaves out the terminating zero that C++ adds to the literal.
    EXPECT_TRUE(mManager->RunBuffer(raw, sizeof(raw) - 1, u"raw", ResultConvert).IsEmpty());
    EXPECT_NE(StringToUtf8(mManager->GetLastError()).find("binary chunks are not accepted"), std::string::npos);
    // The escape character is the byte that Lua bytecode starts with. CompileString reports
    // failure as reference 0, so callers have to compare with 0 before using the result.
    EXPECT_EQ(mManager->CompileString(u"\x1b"), 0);
}

TEST_F(ScriptTest, ResultModes) {
    // Keys 1 to 3 without a gap make the table an array. Children count from 0, so Lua's element 3
    // is Child(2) and is named "[2]".
    Variable list = Run(u"return {1.5, 2, 3}");
    ASSERT_TRUE(list.IsArray());
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.Child(0).Kind(), _dword(VarDouble));
    EXPECT_EQ(list.Child(0).GetDouble(), 1.5);
    EXPECT_EQ(std::u16string(list.Child(2).Name().Str()), u"[2]");

    // A text key, and a key 2 without a key 1, make this a keyed table. Number keys are found
    // under their text form, "2", and NumericKey still tells them apart from real text keys.
    Variable keyed = Run(u"return {a = 'x', [2] = true}");
    ASSERT_TRUE(keyed.IsTable());
    ASSERT_EQ(keyed.Count(), 2u);
    const Variable& a = keyed.Find(u"a");
    const Variable& two = keyed.Find(u"2");
    EXPECT_EQ(std::u16string(a.GetWideString().Str()), u"x");
    EXPECT_FALSE(a.HasNumericKey());
    EXPECT_TRUE(two.GetBool());
    EXPECT_TRUE(two.HasNumericKey());
    EXPECT_EQ(two.NumericKey(), 2.0);

    // A discarded result must not stay on the Lua stack, or repeated runs would slowly fill it. A
    // top of 0 shows that the stack is balanced.
    EXPECT_TRUE(mManager->RunString(u"return 5", u"m0", ResultDiscard).IsEmpty());
    EXPECT_EQ(lua_gettop(mManager->GetLuaState()), 0);
    // Mode 2 outside a native call has nobody to hand the value to: the stack stays balanced.
    mManager->RunString(u"return 5", u"m2", ResultOnStack);
    EXPECT_EQ(lua_gettop(mManager->GetLuaState()), 0);
}

TEST_F(ScriptTest, ScriptValuesConvertUntyped) {
    EXPECT_EQ(Run(u"return nil").Kind(), _dword(VarNone));
    // The doubled backslashes leave the decimal escapes for Lua to decode. Bytes 226, 130 and 172
    // are the UTF-8 form of U+20AC, so the conversion has to produce one UTF-16 unit after the h.
    EXPECT_EQ(Run(u"return 'h\\226\\130\\172'").GetWideString(), StringPtr(u"h\u20ac"));
    // A Lua function becomes a reference that C++ can call later through RefKey. The reference is
    // held until it is released, as done below after the call has turned 21 into 42.
    Variable f = Run(u"return function(x) return x * 2 end");
    ASSERT_EQ(f.Kind(), _dword(VarFunction));
    Variable arg;
    arg.SetInt32(21);
    EXPECT_EQ(mManager->CallFunction1(nullptr, RefKey(f.GetFunction()), arg).GetDouble(), 42.0);
    ScriptRef reference = f.GetFunction();
    // The reference is passed as a variable and set to 0 by the call, so the caller is not left
    // holding a number that no longer belongs to it.
    mManager->ReleaseFunctionReference(reference);
    EXPECT_EQ(reference, 0);
    // Cycles and very deep nesting end in empty members instead of endless recursion.
    Variable cyclic = Run(u"local t = {} t.self = t t.n = 1 return t");
    // The member that points back at its own table must not spoil the others: n is still
    // converted.
    EXPECT_EQ(cyclic.Find(u"n").GetDouble(), 1.0);
    // The loop wraps the table 100 times. Only the outermost level is checked, as the inner ones
    // may be cut off.
    Variable deep = Run(u"local t = {} for i = 1, 100 do t = {t} end return t");
    EXPECT_TRUE(deep.IsArray());
    // An empty table is a keyed table without members.
    Variable empty = Run(u"return {}");
    EXPECT_TRUE(empty.IsTable());
    EXPECT_EQ(empty.Count(), 0u);
}

TEST_F(ScriptTest, VariablesPushBothWays) {
    Variable table(u"", VarTable);
    table.AppendChild(u"name", VarNone).SetWideString(u"\u4e2d");
    // The child's name is the text "7", and SetNumericKey adds the number 7 as its key. The script
    // reads value[7], which in Lua is a different entry from value["7"].
    Variable& n = table.AppendChild(u"7", VarNone);
    n.SetInt16(-3);
    n.SetNumericKey(7);
    // This 64-bit value loses its upper half when pushed, so the script reads 5.
    table.AppendChild(u"big", VarNone).SetUInt64((1ull << 32) + 5);
    // The length is given explicitly because the data contains a zero byte; all three bytes must
    // reach the script as one string.
    table.AppendChild(u"bytes", VarNone).SetBytes("a\0b", 3);
    // The container flag and the element type are combined in one kind. AddElements creates both
    // elements, so the one that is not set still counts towards the length of 2 that the script
    // sees.
    Variable& list = table.AppendChild(u"list", VarArray | VarInt32);
    list.AddElements(2);
    list.Child(1).SetInt32(9);
    // A null object as the first argument selects the global table, so value becomes a global
    // variable.
    mManager->SetScriptValueW(nullptr, u"value", table);
    EXPECT_EQ(Text(u"return value.name"), u"\u4e2d");
    EXPECT_EQ(Number(u"return value[7]"), -3.0);
    EXPECT_EQ(Number(u"return value.big"), 5.0);
    EXPECT_EQ(Number(u"return #value.bytes"), 3.0);
    EXPECT_EQ(Number(u"return value.list[2]"), 9.0);
    EXPECT_EQ(Number(u"return #value.list"), 2.0);

    Variable back = mManager->GetScriptValueW(nullptr, u"value");
    // Find accepts a path with an index that counts from 0. Here list[1] is the element that the
    // script calls value.list[2], which holds 9.
    EXPECT_EQ(back.Find(u"list[1]").GetDouble(), 9.0);
    EXPECT_TRUE(mManager->GetScriptValue(nullptr, "missing").IsEmpty());
}

TEST_F(ScriptTest, ArgumentsAndResultsThroughANativeFunction) {
    mManager->RegisterFunction(u"probe", &gNative, ReadArgs, false);
    mManager->RegisterFunction(u"echo", &gNative, Echo, false);
    mManager->RegisterFunction(u"wide", &gNative, ReturnWide, false);
    mManager->RegisterFunction(u"unsigned", &gNative, ReturnUnsigned, false);
    mManager->RegisterFunction(u"char", &gNative, ReturnChar, false);

    gProbe = Probe();
    // The first argument is the largest unsigned 32-bit value and has to arrive whole. The second
    // lies far below the 64-bit range and has to be held at INT64_MIN, not wrapped.
    Run(u"probe(4294967295, -5e20)");
    EXPECT_TRUE(gProbe.mCalled);
    EXPECT_EQ(gProbe.mCount, 2);
    EXPECT_EQ(gProbe.mInt, 0);
    EXPECT_EQ(gProbe.mText, u"");
    EXPECT_FALSE(gProbe.mBool);
    EXPECT_EQ(gProbe.mUInt32, 0xFFFFFFFFu);
    EXPECT_EQ(gProbe.mInt64, INT64_MIN);

    // A passed nil becomes the text "nil", whereas an absent argument becomes empty text. If
    // __tostring raises an error, the text falls back to type and address; sub() cuts off the
    // address because it differs from run to run.
    struct Case {
        const char16_t* code;
        const char16_t* expected;
    } texts[] = {
        {u"return echo('abc')", u"abc"},         {u"return echo(12)", u"12"},
        {u"return echo(nil)", u"nil"},            {u"return echo(true)", u"true"},
        {u"return echo()", u""},                  {u"return echo(setmetatable({}, {__tostring = function() return 'T' end}))", u"T"},
        {u"return echo(setmetatable({}, {__tostring = function() error('x') end})):sub(1, 9)", u"table: 0x"},
        {u"return echo(print):sub(1, 12)", u"function: 0x"},
    };
    for (const Case& c : texts)
        EXPECT_EQ(Text(c.code), std::u16string(c.expected)) << StringToUtf8(c.code);

    // 2,000 characters do not fit a pooled buffer: the whole text comes back.
    Run(u"long = string.rep('\\228\\184\\173', 2000)");
    // Lua counts bytes and UTF-16 counts units: 2000 characters of three UTF-8 bytes give 6000
    // here and 2000 in the next check. Looking at unit 1999 shows that the end of the text was not
    // lost.
    EXPECT_EQ(Number(u"return #echo(long)"), 6000.0);
    EXPECT_EQ(gProbe.mText.size(), 2000u);
    EXPECT_EQ(gProbe.mText[1999], u'\u4e2d');

    EXPECT_EQ(Number(u"return wide()"), 5.0);
    EXPECT_EQ(Number(u"return unsigned()"), -2147483648.0);
    EXPECT_EQ(Number(u"return char()"), 65534.0);
    // The Return methods close the native call as well, so nothing is left open after all these
    // calls.
    EXPECT_EQ(mManager->CallDepth(), 0u);
}

TEST_F(ScriptTest, TypedArgumentVariables) {
    mManager->RegisterFunction(u"typed", &gNative, Typed, false);
    // Lua decodes the escape into a zero byte, so the first argument is three bytes long. It has
    // to arrive as bytes with a length and must not stop at the zero.
    Run(u"typed('a\\0b', 300, true)");
    _dword length = 0;
    const _byte* bytes = gTyped[0].GetBytes(&length);
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(bytes, "a\0b", 3), 0);
    EXPECT_EQ(gTyped[1].Kind(), _dword(VarInt8));
    EXPECT_EQ(gTyped[1].GetInt32(), 44); // 300 cut to 8 bits
    // Argument 9 was not passed. The variable keeps the type given by Reset and reads as 0.0.
    EXPECT_EQ(gTyped[2].Kind(), _dword(VarDouble));
    EXPECT_EQ(gTyped[2].GetDouble(), 0.0);
    EXPECT_EQ(std::u16string(gTyped[3].GetWideString().Str()), u"true");
    // Filling a variable from an argument changes its value but keeps the name it got from Reset.
    EXPECT_EQ(std::u16string(gTyped[3].Name().Str()), u"w");
}

TEST_F(ScriptTest, ErrorsAreStoredReportedAndLogged) {
    gErrors.clear();
    // The handler is called with the same text that GetLastError returns, and once per error,
    // which the size check below confirms.
    mManager->SetErrorHandler(OnError);
    EXPECT_TRUE(Run(u"error('boom')").IsEmpty());
    std::string last = StringToUtf8(mManager->GetLastError());
    EXPECT_NE(last.find("boom"), std::string::npos);
    EXPECT_NE(last.find("stack traceback"), std::string::npos);
    ASSERT_EQ(gErrors.size(), 1u);
    EXPECT_EQ(StringToUtf8(gErrors[0].c_str()), last);
    EXPECT_TRUE(HasLine("boom"));

    // A run that succeeds clears the last error, so GetLastError describes the latest run and not
    // an older failure.
    Run(u"return 1");
    EXPECT_TRUE(mManager->GetLastError().IsEmpty());
    EXPECT_TRUE(Run(u"error({})").IsEmpty()); // not text: no message
    EXPECT_TRUE(mManager->GetLastError().IsEmpty());
    // Syntax errors go to the last error as well, even though nothing was executed.
    EXPECT_EQ(mManager->CompileString(u"this is not lua"), 0);
    EXPECT_FALSE(mManager->GetLastError().IsEmpty());

    mManager->ReportError(u"direct");
    // Only the newest entry is compared, since the failures above may have added entries of their
    // own.
    EXPECT_EQ(gErrors.back(), u"direct");
}

TEST_F(ScriptTest, CallErrorsAreRaisedVerbatimInTheCaller) {
    mManager->RegisterFunction(u"fail", &gNative, Fail, false);
    mManager->RegisterFunction(u"runInside", &gNative, RunInside, false);
    // The message has to match exactly: no script position in front of it and no expansion of the
    // percent signs.
    EXPECT_EQ(Text(u"local ok, e = pcall(fail) return e"), u"bad %s%d thing");

    // A failing buffer run from a native call: logged, then raised again in the calling script.
    TivorTest::LogLines().clear();
    std::u16string message = Text(u"local ok, e = pcall(runInside, 'error(\"inner failure\")') return e");
    EXPECT_NE(message.find(u"inner failure"), std::u16string::npos);
    // The script caught the error with pcall, yet it must still show up in the log, because the
    // inner buffer had already failed by itself.
    EXPECT_TRUE(HasLine("inner failure"));
    EXPECT_EQ(mManager->CallDepth(), 0u);

    // Mode 2 hands the buffer's result to the native call's caller.
    EXPECT_EQ(Number(u"return runInside('return 42')"), 42.0);

    // A pending error with no call in progress waits for the next native call to end.
    mManager->SetCallError(u"later");
    // The inner buffer succeeds with 1, but the error recorded earlier is raised when the native
    // call ends and takes the place of that result.
    EXPECT_EQ(Text(u"local ok, e = pcall(runInside, 'return 1') return e"), u"later");

    mManager->RegisterFunction(u"empty", nullptr, NoFunction, false);
    EXPECT_EQ(Text(u"local ok, e = pcall(empty) return e"), u"Internal Error : function empty");
}

TEST_F(ScriptTest, ScriptsCannotCrashTheProcess) {
    mManager->RegisterFunction(u"runInside", &gNative, RunInside, false);
    // The cases cover endless recursion in Lua and through native calls, strings too large to
    // build, an __index function that calls itself, an error in a coroutine, and source nested too
    // deeply for the parser.
    const char16_t* cases[] = {
        u"local function f() return f() + 1 end return f()",
        u"local function f(n) return runInside('return 1 + f(1)') end f = nil return (function() end)()",
        u"function rec() return runInside('return rec()') end return rec()",
        u"return string.rep('x', 2^31)",
        u"local t = setmetatable({}, {__index = function(t, k) return t[k] end}) return t.x",
        u"return ('x'):rep(1e6):rep(1e4)",
        u"coroutine.wrap(function() error('in coroutine') end)()",
        u"return runInside(string.rep('(', 100000))",
    };
    // The results are ignored on purpose, since either an error or a value is acceptable. What
    // counts is that nested native calls are unwound and that the same Lua state can still
    // calculate afterwards.
    for (const char16_t* code : cases) {
        Run(code);
        EXPECT_EQ(mManager->CallDepth(), 0u) << StringToUtf8(code);
    }
    EXPECT_EQ(Number(u"return 1 + 1"), 2.0);
}

// Every level of rec uses C++ stack as well as Lua stack, so the nesting has to end in an ordinary
// Lua error before the process runs out of stack. Both the hand-written native and the typed
// adapter must obey the limit.
TEST_F(ScriptTest, DeepNativeRecursionEndsInAStackOverflowError) {
    mManager->RegisterFunction(u"descend", &gNative, Descend, false);
    RegisterScriptFunctions(mManager, cDescendFunctions);
    const char16_t* cases[] = {
        u"function rec() return descend('return rec()') end local ok, e = pcall(rec) return e",
        u"function rec() return descendTyped('return rec()') end local ok, e = pcall(rec) return e",
    };
    for (const char16_t* code : cases) {
        std::string message = StringToUtf8(Text(code).c_str());
        EXPECT_NE(message.find("stack overflow (too many nested native calls)"), std::string::npos)
            << StringToUtf8(code) << "\n" << message.substr(0, 200);
        EXPECT_EQ(message.find("function empty"), std::string::npos) << StringToUtf8(code);
        // The error passes through many open native calls. Each of them has to be closed on the
        // way out, or later calls would start with part of the limit already used up.
        EXPECT_EQ(mManager->CallDepth(), 0u);
    }
    // The limit is on nesting, not on the number of calls.
    EXPECT_EQ(Number(u"local n = 0 for i = 1, 500 do n = n + descend('return 1') end return n"), 500.0);
}

TEST_F(ScriptTest, CompiledChunksAndFiles) {
    ScriptRef chunk = mManager->CompileString(u"counter = (counter or 0) + 1 return counter");
    ASSERT_NE(chunk, 0);
    // The chunk is compiled once and called twice. The results 1 and 2 show that its code runs
    // anew on each call and that the global counter is kept between calls.
    EXPECT_EQ(mManager->CallFunction0(nullptr, RefKey(chunk)).GetDouble(), 1.0);
    EXPECT_EQ(mManager->CallFunction0(nullptr, RefKey(chunk)).GetDouble(), 2.0);
    // A reference that was not handed out gives an empty result, not a crash.
    EXPECT_TRUE(mManager->CallFunction0(nullptr, RefKey(999999)).IsEmpty());

    std::string dir = ::testing::TempDir();
    String path = Utf8ToString((dir + "/tivor_script_file.lua").c_str());
    // The chunk looks at its own arguments: RunFile passes none, so "..." is nil and the answer is
    // 'file'.
    const char text[] = "return ... == nil and 'file' or 'args'";
    ASSERT_TRUE(SaveFile(path, text, sizeof(text) - 1));
    EXPECT_EQ(std::u16string(mManager->RunFile(path, ResultConvert).GetWideString().Str()), u"file");
    ScriptRef compiled = mManager->CompileFile(path);
    EXPECT_NE(compiled, 0);
    String missing = Utf8ToString((dir + "/tivor_no_such_file.lua").c_str());
    EXPECT_EQ(mManager->CompileFile(missing), 0);
    EXPECT_TRUE(mManager->RunFile(missing, ResultConvert).IsEmpty());

    // The resource manager's reader takes over when installed.
    SetScriptFileLoader([](StringPtr, ByteBuffer& buffer) { return buffer.Attach("return 'hooked'", 15, true); });
    // The path still names no file on disk. The loader ignores it and supplies its own text, which
    // shows that the loader decides what a path means.
    EXPECT_EQ(std::u16string(mManager->RunFile(missing, ResultConvert).GetWideString().Str()), u"hooked");
    // The loader stays installed until it is replaced, so it is removed here; otherwise later
    // script files would also be answered with 'hooked'.
    SetScriptFileLoader(nullptr);

    ByteBuffer buffer;
    buffer.Attach("return 7", 8, true);
    // Running the buffer does not use it up: the same buffer is compiled right afterwards and
    // gives 7 again.
    EXPECT_EQ(mManager->RunBuffer(buffer, u"buf", ResultConvert).GetDouble(), 7.0);
    ScriptRef fromBuffer = mManager->CompileBuffer(buffer, u"buf");
    EXPECT_EQ(mManager->CallFunction0(nullptr, RefKey(fromBuffer)).GetDouble(), 7.0);
    // The chunk name of a buffer is "@" and its name.
    EXPECT_TRUE(mManager->RunBuffer("error('x')", 10, u"named.lua", ResultDiscard).IsEmpty());
    // Lua leaves out the leading "@" of a chunk name in messages and adds the line number, which
    // gives "named.lua:1".
    EXPECT_NE(StringToUtf8(mManager->GetLastError()).find("named.lua:1"), std::string::npos);
}

TEST_F(ScriptTest, ScriptFilesInsideAnArchiveRun) {
    // Creating the resource manager is enough for RunFile and CompileFile to see packed scripts;
    // this test installs no loader itself.
    IResourceManager* resources = CreateResourceManager();
    String packPath = Utf8ToString((::testing::TempDir() + "/tivor_scripts.tod").c_str());
    IDataArchive* pack = resources->CreateHashArchive(u"", packPath, 64);
    ASSERT_NE(pack, nullptr);
    const char plain[] = "return 'packed plain'";
    // Entries are written with backslashes and requested below with forward slashes, so the lookup
    // has to treat both separators alike.
    ASSERT_TRUE(pack->WriteEntry(u"scripts\\plain.lua", plain, sizeof(plain) - 1, Stamp()));
    ByteBuffer packed;
    const char squeezed[] = "counter = (counter or 0) + 1 return 'packed compressed'";
    packed.Attach(squeezed, sizeof(squeezed) - 1, true);
    // Compress replaces the contents of the buffer, so the entry stores compressed bytes. Reading
    // the script has to unpack them before Lua sees the source.
    ASSERT_TRUE(Compress(packed, CompressionMethod::Zlib));
    ASSERT_TRUE(pack->WriteEntry(u"scripts\\squeezed.lua", packed.Data(), packed.Size(), Stamp()));

    struct Case {
        const char16_t* path;
        const char16_t* result;
    } cases[] = {
        {u"scripts/plain.lua", u"packed plain"},
        {u"scripts/squeezed.lua", u"packed compressed"},
    };
    for (const Case& c : cases) {
        // Each script is run directly and then compiled and called, so both ways of loading a
        // packed file are covered.
        EXPECT_EQ(std::u16string(mManager->RunFile(c.path, ResultConvert).GetWideString().Str()), c.result)
            << StringToUtf8(c.path);
        ScriptRef compiled = mManager->CompileFile(c.path);
        ASSERT_NE(compiled, 0) << StringToUtf8(c.path);
        EXPECT_EQ(std::u16string(mManager->CallFunction0(nullptr, RefKey(compiled)).GetWideString().Str()), c.result);
    }
    // Only the compressed script raises the counter, once through RunFile and once through the
    // compiled chunk, which makes 2. CompileFile alone must not execute it.
    EXPECT_EQ(Number(u"return counter"), 2.0);
    // Files outside the archive are still found on disk.
    String loose = Utf8ToString((::testing::TempDir() + "/tivor_loose_script.lua").c_str());
    ASSERT_TRUE(SaveFile(loose, "return 'loose'", 14));
    EXPECT_EQ(std::u16string(mManager->RunFile(loose, ResultConvert).GetWideString().Str()), u"loose");
    EXPECT_TRUE(mManager->RunFile(u"scripts/missing.lua", ResultConvert).IsEmpty());
    delete resources;
    // Without the manager the packed names mean nothing.
    EXPECT_TRUE(mManager->RunFile(u"scripts/plain.lua", ResultConvert).IsEmpty());
}
