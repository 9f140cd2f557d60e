/*
 * Opens web addresses through a launcher held in one process-wide slot. open checks the address
 * first, then fills the slot with the system launcher if it is empty. setInstance replaces
 * whatever the slot holds.
 */
#include "widgets/url_launcher.h"

#include <QDesktopServices>

namespace {

class SystemUrlLauncher : public UrlLauncher {
protected:
    bool launch(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

std::shared_ptr<UrlLauncher>& installedLauncher() {
    static std::shared_ptr<UrlLauncher> launcher;
    return launcher;
}

}  // namespace

bool UrlLauncher::isAllowed(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // The scheme is compared in lower case, and an address with no host is refused even when its
    // scheme is http.
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

bool UrlLauncher::open(const QUrl& url) {
    if (!isAllowed(url)) return false;
    auto& launcher = installedLauncher();
    // An empty slot, at first use or after setInstance(nullptr), gets a new system launcher.
    if (!launcher) launcher = std::make_shared<SystemUrlLauncher>();
    return launcher->launch(url);
}

void UrlLauncher::setInstance(std::shared_ptr<UrlLauncher> launcher) {
    installedLauncher() = std::move(launcher);
}
