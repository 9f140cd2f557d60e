#pragma once
// A URL launcher for tests: records every address it is asked to open and opens none.
//
//   auto launcher = std::make_shared<RecordingUrlLauncher>();
//   UrlLauncher::setInstance(launcher);
//   ...
//   QCOMPARE(launcher->opened, QList<QUrl>{QUrl("https://example.org/download")});

#include "widgets/url_launcher.h"

#include <QList>

class RecordingUrlLauncher : public UrlLauncher {
public:
    QList<QUrl> opened;
    bool result = true;  // what each open reports

protected:
    bool launch(const QUrl& url) override {
        opened << url;
        return result;
    }
};
