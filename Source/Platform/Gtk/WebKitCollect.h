// Reading the (name, value) attributes of a page's elements of one tag, the document and its frames,
// other origins included, without blocking and out of page script's reach. Each frame's script in
// the host's world waits on a message handler of that world; a collection answers the waiting
// frames with the request, and each frame answers its own document's strings and its place in the
// frame tree. Nothing a frame answers reaches another frame's script.
#pragma once

#include "Platform/Window/BrowserHost.h"

#include <map>
#include <vector>

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;

namespace Tivor {

class FrameCollector {
public:
    explicit FrameCollector(WebKitUserContentManager* manager);
    ~FrameCollector();
    FrameCollector(const FrameCollector&) = delete;
    FrameCollector& operator=(const FrameCollector&) = delete;

    // The raw attributes of the last complete collection of that tag for the current document (in
    // collection order, each cut to 1023 characters; empty before one is complete), and a new
    // collection started when none runs and the last began a moment ago. Never waits.
    Array<NameValue> Latest(StringPtr tag);
    // The main frame has a new document: answers about the old one no longer count.
    void NewDocument();

private:
    struct Waiting {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
    };
    struct FrameAnswer {
        _dword frames = 0;
        Array<NameValue> raw;
    };
    using Path = std::vector<int>;

    static int OnMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, void* self);
    static int OnDeadline(void* self);
    bool Take(JSCValue* value);
    void Keep(JSCValue* value, WebKitScriptMessageReply* reply, bool answered);
    void Ask(StringPtr tag);
    void Answer(const Waiting& waiting);
    bool Complete(const Path& path) const;
    void Gather(const Path& path, Array<NameValue>& out) const;
    void Finish();

    WebKitUserContentManager* mManager;
    std::vector<Waiting> mWaiting;
    std::map<Path, FrameAnswer> mAnswers;
    String mTag;          // of the collection under way, or of the last one
    double mId = 0;       // of the collection under way
    bool mAsking = false;
    _dword mAskedAt = 0;
    unsigned mDeadline = 0;
    bool mHaveLatest = false;
    Array<NameValue> mLatest;
};

} // namespace Tivor
