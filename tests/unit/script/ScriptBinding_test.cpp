/*
 * Binds small C++ classes to Lua and checks how scripts and native code share their objects.
 * Member tables tie script names to C++ functions, and the fixture registers the classes and
 * creates the global object btn before each test. Script calls then pass through the binding's
 * dispatchers to the C++ members, which count their calls in gNativeCalls, while gLive follows the
 * construction and deletion of buttons. With these two counters the tests can tell whether native
 * code was reached and when an object was deleted. The global btn is itself a live button, so it
 * is part of the gLive totals until the manager is closed.
 */
#include "Script/ScriptClass.h"
#include "unit/script/ScriptTestSupport.h"

#include <cstdio>
#include <map>
#include <string>

using namespace Tivor;
using TivorTest::ScriptTest;

namespace {

// Counts Button objects only, up in both constructors and down in the destructor. The other
// classes here do not change it.
int gLive = 0;
// Raised by Add, GetX, SetX, Nothing and Other::Touch. Caption, CallState and the click members do
// not count, so a test that expects 0 has to use the counting ones.
int gNativeCalls = 0;

class Button : public ScriptObject {
public:
    // Handing the class name to the base constructor binds the object at once, so a button made
    // with plain new already has a Lua table.
    Button() : ScriptObject(u"_TestButton") { ++gLive; }
    // Leaves the base without a class name and binds by hand, because only this way can the caller
    // choose whether the object gets an instance table.
    explicit Button(bool instanceTable) {
        GetScriptManager()->BindObject(u"_TestButton", this, instanceTable);
        ++gLive;
    }
    ~Button() override {
        // A button can outlive the manager, as the native one in the closing test does. There is
        // then no stored function left to clear, and calling through the null pointer would crash.
        if (IScriptManager* m = GetScriptManager())
            m->ClearStoredFunction(this, mClick);
        --gLive;
    }

    // Adding mX makes the result depend on the object, so a correct sum also proves that the right
    // button was reached: add(2, 3) on a new button gives 6.
    int Add(int a, int b) {
        ++gNativeCalls;
        return a + b + mX;
    }
    int GetX() const {
        ++gNativeCalls;
        return mX;
    }
    void SetX(int x) {
        ++gNativeCalls;
        mX = x;
    }
    String Caption() const { return mCaption; }
    void SetCaption(StringPtr caption) { mCaption = caption; }
    // Reports the call state of the object at the moment the member runs. Called from a script it
    // gives 2, which two tests rely on.
    int CallState() const { return int(mCallState); }
    // Returns a new object without keeping a pointer to it. Returning it to the script hands over
    // ownership, so the garbage collector deletes it later.
    Button* MakeChild() { return new Button(); }
    void Nothing() { ++gNativeCalls; }
    // onClick: a function becomes the click handler; reads give 0.
    int GetClick() const { return 0; }
    // The bool parameter is ignored, since a function cannot be passed as one. The setter instead
    // takes argument 0 of the running native call, so it only works when a script assignment calls
    // it.
    void SetClick(bool) {
        IScriptManager* m = GetScriptManager();
        // The old handler is dropped before the new value is looked at. Assigning something that
        // is not a function therefore leaves the button without a handler.
        m->ClearStoredFunction(this, mClick);
        // The address of mClick serves as the key under which this object's handler is stored. The
        // result is null when the argument is not a function.
        mClick = m->StoreArgumentFunction(this, &mClick, 0);
    }
    // True only if a handler is stored and returns something. A handler without a return value
    // gives an empty result and therefore counts as false.
    bool Click() { return mClick != nullptr && !GetScriptManager()->CallFunction0(this, mClick).IsEmpty(); }
    static int Twice(int v) { return v * 2; }

