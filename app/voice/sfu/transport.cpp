/*
 * Turns the transport's "connect" and "produce" events into awaitable results, and tells the state
 * handler of changes. Each emit wraps its handler's callback and errback around one shared
 * Completer. The awaiting coroutine then resumes with the handler's verdict, whenever the handler
 * gives it.
 */
#include "voice/sfu/transport.h"

#include "core/async.h"
#include "core/errors.h"

namespace sfu {

QCoro::Task<> Transport::emitConnect(Json dtlsParameters) {
    if (!_connectHandler) throw AppError("no handler for the transport's \"connect\" event");
    // Both lambdas capture a copy of this completer, so a handler that answers later still reaches
    // the future awaited below.
    Completer<> verdict;
    _connectHandler(ConnectEvent{std::move(dtlsParameters), [verdict]() mutable { verdict.complete(); },
                                 [verdict](const QString& error) mutable {
                                     verdict.fail(AppError(QStringLiteral("connect failed: ") + error));
                                 }});
    co_await verdict.future();
}

QCoro::Task<QString> Transport::emitProduce(QString kind, Json rtpParameters, Json appData) {
    if (!_produceHandler) throw AppError("no handler for the transport's \"produce\" event");
    Completer<QString> verdict;
    _produceHandler(ProduceEvent{std::move(kind), std::move(rtpParameters), std::move(appData),
                                 [verdict](const QString& producerId) mutable { verdict.complete(producerId); },
                                 [verdict](const QString& error) mutable {
                                     verdict.fail(AppError(QStringLiteral("produce failed: ") + error));
                                 }});
    co_return co_await verdict.future();
}

void Transport::reportConnectionState(const QString& state) {
    // A repeated state is dropped, so the handler hears each change once; after close nothing is
    // reported.
    if (_closed || state == _connectionState) return;
    _connectionState = state;
    // The handler may close this transport, or drop the last owner of it.
    const std::shared_ptr<Transport> self = weak_from_this().lock();
    if (_connectionStateHandler) _connectionStateHandler(state);
}

}  // namespace sfu
