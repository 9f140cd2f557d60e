#pragma once
// What the settings suites share: a signed-in user, taps on entries and tiles, and the dialog shown in the window.

#include "models/app_user.h"
#include "support/screen_fixture.h"
#include "widgets/bottom_message.h"
#include "widgets/overlay_host.h"

#include "support/qt_test.h"

#include <optional>

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(scripted::Reply)

namespace settings_test {

inline AppUser user(std::optional<QString> displayName = std::nullopt, bool premium = false) {
    return AppUser({.id = QStringLiteral("u1"),
                    .username = QStringLiteral("mara"),
                    .tag = QStringLiteral("0042"),
                    .displayName = std::move(displayName),
                    .avatarUrl = std::nullopt,
                    .avatarEmoji = std::nullopt,
                    .avatarColor = std::nullopt,
                    .customStatus = std::nullopt,
                    .statusEmoji = std::nullopt,
                    .isPremium = premium,
                    .nameColor = std::nullopt,
                    .badges = std::vector<Badge>{},
                    .status = PresenceStatus::online});
}

inline void tap(QWidget* widget) {
    QVERIFY(widget);
    QVERIFY2(widget->isVisible(), qPrintable(widget->objectName()));
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The content of the topmost dialog, when it is a T.
template <class T>
T* dialog(ScreenFixture& f) {
    OverlayHost* host = OverlayHost::of(&f.window);
    return host ? qobject_cast<T*>(host->topContent()) : nullptr;
}

inline int dialogs(ScreenFixture& f) {
    return OverlayHost::of(&f.window)->count();
}

inline QString bottomMessage(ScreenFixture& f) {
    BottomMessage* m = BottomMessage::current(&f.window);
    return m && m->isVisible() ? m->text() : QString();
}

// Keeps the fixture's language scope on the locale provider, the way the client's root does; connected before any
// page so the scope is current when the pages re-read their texts.
inline void followLocale(ScreenFixture& f) {
    QObject::connect(&f.locale, &ChangeNotifier::changed, &f.window, [&f] {
        f.setLanguage(f.locale.activeLocale(QStringList{QStringLiteral("en")}).name().section(u'_', 0, 0));
    });
}

}  // namespace settings_test
