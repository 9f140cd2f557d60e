#pragma once
// What every route and the gateway share: the model, the options, the way to reach connected devices, and the
// service's own addresses.

#include "reference_service_options.h"
#include "service_model.h"

#include <QString>
#include <QStringList>

class GatewayHub;

struct ServiceContext {
    ServiceModel& model;
    const ReferenceServiceOptions& options;
    GatewayHub* hub = nullptr;
    QString origin;  // "http://127.0.0.1:<port>"

    // Sends the event {"t": type, "d": data} to every identified connection of these users.
    void emitTo(const QStringList& userIds, const char* type, const Json& data) const;
    // The signed-in user of a request; every authenticated route has one.
    ServiceUser& userOf(const QString& userId) const;
};
