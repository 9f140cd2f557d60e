#pragma once
// Lets the REST requests still in flight on a client finish before a test lets the client go. A client destroyed in
// the middle of a request never resumes the coroutines that wait for it (they would stay suspended for the rest of
// the run), so a fixture waits here first; the service answers or refuses within moments.

#include "core/api_client.h"

#include <QNetworkReply>
#include <QTest>
#include <QtGlobal>

// The default outlasts the slowest reply a suite scripts (5 s, a page that is still loading).
inline bool settleRequests(const ApiClient& client, int timeoutMs = 10000) {
    const bool settled = QTest::qWaitFor([&] { return client.findChildren<QNetworkReply*>().isEmpty(); }, timeoutMs);
    if (!settled) qWarning("a REST request was still in flight when the test let its client go");
    return settled;
}
