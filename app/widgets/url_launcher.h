#pragma once
// Opens an address in the system's default browser. Only http and https addresses are handed on: some addresses
// come from the service (a download address), and another scheme could start a local program or open a file.
// Tests install a RecordingUrlLauncher.

#include <QUrl>

#include <memory>

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;

    // False when the address is refused or the system could not open it; callers may ignore the result.
    static bool open(const QUrl& url);
    static bool isAllowed(const QUrl& url);

    // Null puts the system's launcher back.
    static void setInstance(std::shared_ptr<UrlLauncher> launcher);

protected:
    virtual bool launch(const QUrl& url) = 0;
};
