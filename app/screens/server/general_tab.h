#pragma once
// The General tab of the server settings page: the server's icon (changed by upload), its name and, for the owner,
// the deletion of the server behind a confirmation.

#include "models/server_model.h"
#include "widgets/localised_widget.h"

#include <qcoro/qcorotask.h>

class MaterialIcon;
class ProgressSpinner;
class QLabel;
class QLineEdit;
class QPushButton;
struct AppContext;

// The server's round icon: its initial on the accent colour, the picture over it once loaded.
class ServerIconCircle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRadius = 28;
    ServerIconCircle(const ServerModel& server, QColor fill, QWidget* parent = nullptr);
    // The first character of the trimmed name in upper case; "?" for a blank name.
    static QString initialOf(const QString& name);
    // The part of a picture of `size` that fills the circle: the centred square, so the picture is cropped, not
    // stretched.
    static QRectF circleCrop(QSize size);
    QString initial() const { return _initial; }
    bool hasPicture() const { return !_picture.isNull(); }
    void setFill(QColor fill);
    QSize sizeHint() const override { return {2 * kRadius, 2 * kRadius}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _initial;
    QColor _fill;
    QImage _picture;
};

class GeneralTab : public LocalisedWidget {
    Q_OBJECT
public:
    // `nameInput` is the page's name text: edits are written back to it, so they survive a tab switch.
    GeneralTab(AppContext& context, ServerModel server, QString& nameInput, bool isOwner, QWidget* parent = nullptr);

    bool uploading() const { return _uploading; }
    std::optional<QString> error() const { return _error; }

    QCoro::Task<> _pickAndUploadIcon();

    ServerIconCircle* iconCircle() const { return _icon; }
    QPushButton* changeIconButton() const { return _changeIcon; }
    QLineEdit* nameField() const { return _nameField; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* deleteButton() const { return _delete; }
    QLabel* errorLabel() const { return _errorLabel; }
    QLabel* ownerOnlyLabel() const { return _ownerOnly; }

protected:
    void retranslate(const L& l) override;

private:
    QCoro::Task<> _saveName();
    QCoro::Task<> _deleteServer();
    void _showState();

    AppContext& _context;
    const ServerModel _server;
    QString& _nameInput;
    const bool _isOwner;
    bool _uploading = false;
    std::optional<QString> _error;
    // The error line's failure text; the line is rebuilt from it in the active language.
    std::optional<QString> _errorDetail;

    QLabel* _iconCaption;
    ServerIconCircle* _icon;
    QPushButton* _changeIcon = nullptr;
    ProgressSpinner* _spinner = nullptr;
    QLabel* _errorLabel;
    QLabel* _nameCaption;
    QLineEdit* _nameField;
    QPushButton* _save = nullptr;
    QLabel* _ownerOnly = nullptr;
    QLabel* _dangerHeading = nullptr;
    QPushButton* _delete = nullptr;
};