    int mX = 1;
    String mCaption = u"caption";
    ScriptKey mClick = nullptr;
};

// A second bound class whose objects are valid but of the wrong type for Button's methods. Touch
// returns the shared counter after raising it, so its result depends on the calls made before.
class Other : public ScriptObject {
public:
    Other() : ScriptObject(u"_TestOther") {}
    int Touch() { return ++gNativeCalls; }
};

// A property bag: every name without a member of its own.
class Bag : public ScriptObject {
public:
    Bag() : ScriptObject(u"_TestBag") {}
    Variable Get(StringPtr key) {
        Variable v;
        // An unknown key leaves the variable empty, which the script sees as nil. Keys arrive as
        // text, so bag[3] is looked up as "3".
        auto found = mValues.find(std::u16string(key.Str()));
        if (found != mValues.end())
            v.SetInt32(found->second);
        return v;
    }
    // The return value decides where the assignment ends up: true means the map has taken it,
    // false makes the binding store the value in the object's own Lua table.
    bool Set(StringPtr key, const Variable& value) {
        if (value.Kind() != VarDouble)
            return false; // stored raw instead
        mValues[std::u16string(key.Str())] = value.GetInt32();
        return true;
    }
    std::map<std::u16string, int> mValues;
};

// Getters of every plain result type: a repeated read is served without the getter's thunk.
class Plains : public ScriptObject {
public:
    Plains() : ScriptObject(u"_TestPlains") {}
    bool Flag() { return true; }
    // A char is treated as a small number and not as text, so the script reads 65.
    char Letter() { return 'A'; }
    unsigned char Byte() { return 200; }
    short Short() { return -1234; }
    int Negative() { return -7; }
    // The script sees -1, because all 32 bits are set and are read as signed.
    unsigned Wrapping() { return 0xFFFFFFFFu; }
    // Too wide for 32 bits. The script gets the lower half, 0x23456789, which is 591751049.
    int64_t Wide() { return 0x123456789LL; }
    uint64_t Widest() { return ~uint64_t(0); }
    float Single() { return 1.5f; }
    double Fraction() { return 0.1; }
};

// Each entry ties a script name to a C++ member at compile time. Click is absent because only
// native code calls it. Constants and the static function can be used on the class table without
// an object.
const ScriptMember cButtonMembers[] = {
    ScriptMethod<&Button::Add>(u"add"),
    ScriptMethod<&Button::MakeChild>(u"makeChild"),
    ScriptMethod<&Button::Nothing>(u"nothing"),
    ScriptMethod<&Button::CallState>(u"callState"),
    ScriptProperty<&Button::GetX, &Button::SetX>(u"x"),
    ScriptProperty<&Button::GetClick, &Button::SetClick>(u"onClick"),
    ScriptReadOnly<&Button::Caption>(u"caption"),
    ScriptStatic<&Button::Twice>(u"twice"),
    ScriptConstant(u"typeid", 30),
    ScriptConstant(u"typestr", u"_TestButton"),
};
const ScriptMember cOtherMembers[] = {ScriptMethod<&Other::Touch>(u"touch")};
// The entry has no name of its own; it takes every key that the class does not define otherwise.
const ScriptMember cBagMembers[] = {ScriptCatchAll<&Bag::Get, &Bag::Set>()};

const ScriptMember cPlainsMembers[] = {
    ScriptReadOnly<&Plains::Flag>(u"flag"),         ScriptReadOnly<&Plains::Letter>(u"letter"),
    ScriptReadOnly<&Plains::Byte>(u"byte"),         ScriptReadOnly<&Plains::Short>(u"short"),
    ScriptReadOnly<&Plains::Negative>(u"negative"), ScriptReadOnly<&Plains::Wrapping>(u"wrapping"),
    ScriptReadOnly<&Plains::Wide>(u"wide"),         ScriptReadOnly<&Plains::Widest>(u"widest"),
    ScriptReadOnly<&Plains::Single>(u"single"),     ScriptReadOnly<&Plains::Fraction>(u"fraction"),
};

class BindingTest : public ScriptTest {
protected:
    void SetUp() override {
        // The base SetUp has to come first, because the registrations below need the manager it
        // provides.
        ScriptTest::SetUp();
        // The counters are cleared before btn is created, so each test starts with gLive at 1.
        gLive = 0;
        gNativeCalls = 0;
        RegisterScriptClass<Button>(mManager, u"_TestButton", cButtonMembers);
        RegisterScriptClass<Other>(mManager, u"_TestOther", cOtherMembers);
        RegisterScriptClass<Bag>(mManager, u"_TestBag", cBagMembers);
        // Nearly all tests use btn, so a failure here stops the test instead of causing many
        // misleading ones.
        ASSERT_TRUE(mManager->CreateGlobalObject(u"btn", u"_TestButton"));
    }
};

} // namespace

