#pragma once
// The stateful reference service: many real clients register, sign in, exchange encrypted messages and receive
// their events through it. Listens on 127.0.0.1 only; REST under "/api", the gateway on "/gateway".

#include "reference_service_options.h"

#include <QObject>
#include <QString>

#include <memory>

class GatewayHub;
class RestRouter;
class ServiceHttpServer;
class ServiceModel;
class VoiceSignalling;
struct ServiceContext;

class ReferenceService : public QObject {
    Q_OBJECT
public:
    explicit ReferenceService(ReferenceServiceOptions options = {}, QObject* parent = nullptr);
    ~ReferenceService() override;

    // Starts listening; false when the port cannot be bound.
    bool listen();
    quint16 port() const { return _port; }
    QString restBase() const;    // http://127.0.0.1:<port>/api
    QString gatewayUrl() const;  // ws://127.0.0.1:<port>/gateway

    // Voice requests go here while one is installed (not owned); without one they are refused.
    void setVoiceSignalling(VoiceSignalling* voice);
    // What a refused voice request tells the client while none is installed.
    void setVoiceUnavailableReason(const QString& reason);

    ServiceModel& model();
    GatewayHub& gateway();

private:
    void acceptWebSockets();

    ReferenceServiceOptions _options;
    std::unique_ptr<ServiceModel> _model;
    std::unique_ptr<ServiceContext> _ctx;
    std::unique_ptr<GatewayHub> _hub;
    std::unique_ptr<RestRouter> _router;
    std::unique_ptr<ServiceHttpServer> _http;
    quint16 _port = 0;
};
