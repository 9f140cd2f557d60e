/*
 * Adds the core plugin's single channel to the registrar it is given.
 */
#include "core_plugin.h"

void FirebaseCorePluginRegisterWithRegistrar(QalmoraPluginRegistrarRef registrar) {
    QalmoraPluginRegistrarAddChannel(registrar, "qalmora.firebase_core");
}
