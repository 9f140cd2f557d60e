// The voice settings page: the microphones it offers, the marked entry and the stored choice.

#include "core/async.h"
#include "screens/settings/voice_settings_screen.h"
#include "support/screen_fixture.h"
#include "voice/webrtc/media_engine.h"

#include <QLabel>
#include <QRadioButton>
#include "support/qt_test.h"

namespace {

// The preference key the page reads and writes; each case removes or sets it before building the
// page so it starts from a known stored choice.
const QString kKey = QStringLiteral("preferred_mic_device_id");

// Five devices of mixed kinds: a camera, speakers, two "audioinput" microphones (mic-b without a
// label) and mic-c, whose kind is "AudioInput". The expected titles list only mic-a and mic-b, and
// mic-b's missing label is shown as "Microphone mic-b".
std::vector<MediaDeviceInfo> mixedDevices() {
    return {{QStringLiteral("cam-1"), QStringLiteral("Web camera"), QStringLiteral("videoinput")},
            {QStringLiteral("mic-a"), QStringLiteral("Desk microphone"), QStringLiteral("audioinput")},
            {QStringLiteral("spk-1"), QStringLiteral("Speakers"), QStringLiteral("audiooutput")},
            {QStringLiteral("mic-b"), QString(), QStringLiteral("audioinput")},
            {QStringLiteral("mic-c"), QStringLiteral("Headset"), QStringLiteral("AudioInput")}};
}

// A device list that the test completes or fails when it chooses.
struct PendingList {
    // Stays unresolved until the test calls complete or fail, so the page can be checked while it
    // is still loading.
    Completer<std::vector<MediaDeviceInfo>> result;
    VoiceSettingsScreen::DeviceLister lister() {
        // Each call of the lister hands the page the future of the captured completer, so
        // completing result later is what the page sees.
        return [r = result]() { return r.future(); };
    }
};

// Resolves with the given devices without help from the test; callers still poll loading() with
// QTRY_VERIFY instead of checking it at once.
VoiceSettingsScreen::DeviceLister listing(std::vector<MediaDeviceInfo> devices) {
    return [devices]() -> QCoro::Task<std::vector<MediaDeviceInfo>> { co_return devices; };
}

// The button texts in entry order; in every case here entry 0 is the system default.
QStringList titles(const VoiceSettingsScreen& page) {
    QStringList out;
    for (const auto& e : page.entries()) out << e.button->text();
    return out;
}

// Indices of the checked buttons, so a case can require exactly one mark or none, for example {}
// when the stored id matches no entry.
QList<int> marked(const VoiceSettingsScreen& page) {
    QList<int> out;
    for (std::size_t i = 0; i < page.entries().size(); ++i)
        if (page.entries()[i].button->isChecked()) out << int(i);
    return out;
}

}  // namespace

class TestVoiceSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The default entry and the unlabelled fallback are translated, while a device's own label,
    // "Desk microphone", is shown as reported in every language.
    void listsOnlyMicrophones_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("en") << "en" << QStringList{"System default", "Desk microphone", "Microphone mic-b"};
        QTest::newRow("de") << "de" << QStringList{"Systemstandard", "Desk microphone", "Mikrofon mic-b"};
        QTest::newRow("pl") << "pl" << QStringList{"Domyślny systemowy", "Desk microphone", "Mikrofon mic-b"};
    }
    void listsOnlyMicrophones() {
        QFETCH(QString, language);
        QFETCH(QStringList, titles);
        ScreenFixture f(language);
        PendingList pending;
        auto* page = f.show(new VoiceSettingsScreen(f.context, pending.lister()));
        // While the list is read only the spinner shows.
        QVERIFY(page->loading());
        QVERIFY(page->entries().empty());
        f.grab(page, QStringLiteral("voice-settings-loading-%1.png").arg(language));

        // Completing the pending list updates the page before the next line runs, since loading()
        // is checked without waiting.
        pending.result.complete(mixedDevices());
        QVERIFY(!page->loading());
        QCOMPARE(::titles(*page), titles);
        // Two devices: the default row is not a device, and mic-c is left out.
        QCOMPARE(page->devices().size(), std::size_t(2));
        QCOMPARE(page->entries()[1].value, std::optional<QString>(QStringLiteral("mic-a")));
        QCOMPARE(page->entries()[2].value, std::optional<QString>(QStringLiteral("mic-b")));
        // The default entry carries no device id, which is how choosing it differs from choosing a
        // microphone.
        QVERIFY(!page->entries()[0].value);
        QVERIFY(!page->findChild<QLabel*>(QStringLiteral("voiceSettingsError"))->isVisible());
        f.grab(page, QStringLiteral("voice-settings-%1.png").arg(language));
    }

    void choosingStoresTheId() {
        ScreenFixture f;
        // With no stored id, the default entry (index 0) is the one marked after loading.
        Preferences::remove(kKey);
        auto* page = f.show(new VoiceSettingsScreen(f.context, listing(mixedDevices())));
        QTRY_VERIFY(!page->loading());
        QCOMPARE(marked(*page), QList<int>{0});

        page->entries()[2].button->click();
        QCOMPARE(Preferences::getString(kKey), std::optional<QString>(QStringLiteral("mic-b")));
        QCOMPARE(marked(*page), QList<int>{2});
        // Choosing the marked entry again keeps it marked.
        page->entries()[2].button->click();
        QCOMPARE(marked(*page), QList<int>{2});

        // Choosing the default removes the key rather than storing an empty id.
        page->entries()[0].button->click();
        QVERIFY(!Preferences::getString(kKey));
        QCOMPARE(marked(*page), QList<int>{0});
    }

    // A stored id that matches a listed microphone marks that entry. An unplugged device or a
    // camera's id marks no entry, not even the default.
    void storedChoice_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QList<int>>("marked");
        QTest::newRow("listed device") << "mic-a" << QList<int>{1};
        QTest::newRow("unplugged device") << "mic-gone" << QList<int>{};
        QTest::newRow("a camera's id") << "cam-1" << QList<int>{};
    }
    void storedChoice() {
        QFETCH(QString, stored);
        QFETCH(QList<int>, marked);
        ScreenFixture f;
        Preferences::setString(kKey, stored);
        auto* page = f.show(new VoiceSettingsScreen(f.context, listing(mixedDevices())));
        QTRY_VERIFY(!page->loading());
        // The page reports the stored id even when no entry matches it.
        QCOMPARE(page->selectedDeviceId(), std::optional<QString>(stored));
        QCOMPARE(::marked(*page), marked);
        // The stored id stays until the user chooses.
        QCOMPARE(Preferences::getString(kKey), std::optional<QString>(stored));
    }

    void failedListOffersOnlyTheDefault() {
        ScreenFixture f(QStringLiteral("de"));
        Preferences::setString(kKey, QStringLiteral("mic-a"));
        PendingList pending;
        auto* page = f.show(new VoiceSettingsScreen(f.context, pending.lister()));
        // The error text shown on the page ends with this message after the translated prefix.
        pending.result.fail(AppError("NotAllowedError: denied"));
        QVERIFY(!page->loading());
        auto* line = page->findChild<QLabel*>(QStringLiteral("voiceSettingsError"));
        QVERIFY(line->isVisible());
        QCOMPARE(
            line->text(),
            QStringLiteral("Mikrofonliste konnte nicht gelesen werden (Berechtigungen?): NotAllowedError: denied"));
        QCOMPARE(::titles(*page), QStringList{"Systemstandard"});
        // After a failed listing no device is reported as selected, although mic-a is stored.
        QVERIFY(!page->selectedDeviceId());
        QCOMPARE(marked(*page), QList<int>{0});
        f.grab(page, "voice-settings-failed.png");

        page->entries()[0].button->click();
        // Choosing the only offered entry still clears the stored choice.
        QVERIFY(!Preferences::getString(kKey));
    }

    // The engine's own failure (a device monitor that cannot start) reaches the page as its failure line.
    void engineListingFailureReachesThePage() {
        ScreenFixture f;
        webrtc::MediaEngine engine;
        // The unknown class name makes the engine's enumeration fail, so the page sees a real
        // engine error instead of one made up by the test.
        VoiceSettingsScreen::DeviceLister failing = [&engine]() -> QCoro::Task<std::vector<MediaDeviceInfo>> {
            const auto inputs = co_await engine.enumerateAudioInputs(QStringLiteral("Audio/NoSuchClass"));
            std::vector<MediaDeviceInfo> out;
            // Each engine input is turned into the page's device record the same way the page's
            // own lister would.
            for (const auto& input : inputs) out.push_back(VoiceSettingsScreen::describe(input.deviceId, input.label));
            co_return out;
        };
        auto* page = f.show(new VoiceSettingsScreen(f.context, failing));
        QTRY_VERIFY(!page->loading());
        auto* line = page->findChild<QLabel*>(QStringLiteral("voiceSettingsError"));
        QVERIFY(line->isVisible());
        // Only the prefix is fixed, because the rest is the engine's own message, which is printed
        // if the check fails.
        QVERIFY2(
            line->text().startsWith(QStringLiteral("Couldn't read microphone list (permissions?): NotReadableError")),
            qPrintable(line->text()));
        QCOMPARE(::titles(*page), QStringList{"System default"});
    }
};

// Creates the application object the widgets need and runs every slot above.
QTEST_MAIN(TestVoiceSettings)
#include "test_voice_settings.moc"