TEST_F(BindingTest, MethodsPropertiesAndConstants) {
    EXPECT_EQ(Number(u"return btn:add(2, 3)"), 6.0);
    EXPECT_EQ(Number(u"return btn:add(2)"), 3.0); // a missing argument reads as 0
    // The assignment goes through SetX and the read through GetX. The next line shows that the C++
    // field really changed: 0 + 0 + 10 is 10.
    EXPECT_EQ(Number(u"btn.x = 10 return btn.x"), 10.0);
    EXPECT_EQ(Number(u"return btn:add(0, 0)"), 10.0);
    EXPECT_EQ(Text(u"return btn.caption"), u"caption");
    EXPECT_EQ(Number(u"return btn.typeid"), 30.0);
    EXPECT_EQ(Number(u"return _TestButton.typeid"), 30.0);
    EXPECT_EQ(Text(u"return _TestButton.typestr"), u"_TestButton");
    EXPECT_EQ(Number(u"return _TestButton.twice(21)"), 42.0);
    // Scripts asking for the metatable get the class table, not the real metatable, which only the
    // debug library shows.
    EXPECT_TRUE(Run(u"return getmetatable(btn) == _TestButton").GetBool());
    EXPECT_EQ(Number(u"return getmetatable(btn).typeid"), 30.0);
    // A method without a result returns its object, so calls chain.
    EXPECT_TRUE(Run(u"return btn:nothing() == btn").GetBool());
    // The value is read while the method is running, so it describes an object in the middle of a
    // script call.
    EXPECT_EQ(Number(u"return btn:callState()"), 2.0);
    EXPECT_TRUE(Run(u"return btn.nonexistent == nil").GetBool());
}

TEST_F(BindingTest, ReadOnlyAssignmentIsStoredRaw) {
    // Without a setter the value goes into the object's own table, where it hides the getter from
    // then on. The C++ caption stays as it was.
    EXPECT_EQ(Text(u"btn.caption = 'mine' return btn.caption"), u"mine");
    EXPECT_EQ(Text(u"return rawget(btn, 'caption')"), u"mine");
    // A read-write property never lands in the table.
    EXPECT_TRUE(Run(u"btn.x = 4 return rawget(btn, 'x') == nil").GetBool());
}

TEST_F(BindingTest, FunctionAssignedToASetterIsKept) {
    // Defining btn.onClick is an ordinary assignment in Lua, so it calls SetClick. The handler
    // returns true because Click treats an empty result as failure.
    Run(u"clicks = 0 function btn.onClick() clicks = clicks + 1 return true end");
    // Reading calls GetClick, so the script gets 0 and cannot get the stored function back.
    EXPECT_EQ(Number(u"return btn.onClick"), 0.0);
    auto* button = static_cast<Button*>(mManager->GetScriptValue(nullptr, "btn").GetObject());
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->Click());
    EXPECT_EQ(Number(u"return clicks"), 1.0);
    // The text clears the old handler and stores none. Click then returns false without calling
    // anything, and clicks stays at 1.
    Run(u"btn.onClick = 'not a function'");
    EXPECT_FALSE(button->Click());
    EXPECT_EQ(Number(u"return clicks"), 1.0);
}

TEST_F(BindingTest, ClassTableMembersReachEveryInstance) {
    // Assigning to the class table adds a method for existing and new objects alike. It is kept
    // outside the class table itself, which the rawget check below shows.
    Run(u"function _TestButton:triple() return self.x * 3 end");
    EXPECT_EQ(Number(u"btn.x = 5 return btn:triple()"), 15.0);
    // A new button starts with mX at 1, so triple gives 3, independent of the 5 that was set on
    // btn.
    EXPECT_EQ(Number(u"local b = _TestButton.new() return b:triple()"), 3.0);
    EXPECT_TRUE(Run(u"return rawget(_TestButton, 'triple') == nil").GetBool());
}

