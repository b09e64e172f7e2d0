// Name/value collection through the frames' waiting requests in the host's script world.
#include "Platform/Gtk/WebKitCollect.h"

#include "Common/StringEncoding.h"
#include "Platform/Gtk/WebKitBridge.h"

#include <webkit2/webkit2.h>

#include <cmath>
#include <string>

namespace Tivor {

namespace {

const char* const cHandler = "tivorCollect";
// Frames that do not answer within this time count as empty (a frame still loading, one without our
// script); the collection is complete without them.
constexpr _dword cAnswerWaitMs = 1500;
// A new collection starts no sooner than this after the last one began.
constexpr _dword cAskIntervalMs = 250;
// Waiting requests kept; a page that keeps reloading frames leaves requests of gone documents, the
// oldest are let go.
constexpr size_t cMostWaiting = 64;
// Frame levels below the main frame, and strings taken from one frame.
constexpr size_t cDeepest = 32;
constexpr guint cFrameStrings = 65536;
// Pairs one collection keeps: the "name value " text holds 8191 units, each pair takes at least 4.
constexpr _dword cMostPairs = cNameValueTextLimit / 4 + 1;

String StringOf(JSCValue* value) {
    if (!jsc_value_is_string(value))
        return String();
    char* text = jsc_value_to_string(value);
    String result = AnsiToString(text);
    g_free(text);
    if (result.Length() > cBrowserTextLimit)
        result = result.SubString(0, int(cBrowserTextLimit));
    return result;
}

bool Whole(JSCValue* value, double low, double high, double& number) {
    if (!jsc_value_is_number(value))
        return false;
    number = jsc_value_to_double(value);
    return std::isfinite(number) && std::floor(number) == number && number >= low && number <= high;
}

guint LengthOf(JSCValue* array, guint most) {
    JSCValue* lengthValue = jsc_value_object_get_property(array, "length");
    double length = 0;
    bool ok = Whole(lengthValue, 0, 4294967295.0, length);
    g_object_unref(lengthValue);
    return !ok ? 0 : length > most ? most : guint(length);
}

// Child indexes, each below the frames read per document; false for anything else.
bool ReadPath(JSCValue* value, std::vector<int>& path) {
    if (!jsc_value_is_array(value))
        return false;
    guint length = LengthOf(value, cDeepest + 1);
    if (length > cDeepest)
        return false;
    for (guint i = 0; i < length; ++i) {
        JSCValue* item = jsc_value_object_get_property_at_index(value, i);
        double index = 0;
        bool ok = Whole(item, 0, cNameValueFramesPerDocument - 1, index);
        g_object_unref(item);
        if (!ok)
            return false;
        path.push_back(int(index));
    }
    return true;
}

} // namespace

FrameCollector::FrameCollector(WebKitUserContentManager* manager) : mManager(manager) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, cHandler, cHostWorld);
    g_signal_connect(manager, "script-message-with-reply-received::tivorCollect", G_CALLBACK(OnMessage), this);
}

FrameCollector::~FrameCollector() {
    g_signal_handlers_disconnect_by_data(mManager, this);
    webkit_user_content_manager_unregister_script_message_handler_in_world(mManager, cHandler, cHostWorld);
    if (mDeadline != 0)
        g_source_remove(mDeadline);
    for (Waiting& w : mWaiting) {
        webkit_script_message_reply_unref(w.reply);
        g_object_unref(w.context);
    }
}

int FrameCollector::OnMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              void* self) {
    FrameCollector* c = static_cast<FrameCollector*>(self);
    bool answered = c->Take(value);
    c->Keep(value, reply, answered);
    return TRUE;
}

// An answer of the collection under way is kept when it is well-formed; true when the frame answered
// this collection (well-formed or not).
bool FrameCollector::Take(JSCValue* value) {
    if (!mAsking || !jsc_value_is_object(value))
        return false;
    JSCValue* id = jsc_value_object_get_property(value, "id");
    double number = 0;
    bool current = Whole(id, mId, mId, number);
    g_object_unref(id);
    if (!current)
        return false;
    JSCValue* pathValue = jsc_value_object_get_property(value, "path");
    JSCValue* framesValue = jsc_value_object_get_property(value, "frames");
    JSCValue* list = jsc_value_object_get_property(value, "list");
    double frames = 0;
    Path path;
    bool ok = ReadPath(pathValue, path) &&
              Whole(framesValue, 0, cNameValueFramesPerDocument, frames) && jsc_value_is_array(list) &&
              mAnswers.find(path) == mAnswers.end();
    if (ok) {
        FrameAnswer& answer = mAnswers[path];
        answer.frames = _dword(frames);
        guint length = LengthOf(list, cFrameStrings);
        for (guint i = 0; i + 1 < length && answer.raw.Number() < cMostPairs; i += 2) {
            JSCValue* name = jsc_value_object_get_property_at_index(list, i);
            JSCValue* text = jsc_value_object_get_property_at_index(list, i + 1);
            if (jsc_value_is_string(name))
                answer.raw.Append(NameValue{StringOf(name), StringOf(text)});
            g_object_unref(name);
            g_object_unref(text);
        }
    }
    g_object_unref(pathValue);
    g_object_unref(framesValue);
    g_object_unref(list);
    if (ok && Complete(Path()))
        Finish();
    return true;
}

