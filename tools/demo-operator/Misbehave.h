// Misbehaviour asked for on the command line, applied around every answer.
#pragma once

#include "Operator.h"

namespace DemoOperator {

// Before routing: delay, 404, redirect loop (Handled when it answered).
httplib::Server::HandlerResponse Before(State& state, const httplib::Request& request, httplib::Response& response);
// After routing: a stalled or cut body.
void After(State& state, const httplib::Request& request, httplib::Response& response);

} // namespace DemoOperator