TEST_F(BindingTest, WrongSelfDoesNotReachNativeCode) {
    gNativeCalls = 0;
    struct Case {
        const char16_t* code;
    } cases[] = {
        {u"return btn.add(2, 3)"},              // dot instead of colon
        {u"return btn.add()"},                  // nothing at all
        {u"return btn.add({}, 1)"},             // a plain table
        {u"local o = _TestOther.new() return btn.add(o, 1, 2)"}, // another class
        {u"return btn.nothing('x')"},
    };
    for (const Case& c : cases) {
        Variable result = Run(c.code);
        // A wrong self gives an empty result without raising an error, so the script carries on.
        // The last error is checked too, since a failed script would also give an empty result.
        EXPECT_TRUE(result.IsEmpty()) << StringToUtf8(c.code);
        EXPECT_TRUE(mManager->GetLastError().IsEmpty()) << StringToUtf8(c.code);
    }
    EXPECT_EQ(gNativeCalls, 0);
    // Fake payloads made with the debug library are not objects either.
    Run(u"local fake = setmetatable({}, {nil, newproxy(true)}) btn.add(fake, 1, 2)");
    EXPECT_EQ(gNativeCalls, 0);
    // The counter is still 0 at this point, so touch returns 1. It also shows that a correct self
    // of the other class gets through.
    EXPECT_EQ(Number(u"return _TestOther.new():touch()"), 1.0);
}

TEST_F(BindingTest, ToStringShowsTheAddressUnlessTheClassDefinesOne) {
    auto* button = mManager->GetScriptValue(nullptr, "btn").GetObject();
    char expected[48];
    // The text shows the address of the C++ object, not of the Lua table, padded with zeros to at
    // least eight digits. The buffer has room for all sixteen digits of a 64-bit address.
    std::snprintf(expected, sizeof(expected), "table: 0x%08llx", (unsigned long long)(uintptr_t)button);
    EXPECT_EQ(StringToUtf8(Text(u"return tostring(btn)").c_str()), std::string(expected));
    // A class method named tostring takes over Lua's tostring() for its objects and can use their
    // properties through self.
    Run(u"function _TestButton:tostring() return 'button ' .. self.x end");
    EXPECT_EQ(Text(u"return tostring(btn)"), u"button 1");
}

TEST_F(BindingTest, DroppedObjectsAreCollectedUnlessRetained) {
    Run(u"kept = _TestButton.new() dropped = _TestButton.new()");
    // btn, kept and dropped make three.
    EXPECT_EQ(gLive, 3);
    Run(u"dropped = nil");
    mManager->CollectGarbage();
    EXPECT_EQ(gLive, 2);

    auto* kept = static_cast<Button*>(mManager->GetScriptValue(nullptr, "kept").GetObject());
    // Retaining is counted, so two calls need two releases before the collector may delete the
    // object.
    mManager->RetainObject(kept);
    mManager->RetainObject(kept);
    Run(u"kept = nil");
    // Collecting twice gives an object that is freed one cycle late the chance to show up as a
    // wrong count.
    mManager->CollectGarbage();
    mManager->CollectGarbage();
    EXPECT_EQ(gLive, 2);
    mManager->ReleaseObject(kept);
    mManager->CollectGarbage();
    // One of the two retains is still in force, so the object has to survive although no script
    // variable holds it.
    EXPECT_EQ(gLive, 2);
    mManager->ReleaseObject(kept);
    mManager->ReleaseObject(kept); // never below 0
    mManager->CollectGarbage();
    EXPECT_EQ(gLive, 1);
}

