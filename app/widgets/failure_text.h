#pragma once
// The words an error line puts after its "Couldn't …: ": the service's own reason when it answered with an error
// body, its error code when that is all it gave, a plain description of the network failure when no answer came.
// Never the request's path or the bare status alone when the body says more.

#include <QString>

#include <exception>

QString failureText(const std::exception& failure);
