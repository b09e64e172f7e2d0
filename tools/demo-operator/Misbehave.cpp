// The misbehaviour switches: delays, 404, redirect loops, stalled and cut bodies.
#include "Misbehave.h"

#include <chrono>
#include <thread>

namespace DemoOperator {

namespace {

// True when the path begins with one of the prefixes: "/files/" matches "/files/a". An empty list
// matches nothing, an empty prefix matches every path.
bool Matches(const std::vector<std::string>& prefixes, const std::string& path) {
    for (const std::string& p : prefixes)
        if (path.compare(0, p.size(), p) == 0)
            return true;
    return false;
}

} // namespace

// The delay comes first, so it also holds back the answers made here. A path in both lists gets
// the 404.
httplib::Server::HandlerResponse Before(State& state, const httplib::Request& request, httplib::Response& response) {
    const Options& o = state.options;
    if (o.slowMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(o.slowMs));
    if (Matches(o.notFound, request.path)) {
        response.status = 404;
        response.set_content("<!DOCTYPE html><meta charset=\"utf-8\"><title>404</title><p>页面不存在。</p>",
                             "text/html; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    }
    if (Matches(o.redirectLoop, request.path)) {
        // The target is the request's own path with its parameters put back, so each lap asks for
        // the same thing: /a with x=1 and y=2 goes to /a?x=1&y=2.
        std::string target = request.path;
        if (!request.params.empty()) {
            target += '?';
            bool first = true;
            for (const auto& p : request.params) {
                target += (first ? "" : "&") + p.first + "=" + p.second;
                first = false;
            }
        }
        response.set_redirect(target);
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

// Stall wins when a path is in both lists. Bodies under 2 bytes pass unchanged, having no half to
// send.
void After(State& state, const httplib::Request& request, httplib::Response& response) {
    const Options& o = state.options;
    bool stall = Matches(o.stall, request.path) || (state.stallModule && request.path == "/files/tivor3d.lod");
    if ((!stall && !Matches(o.cut, request.path)) || response.body.size() < 2)
        return;
    std::string body = std::move(response.body);
    // A moved-from string may still hold something; it has to be empty for the provider to supply
    // the body.
    response.body.clear();
    std::string type = response.get_header_value("Content-Type");
    size_t total = body.size();
    State* s = &state;
    // The full length is announced but only half is sent: of 10 bytes, 5 go out, and the call at
    // offset 5 waits or returns false, which ends the answer early. The provider runs after this
    // function returns, so it holds its own copy of the body, and the state has to outlive it.
    response.set_content_provider(total, type, [body, stall, s](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset < body.size() / 2) {
            sink.write(body.data() + offset, body.size() / 2 - offset);
            return true;
        }
        // Half is out: a stall keeps the connection open until the client leaves or we stop.
        while (stall && !s->stopping && sink.is_writable())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return false;
    });
}

} // namespace DemoOperator