TEST_F(BindingTest, NativeObjectsStayUntilHandedToTheScript) {
    auto* native = new Button();
    EXPECT_TRUE(native->IsBound());
    mManager->CollectGarbage();
    EXPECT_EQ(gLive, 2); // anchored: the native side owns it
    Variable v;
    v.SetObject(native);
    // Storing the object in a script variable hands its ownership to the script. From here on,
    // clearing the variable is enough for it to be collected.
    mManager->SetScriptValue(nullptr, "handed", v);
    EXPECT_EQ(Number(u"return handed:add(1, 1)"), 3.0);
    Run(u"handed = nil");
    mManager->CollectGarbage();
    EXPECT_EQ(gLive, 1);

    // Objects made by a native method and returned are script-owned too.
    Run(u"local c = btn:makeChild() c = nil");
    mManager->CollectGarbage();
    EXPECT_EQ(gLive, 1);
}

TEST_F(BindingTest, DestroyedNativeObjectLeavesATableThatFindsNoObject) {
    auto* native = new Button();
    Variable v;
    v.SetObject(native);
    mManager->SetScriptValue(nullptr, "gone", v);
    // The object is retained and locked to show that neither prevents the C++ side from deleting
    // it, and that neither leaves a table that still leads to the freed memory.
    mManager->RetainObject(native);
    mManager->LockObject(native);
    delete native;
    EXPECT_EQ(gLive, 1);
    gNativeCalls = 0;
    // The Lua table outlives the object. Calls and reads on it give nil and must not reach a C++
    // function with a dangling pointer.
    EXPECT_TRUE(Run(u"return gone:add(1, 2)").IsEmpty());
    EXPECT_TRUE(Run(u"return gone.x").IsEmpty());
    EXPECT_EQ(gNativeCalls, 0);
    // The address part is now zero, which shows that the table has been cut off from its object.
    EXPECT_EQ(Text(u"return tostring(gone)"), u"table: 0x00000000");
    Run(u"gone = nil");
    mManager->CollectGarbage(); // the payload is clear: nothing is deleted twice
    EXPECT_EQ(gLive, 1);
}

TEST_F(BindingTest, InstanceTablesTakeScriptFields) {
    auto* native = new Button(true);
    Variable v;
    v.SetObject(native);
    mManager->SetScriptValue(nullptr, "inst", v);
    // With an instance table, script fields are kept apart from the object's own table: rawget
    // finds nothing, yet a normal read gives 5.
    EXPECT_TRUE(Run(u"inst.extra = 5 return rawget(inst, 'extra') == nil and inst.extra == 5").GetBool());
    // The instance table must not hide the class members. The property still sets the C++ field,
    // and add returns 7.
    EXPECT_EQ(Number(u"inst.x = 7 return inst:add(0, 0)"), 7.0);
    EXPECT_EQ(Number(u"return inst.typeid"), 30.0);
    // SetScriptValue made the script the owner, so dropping the variable deletes the button and
    // only btn remains.
    Run(u"inst = nil");
    mManager->CollectGarbage();
    EXPECT_EQ(gLive, 1);
}

TEST_F(BindingTest, CatchAllProperty) {
    mManager->CreateGlobalObject(u"bag", u"_TestBag");
    EXPECT_EQ(Number(u"bag.anything = 4 return bag.anything"), 4.0);
    EXPECT_TRUE(Run(u"return rawget(bag, 'anything') == nil").GetBool());
    // Bag::Set refuses text, so the value lands in the object's own table, where rawget finds it.
    EXPECT_EQ(Text(u"bag.name = 'text' return rawget(bag, 'name')"), u"text");
    EXPECT_EQ(Number(u"bag[3] = 9 return bag[3]"), 9.0);
    EXPECT_TRUE(Run(u"return bag.unknown == nil").GetBool());
}