// The frame waits for the next request; while one is under way that it has not answered (a frame
// that just loaded, an answer to an earlier one), it gets that at once.
void FrameCollector::Keep(JSCValue* value, WebKitScriptMessageReply* reply, bool answered) {
    Waiting waiting{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    if (mAsking && !answered) {
        Answer(waiting);
        return;
    }
    if (mWaiting.size() >= cMostWaiting) {
        webkit_script_message_reply_unref(mWaiting.front().reply);
        g_object_unref(mWaiting.front().context);
        mWaiting.erase(mWaiting.begin());
    }
    mWaiting.push_back(waiting);
}

void FrameCollector::Answer(const Waiting& waiting) {
    std::string tag = StringToAnsi(mTag);
    JSCValue* request = jsc_value_new_object(waiting.context, nullptr, nullptr);
    JSCValue* id = jsc_value_new_number(waiting.context, mId);
    JSCValue* name = jsc_value_new_string(waiting.context, tag.c_str());
    jsc_value_object_set_property(request, "id", id);
    jsc_value_object_set_property(request, "tag", name);
    webkit_script_message_reply_return_value(waiting.reply, request);
    g_object_unref(name);
    g_object_unref(id);
    g_object_unref(request);
    webkit_script_message_reply_unref(waiting.reply);
    g_object_unref(waiting.context);
}

void FrameCollector::Ask(StringPtr tag) {
    mTag = tag;
    mId += 1;
    mAsking = true;
    mAskedAt = GetTickCount();
    mAnswers.clear();
    std::vector<Waiting> waiting;
    waiting.swap(mWaiting);
    for (const Waiting& w : waiting)
        Answer(w);
    if (mDeadline != 0)
        g_source_remove(mDeadline);
    mDeadline = g_timeout_add(cAnswerWaitMs, G_SOURCE_FUNC(OnDeadline), this);
}

int FrameCollector::OnDeadline(void* self) {
    FrameCollector* c = static_cast<FrameCollector*>(self);
    c->mDeadline = 0;
    c->Finish();
    return G_SOURCE_REMOVE;
}

bool FrameCollector::Complete(const Path& path) const {
    auto found = mAnswers.find(path);
    if (found == mAnswers.end())
        return false;
    for (_dword i = 0; i < found->second.frames; ++i) {
        Path child = path;
        child.push_back(int(i));
        if (!Complete(child))
            return false;
    }
    return true;
}

// Depth first: a document, then its first frames in order; a frame that did not answer adds nothing.
void FrameCollector::Gather(const Path& path, Array<NameValue>& out) const {
    auto found = mAnswers.find(path);
    if (found == mAnswers.end())
        return;
    for (const NameValue& pair : found->second.raw)
        if (out.Number() < cMostPairs)
            out.Append(pair);
    for (_dword i = 0; i < found->second.frames && path.size() < cDeepest; ++i) {
        Path child = path;
        child.push_back(int(i));
        Gather(child, out);
    }
}

void FrameCollector::Finish() {
    if (mDeadline != 0) {
        g_source_remove(mDeadline);
        mDeadline = 0;
    }
    if (!mAsking)
        return;
    mAsking = false;
    mLatest.Clear();
    Gather(Path(), mLatest);
    mHaveLatest = mAnswers.find(Path()) != mAnswers.end();
    mAnswers.clear();
}

Array<NameValue> FrameCollector::Latest(StringPtr tag) {
    if (!mTag.Equals(tag, true)) {
        mHaveLatest = false;
        mLatest.Clear();
        if (mAsking) {
            mAsking = false; // answers for another tag no longer count
            mId += 1;
        }
    }
    if (!mAsking && (mTag.IsEmpty() || !mTag.Equals(tag, true) || GetTickCount() - mAskedAt >= cAskIntervalMs))
        Ask(tag);
    return mHaveLatest ? mLatest : Array<NameValue>();
}

void FrameCollector::NewDocument() {
    mHaveLatest = false;
    mLatest.Clear();
    mAnswers.clear();
    if (mAsking) {
        mAsking = false;
        mId += 1;
    }
    if (mDeadline != 0) {
        g_source_remove(mDeadline);
        mDeadline = 0;
    }
}

} // namespace Tivor
