#include "root/root_router.h"

#include "core/async.h"
#include "screens/app_context.h"
#include "screens/auth/auth_screen.h"
#include "screens/home/home_shell.h"
#include "screens/voice/incoming_call_screen.h"
#include "theme/theme_provider.h"
#include "widgets/progress_spinner.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

RootRouter::Decision RootRouter::decide(const RouterInputs& in) {
    if (in.bootstrapping) return {Screen::Spinner, {}, {}};
    if (!in.signedIn) return {Screen::SignIn, {}, {}};
    if (in.versionTooOld) return {Screen::UpdateRequired, in.versionTooOld, {}};
    if (!in.firstRingingChannelId) return {Screen::Home, {}, {}};
    return {Screen::IncomingCall, {}, *in.firstRingingChannelId};
}

RootRouter::RootRouter(ShellSession& session, AppContext& context, QWidget* parent)
    : QWidget(parent), session_(session), context_(context) {
    setObjectName(QStringLiteral("RootRouter"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&session_.notifier(), &ChangeNotifier::changed, this, &RootRouter::rebuild);
    rebuild();
}

void RootRouter::rebuild() {
    const Decision d = decide(session_.routerInputs());
    const bool same = widget_ && d.screen == current_;
    switch (d.screen) {
    case Screen::Spinner:
        if (!same) showScreen(ProgressSpinner::page(), d.screen);
        break;
    case Screen::SignIn:
        themeLoaded_ = false;
        if (!same) showScreen(new AuthScreen(context_), d.screen);
        break;
    case Screen::UpdateRequired:
        if (same)
            static_cast<UpdateRequiredScreen*>(widget_.data())->setInfo(*d.versionTooOld);
        else
            showScreen(new UpdateRequiredScreen(*d.versionTooOld), d.screen);
        break;
    case Screen::Home:
        if (!same) showScreen(new HomeShell(context_), d.screen);
        if (!themeLoaded_) {
            themeLoaded_ = true;
            loadAccountThemeAfterFrame(widget_);
        }
        break;
    case Screen::IncomingCall:
        if (same)
            static_cast<IncomingCallScreen*>(widget_.data())->setChannelId(d.ringingChannelId);
        else
            showScreen(new IncomingCallScreen(context_, d.ringingChannelId), d.screen);
        break;
    }
}

void RootRouter::showScreen(QWidget* widget, Screen screen) {
    if (widget_) {
        // A home shell replaced before it was ever drawn still had its frame: the request goes out now, unless the
        // user has just signed out.
        if (awaitingFrame_ == widget_) {
            if (screen != Screen::SignIn) loadAccountTheme();
            awaitingFrame_ = nullptr;
        }
        layout()->removeWidget(widget_);
        widget_->hide();
        widget_->deleteLater();
    }
    widget->setParent(this);
    layout()->addWidget(widget);
    widget->show();
    widget_ = widget;
    current_ = screen;
}

void RootRouter::loadAccountThemeAfterFrame(QWidget* home) {
    awaitingFrame_ = home;
    home->installEventFilter(this);
}

bool RootRouter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched == awaitingFrame_) {
        watched->removeEventFilter(this);
        // After the frame, not inside its paint.
        QTimer::singleShot(0, this, &RootRouter::loadAccountTheme);
    }
    return QWidget::eventFilter(watched, event);
}

void RootRouter::loadAccountTheme() {
    if (!awaitingFrame_) return;
    awaitingFrame_->removeEventFilter(this);
    awaitingFrame_ = nullptr;
    detach(context_.theme.loadFromServer());
}