TEST_F(BindingTest, ChildrenLocksAndValues) {
    auto* parent = static_cast<Button*>(mManager->GetScriptValue(nullptr, "btn").GetObject());
    auto* child = new Button();
    // Attaching returns the child and makes the parent's table hold it. This also ends the native
    // ownership, as the child is collected soon after it is detached.
    EXPECT_EQ(mManager->AttachChild(parent, child), child);
    mManager->CollectGarbage();
    EXPECT_EQ(gLive, 2); // held by the parent's table
    mManager->DetachChild(parent, child);
    mManager->CollectGarbage();
    EXPECT_EQ(gLive, 1);

    auto* locked = new Button();
    Variable v;
    v.SetObject(locked);
    mManager->SetScriptValue(nullptr, "locked", v);
    // A lock keeps the object alive without any script variable. After the unlock the next
    // collection deletes it.
    mManager->LockObject(locked);
    Run(u"locked = nil");
    mManager->CollectGarbage();
    EXPECT_EQ(gLive, 2);
    mManager->UnlockObject(locked);
    mManager->CollectGarbage();
    EXPECT_EQ(gLive, 1);

    // Values on an object's table.
    Variable number;
    number.SetInt32(12);
    // With an object as the first argument, the value is written to that object's table and not to
    // the globals.
    mManager->SetScriptValue(parent, "stored", number);
    EXPECT_EQ(Number(u"return rawget(btn, 'stored')"), 12.0);
    EXPECT_EQ(mManager->GetScriptValue(parent, "x").GetDouble(), 1.0); // through the getter
    // Null objects must be accepted here; the test only requires that both calls return.
    mManager->AttachChild(nullptr, nullptr);
    mManager->DetachChild(parent, nullptr);
}

TEST_F(BindingTest, RegistrationOutsideAClassIsAnAssertion) {
    // Catches the assertions and counts them, so the wrong calls below do not end the test.
    TivorTest::AssertCapture capture;
    Variable v;
    v.SetInt32(1);
    // A constant, a property and EndClass all need an open class. None is open, so each call adds
    // one assertion and the count reaches 3.
    mManager->RegisterConstant(u"c", v, false);
    mManager->RegisterProperty(u"p", nullptr, nullptr, nullptr, nullptr);
    mManager->EndClass();
    EXPECT_EQ(capture.Count(), 3u);
    mManager->BeginClass(u"_A", nullptr);
    // A class is still open, so this second BeginClass is the fourth assertion. It has no other
    // effect: EndClass completes _A, and _B does not exist.
    mManager->BeginClass(u"_B", nullptr);
    EXPECT_EQ(capture.Count(), 4u);
    mManager->EndClass();
    EXPECT_TRUE(Run(u"return _A ~= nil and _B == nil").GetBool());
}

TEST_F(BindingTest, ClosingTheManagerDeletesScriptOwnedObjects) {
    Run(u"a = _TestButton.new() b = _TestButton.new()");
    auto* native = new Button(); // native-owned: survives the manager
    // btn, a, b and the native button.
    EXPECT_EQ(gLive, 4);
    // Closing the Lua state deletes the three script-owned buttons. The native one remains, but is
    // no longer bound.
    delete mManager;
    mManager = nullptr;
    EXPECT_EQ(gLive, 1);
    EXPECT_FALSE(native->IsBound());
    // The destructor runs without a manager here, which is the case its null check is for.
    delete native;
    EXPECT_EQ(gLive, 0);
    // Gives the fixture a live manager again in place of the deleted one.
    mManager = static_cast<LuaScriptManager*>(CreateScriptManager());
}

TEST_F(BindingTest, CachedMembersFollowLaterRedefinitions) {
    // The first calls fill the per-object member cache; a later class-table assignment must win.
    EXPECT_EQ(Number(u"return btn:add(1, 1)"), 3.0);
    // The second call can be answered from the cache filled by the first, and must give the same
    // result.
    EXPECT_EQ(Number(u"return btn:add(1, 1)"), 3.0);
    Run(u"function _TestButton:add(a, b) return 100 end");
    EXPECT_EQ(Number(u"return btn:add(1, 1)"), 100.0);
    EXPECT_EQ(Number(u"local b = _TestButton.new() return b:add(1, 1)"), 100.0);
    // A script method added after a miss is found too.
    EXPECT_TRUE(Run(u"return btn.later == nil").GetBool());
    // The read of btn.later before this may have left a remembered miss. The new method has to
    // replace it, or the object would go on finding nil.
    Run(u"function _TestButton:later() return 7 end");
    EXPECT_EQ(Number(u"return btn:later()"), 7.0);
}

