#pragma once
// The in-window dialogs of the admin panel. Each is the content of an OverlayHost dialog; the ones that send their
// own request (edit profile, change tag) stay open until it succeeds.

#include "widgets/form_dialog.h"

#include <QString>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <vector>

class AccentSwatch;
class L;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace admin_dialogs {

// "Ban <handle>?" with an optional reason. Closes with true (ban) or no result.
class BanDialog : public FormDialog {
    Q_OBJECT
public:
    BanDialog(const L& l, const QString& handle, const QColor& danger, QWidget* parent = nullptr);
    QLineEdit* reason() const { return _reason; }

private:
    QLineEdit* _reason;
};

// The selected account's display name and bio.
class EditProfileDialog : public FormDialog {
    Q_OBJECT
public:
    EditProfileDialog(const L& l, const QString& handle, const QString& displayName, const QString& bio,
                      QWidget* parent = nullptr);
    QLineEdit* displayName() const { return _displayName; }
    QPlainTextEdit* bio() const { return _bio; }
    QPushButton* save() const { return _save; }

private:
    QLineEdit* _displayName;
    QPlainTextEdit* _bio;
    QPushButton* _save;
};

// A new four-digit tag, with the line that tells why a save did not go through.
class ChangeTagDialog : public FormDialog {
    Q_OBJECT
public:
    ChangeTagDialog(const L& l, const QString& username, const QString& tag, QWidget* parent = nullptr);
    QLineEdit* tag() const { return _tag; }
    QPushButton* save() const { return _save; }
    void setError(const QString& text);
    QString error() const;

private:
    QLineEdit* _tag;
    QLabel* _error;
    QPushButton* _save;
};

// A new badge for the catalogue. Closes with a map of five texts, "key", "name", "description", "icon" and
// "color" (the colour's unsigned decimal number), or with no result.
class CreateBadgeDialog : public FormDialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t kDefaultColor = 0xFF5865F2;
    static const std::vector<std::uint32_t>& colors();

    explicit CreateBadgeDialog(const L& l, QWidget* parent = nullptr);

    std::uint32_t color() const { return _color; }
    void setColor(std::uint32_t color);
    QVariantMap result() const;
    QScrollArea* fieldsArea() const { return _scroll; }

protected:
    bool event(QEvent* event) override;

private:
    // Keeps the fields at their height once the window's style has sized them: the area scrolls instead.
    void _keepFieldHeights();
    QScrollArea* _scroll = nullptr;
    QWidget* _body = nullptr;
    QLineEdit* _key;
    QLineEdit* _name;
    QLineEdit* _description;
    QLineEdit* _emoji;
    std::vector<AccentSwatch*> _swatches;
    std::uint32_t _color = kDefaultColor;
};

// The checked tag of the change-tag dialog: the trimmed text when it is exactly four ASCII digits, else empty.
QString validTag(const QString& text);
// The badge colour as the service stores it: the unsigned number folded into the signed 32-bit range.
std::int64_t signedColor(const QString& unsignedDecimal);

}  // namespace admin_dialogs
