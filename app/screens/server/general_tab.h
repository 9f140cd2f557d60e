#pragma once
// The General tab of the server settings page: the server's icon (changed by upload), its name and, for the owner,
// the deletion of the server behind a confirmation.

#include "models/server_model.h"
#include "screens/settings/localised_widget.h"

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
    QString initial() const { return initial_; }
    bool hasPicture() const { return !picture_.isNull(); }
    void setFill(QColor fill);
    QSize sizeHint() const override { return {2 * kRadius, 2 * kRadius}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString initial_;
    QColor fill_;
    QImage picture_;
};

class GeneralTab : public LocalisedWidget {
    Q_OBJECT
public:
    // `nameInput` is the page's name text: edits are written back to it, so they survive a tab switch.
    GeneralTab(AppContext& context, ServerModel server, QString& nameInput, bool isOwner, QWidget* parent = nullptr);

    bool uploading() const { return uploading_; }
    std::optional<QString> error() const { return error_; }

    QCoro::Task<> _pickAndUploadIcon();

    ServerIconCircle* iconCircle() const { return icon_; }
    QPushButton* changeIconButton() const { return changeIcon_; }
    QLineEdit* nameField() const { return nameField_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* deleteButton() const { return delete_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QLabel* ownerOnlyLabel() const { return ownerOnly_; }

protected:
    void retranslate(const L& l) override;

private:
    QCoro::Task<> _saveName();
    QCoro::Task<> _deleteServer();
    void showState();

    AppContext& context_;
    const ServerModel server_;
    QString& nameInput_;
    const bool isOwner_;
    bool uploading_ = false;
    std::optional<QString> error_;
    // The error line's failure text; the line is rebuilt from it in the active language.
    std::optional<QString> errorDetail_;

    QLabel* iconCaption_;
    ServerIconCircle* icon_;
    QPushButton* changeIcon_ = nullptr;
    ProgressSpinner* spinner_ = nullptr;
    QLabel* errorLabel_;
    QLabel* nameCaption_;
    QLineEdit* nameField_;
    QPushButton* save_ = nullptr;
    QLabel* ownerOnly_ = nullptr;
    QLabel* dangerHeading_ = nullptr;
    QPushButton* delete_ = nullptr;
};