TEST_F(BindingTest, DispatchersCalledWithJunkDoNothing) {
    // The dispatchers sit behind the metatable that scripts see (the class table); the debug
    // library reaches them all, and a script may call them with anything.
    Run(u"local own = debug.getmetatable(btn)\n"
        u"local meta = rawget(own, 1)\n"
        u"cache = rawget(own, '__index')\n"
        u"dispatchers = { own.__newindex, own.__tostring, meta.__index, meta.__newindex,\n"
        u"                debug.getmetatable(cache).__index }\n"
        u"keyed = {}\n"
        u"for k, v in pairs(meta) do\n"
        u"  if type(k) == 'userdata' and type(v) == 'function' then keyed[#keyed + 1] = v end\n"
        u"end\n"
        u"fake = setmetatable({}, own)");
    // A nil entry would make the junk calls below pass without testing anything, so all five
    // dispatchers must be real functions first.
    EXPECT_EQ(Number(u"local n = 0 for i = 1, 5 do n = n + (type(dispatchers[i]) == 'function' and 1 or 0) end "
                     u"return n"),
              5.0);
    // Under light-userdata keys: the two instance-table dispatchers and the accessors of x,
    // onClick and caption.
    EXPECT_EQ(Number(u"return #keyed"), 7.0);
    // They are the real ones: given the object, they reach native code.
    EXPECT_EQ(Number(u"return dispatchers[3](btn, 'x')"), 1.0);
    // This dispatcher belongs to the metatable of the cache, so it takes the cache table as its
    // first argument in place of the object.
    EXPECT_EQ(Number(u"return dispatchers[5](cache, 'x')"), 1.0);
    EXPECT_EQ(Number(u"dispatchers[1](btn, 'x', 4) return btn.x"), 4.0);
    EXPECT_GT(gNativeCalls, 0);

    // The valid calls above raised the counter. It is cleared so that a single native call caused
    // by junk becomes visible.
    gNativeCalls = 0;
    // Foreign values for every function; odd keys on the real object for the dispatchers (an
    // accessor given the real object is an ordinary call). Junk must not change the class either.
    Variable calls = Run(u"local foreign = { {5, 'a', 1}, {{}, 'x', 3}, {}, {'s'}, {true, 'x'}, {fake, 'x', 2},\n"
                         u"  {fake, 'add'}, {_TestButton, 'x'}, {print, 'x', 1} }\n"
                         u"local oddKeys = { {btn, nil, 1}, {btn, {}, 1}, {btn, 'add'} }\n"
                         u"local calls = 0\n"
                         u"local function try(functions, lists)\n"
                         u"  for _, f in ipairs(functions) do\n"
                         u"    for _, args in ipairs(lists) do pcall(f, unpack(args, 1, 3)) calls = calls + 1 end\n"
                         u"  end\n"
                         u"end\n"
                         u"try(dispatchers, foreign) try(keyed, foreign) try(dispatchers, oddKeys)\n"
                         u"local f = btn.add pcall(f, {}, 1, 2) pcall(f, 5, 1, 2) pcall(f, fake, 1, 2)\n"
                         u"return calls");
    // Twelve functions with nine foreign lists and five dispatchers with three odd-key lists make
    // 108 + 15 = 123. The total shows that no loop ended early; the three direct calls of add are
    // not counted.
    EXPECT_EQ(calls.GetDouble(), (5.0 + 7.0) * 9.0 + 5.0 * 3.0);
    EXPECT_EQ(gNativeCalls, 0);
    EXPECT_EQ(mManager->CallDepth(), 0u);
    // The junk changed neither the property nor the method: 2 + 3 + 4 is 9.
    EXPECT_EQ(Number(u"return btn:add(2, 3)"), 9.0); // x is still 4
}


