// The cost of the class binding against a bare lua_CFunction doing the same work, measured in one
// run (goal: a bound method call or property read at most 3 times the bare cost), and the cost of
// GetArgString on short and 2,000-character texts.
#include "Common/Log.h"
#include "Script/IScriptManager.h"
#include "Script/ScriptClass.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <cstdio>

using namespace Tivor;

namespace {

class Point : public ScriptObject {
public:
    Point() : ScriptObject(u"_BenchPoint") {}
    int Add(int a, int b) { return a + b + mX; }
    int GetX() const { return mX; }
    void SetX(int x) { mX = x; }
    int mX = 1;
};

const ScriptMember cPointMembers[] = {
    ScriptMethod<&Point::Add>(u"add"),
    ScriptProperty<&Point::GetX, &Point::SetX>(u"x"),
};

Point* gBarePoint = nullptr;

// The same work without the binding: two integer arguments in, one out.
int BareAdd(lua_State* L) {
    lua_pushinteger(L, lua_tointeger(L, 2) + lua_tointeger(L, 3) + gBarePoint->mX);
    return 1;
}
int BareGetX(lua_State* L) {
    lua_pushinteger(L, gBarePoint->GetX());
    return 1;
}

int gId = 0;
size_t gLength = 0;
int ReadText(lua_State* L) {
    IScriptManager* m = GetScriptManager();
    m->BeginNativeCall(L, nullptr);
    gLength += StringPtr(m->GetArgString(0)).Length();
    return m->EndNativeCall();
}
int ReadNumber(lua_State* L) {
    IScriptManager* m = GetScriptManager();
    m->BeginNativeCall(L, nullptr);
    gLength += size_t(m->GetArgInt32(0));
    return m->EndNativeCall();
}

void Quiet(const char16_t*, void*, _dword) {}

struct Fixture {
    IScriptManager* mManager;
    Fixture() {
        SetLogSinks(Quiet, nullptr, Quiet, nullptr);
        mManager = CreateScriptManager();
        RegisterScriptClass<Point>(mManager, u"_BenchPoint", cPointMembers);
        mManager->CreateGlobalObject(u"p", u"_BenchPoint");
        gBarePoint = static_cast<Point*>(mManager->GetScriptValue(nullptr, "p").GetObject());
        lua_State* L = mManager->GetLuaState();
        lua_register(L, "bareAdd", BareAdd);
        lua_register(L, "bareGetX", BareGetX);
        mManager->RegisterFunction(u"readText", &gId, ReadText, false);
        mManager->RegisterFunction(u"readNumber", &gId, ReadNumber, false);
        mManager->RunString(u"short = 'hello world'\nlong = string.rep('abcdefghij', 200)", u"init", ResultDiscard);
    }
    ~Fixture() { delete mManager; }
    ScriptRef Loop(const char16_t* body) {
        String code(u"local p = p for i = 1, 10000 do ");
        code += body;
        code += u" end";
        return mManager->CompileString(code);
    }
    double Seconds(ScriptRef chunk) {
        auto start = std::chrono::steady_clock::now();
        mManager->CallFunction0(nullptr, RefKey(chunk));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// Runs the measured loop and its baseline alternately; reports their ratio.
void Compare(benchmark::State& state, const char16_t* measured, const char16_t* baseline) {
    Fixture& f = Shared();
    ScriptRef a = f.Loop(measured);
    ScriptRef b = f.Loop(baseline);
    double measuredTime = 0, baselineTime = 0;
    for (auto _ : state) {
        measuredTime += f.Seconds(a);
        baselineTime += f.Seconds(b);
    }
    state.counters["ns_per_call"] = measuredTime / double(state.iterations()) / 10000 * 1e9;
    state.counters["baseline_ns"] = baselineTime / double(state.iterations()) / 10000 * 1e9;
    state.counters["ratio"] = measuredTime / baselineTime;
}

void BM_MethodCall(benchmark::State& state) { Compare(state, u"local r = p:add(2, 3)", u"local r = bareAdd(p, 2, 3)"); }
void BM_PropertyRead(benchmark::State& state) { Compare(state, u"local r = p.x", u"local r = bareGetX(p)"); }
// GetArgString against reading one integer through the same call sequence.
void BM_GetArgStringShort(benchmark::State& state) { Compare(state, u"readText(short)", u"readNumber(5)"); }
void BM_GetArgStringLong(benchmark::State& state) { Compare(state, u"readText(long)", u"readNumber(5)"); }

} // namespace

BENCHMARK(BM_MethodCall);
BENCHMARK(BM_PropertyRead);
BENCHMARK(BM_GetArgStringShort);
BENCHMARK(BM_GetArgStringLong);
BENCHMARK_MAIN();
