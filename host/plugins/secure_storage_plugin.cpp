/*
 * Adds the secure-storage plugin's single channel to the registrar it is given.
 */
#include "secure_storage_plugin.h"

void SecureStoragePluginRegisterWithRegistrar(QalmoraPluginRegistrarRef registrar) {
    QalmoraPluginRegistrarAddChannel(registrar, "qalmora.secure_storage");
}
