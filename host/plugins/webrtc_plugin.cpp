/*
 * Adds the webrtc plugin's single channel to the registrar it is given.
 */
#include "webrtc_plugin.h"

void WebRtcPluginRegisterWithRegistrar(QalmoraPluginRegistrarRef registrar) {
    QalmoraPluginRegistrarAddChannel(registrar, "qalmora.webrtc");
}