// The last check reads 1 twice from a new button, then 40 from it and 40 from btn after the class
// table gets its own x, which makes 82. A remembered getter would still return the old values.
TEST_F(BindingTest, RepeatedPropertyReadsFollowEveryChange) {
    // Repeated reads of a property go straight to its getter; each change below must still show.
    EXPECT_EQ(Number(u"local s = 0 for i = 1, 3 do s = s + btn.x end return s"), 3.0);
    // Each new object may reuse the memory of a collected one: its reads reach its own value.
    EXPECT_TRUE(Run(u"for i = 1, 300 do\n"
                    u"  local b = _TestButton.new() b.x = i\n"
                    u"  if b.x ~= i or b.x ~= i then return false end\n"
                    u"  if i % 25 == 0 then collectgarbage() end\n"
                    u"end return true")
                    .GetBool());
    // A class member of the same name hides the property from then on.
    EXPECT_EQ(Number(u"local b = _TestButton.new() local first = b.x + b.x _TestButton.x = 40 "
                     u"return first + b.x + btn.x"),
              82.0);
}

TEST_F(BindingTest, RepeatedReadsOfADestroyedObjectFindNothing) {
    auto* native = new Button();
    Variable v;
    v.SetObject(native);
    mManager->SetScriptValue(nullptr, "soon", v);
    // Retained on purpose: deleting the object must take effect even while a retain is
    // outstanding.
    mManager->RetainObject(native);
    // Two reads in a row put the direct path to the getter in use before the object is deleted.
    EXPECT_EQ(Number(u"return soon.x + soon.x"), 2.0);
    delete native;
    gNativeCalls = 0;
    EXPECT_TRUE(Run(u"return soon.x").IsEmpty());
    // A remembered getter called with the old pointer would read freed memory and raise this
    // counter.
    EXPECT_EQ(gNativeCalls, 0);
}

TEST_F(BindingTest, ARegisteredAgainPropertyUsesItsNewGetter) {
    // The repeated read makes btn use the direct path to GetX, which the new registration then has
    // to replace.
    EXPECT_EQ(Number(u"return btn.x + btn.x"), 2.0);
    static const ScriptMember cAgain[] = {ScriptReadOnly<&Button::CallState>(u"x")};
    // Registering under the same class name again replaces x for the existing btn too, not just
    // for objects created later.
    RegisterScriptClass<Button>(mManager, u"_TestButton", cAgain);
    EXPECT_EQ(Number(u"return btn.x"), 2.0); // the call state while the getter runs
}

TEST_F(BindingTest, RepeatedPlainReadsGiveWhatTheFirstReadGave) {
    // Plains is not part of the fixture, so the class is registered here before its first object
    // is created.
    RegisterScriptClass<Plains>(mManager, u"_TestPlains", cPlainsMembers);
    struct Case {
        const char16_t* name;
        const char16_t* shown; // tostring and type of the first read
    };
    // The expected texts show the number conversion: integers wider than 32 bits keep their lower
    // half, unsigned values are read as signed, and a char is a number.
    const Case cases[] = {
        {u"flag", u"true boolean"},        {u"letter", u"65 number"},          {u"byte", u"200 number"},
        {u"short", u"-1234 number"},       {u"negative", u"-7 number"},        {u"wrapping", u"-1 number"},
        {u"wide", u"591751049 number"},    {u"widest", u"-1 number"},          {u"single", u"1.5 number"},
        {u"fraction", u"0.1 number"},
    };
    for (const Case& c : cases) {
        // Adds the property name to a failure message, as all rows share one check.
        SCOPED_TRACE(StringToUtf8(c.name));
        // Reads the property three times on one object and records value and type each time. If
        // the second or third read differs from the first, the script returns a "changed" text,
        // which cannot match the expected one.
        std::u16string code = u"local p = _TestPlains.new() local shown = {} for i = 1, 3 do "
                              u"local v = p." + std::u16string(c.name) + u" shown[i] = tostring(v) .. ' ' .. type(v) end "
                              u"if shown[2] ~= shown[1] or shown[3] ~= shown[1] then return 'changed: ' .. shown[3] end "
                              u"return shown[1]";
        EXPECT_EQ(Text(code.c_str()), std::u16string(c.shown));
    }
}
