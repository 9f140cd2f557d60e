/*
 * Adds the url-launcher plugin's single channel to the registrar it is given.
 */
#include "url_launcher_plugin.h"

void UrlLauncherPluginRegisterWithRegistrar(QalmoraPluginRegistrarRef registrar) {
    QalmoraPluginRegistrarAddChannel(registrar, "qalmora.url_launcher");
}
