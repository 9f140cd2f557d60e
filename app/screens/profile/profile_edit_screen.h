#pragma once
// The page on which the signed-in user edits the own profile, with a live preview of the card. Every edit stays on
// the page until "Save changes" sends all editable fields at once; a picture upload is its own request and runs at
// once. The page closes itself after a successful save.

#include "models/app_user.h"
#include "screens/page_frame.h"

#include <QColor>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class ButtonSpinner;
class ColorPickerField;
class ProfileCard;
class Timer;
class TypedLimit;
class LoadingStack;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class UserAvatar;
struct AppContext;

class ProfileEditScreen : public PageFrame {
    Q_OBJECT
public:
    static constexpr QRgb kDefaultColor = 0xFF5865F2;
    static constexpr int kWideAbove = 760;
    static constexpr int kDisplayNameMax = 32, kPronounsMax = 40, kBioMax = 190, kStatusMax = 128;
    // How long the picture address must rest before the avatar and the preview fetch it.
    static constexpr std::chrono::milliseconds kAddressSettle{600};

    explicit ProfileEditScreen(AppContext& context, QWidget* parent = nullptr);

    // A picture address that may be saved: http or https with a host and without a fragment, as the image loader
    // fetches it. Empty text is no address and passes.
    static bool isSavableAddress(const QString& trimmed);

    // ---- State, as the form holds it ----
    const std::optional<AppUser>& me() const { return _me; }
    bool loading() const { return _loading; }
    bool loadFailed() const { return _loadFailed; }
    bool saving() const { return _saving; }
    bool uploading() const { return _uploading; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& avatarEmoji() const { return _avatarEmoji; }
    const std::optional<QString>& statusEmoji() const { return _statusEmoji; }
    QColor avatarColor() const { return _avatarColor; }
    bool avatarColorSet() const { return _avatarColorSet; }
    QColor bannerColor() const { return _bannerColor; }
    const std::optional<QColor>& bannerGradientEnd() const { return _bannerGradientEnd; }
    QColor nameColor() const { return _nameColor; }
    bool nameColorSet() const { return _nameColorSet; }
    // The record the form describes: what the preview shows and a save sends. Only valid once `me` has loaded.
    AppUser _draft() const;
    // True while the form and the preview stand side by side.
    bool sideBySide() const { return _wide; }

    // ---- Controls ----
    QLineEdit* displayNameField() const { return _displayName; }
    QLineEdit* pronounsField() const { return _pronouns; }
    QLineEdit* avatarUrlField() const { return _avatarUrl; }
    QPlainTextEdit* bioField() const { return _bio; }
    QLabel* bioCounter() const { return _bioCounter; }
    QLineEdit* customStatusField() const { return _customStatus; }
    QPushButton* uploadButton() const { return _upload; }
    QPushButton* emojiButton() const { return _emoji; }
    QPushButton* removeEmojiButton() const { return _removeEmoji; }
    QPushButton* statusEmojiButton() const { return _statusEmojiButton; }
    QToolButton* statusClearButton() const { return _statusClear; }
    ColorPickerField* avatarColorPicker() const { return _avatarColorPicker; }
    ColorPickerField* bannerColorPicker() const { return _bannerPicker; }
    ColorPickerField* gradientEndPicker() const { return _gradientPicker; }
    ColorPickerField* nameColorPicker() const { return _namePicker; }
    QWidget* premiumNote() const { return _premiumNote; }
    QLabel* errorLine() const { return _errorLine; }
    QPushButton* saveButton() const { return _saveButton; }
    UserAvatar* avatar() const { return _avatar; }
    ProfileCard* preview() const { return _preview; }

    QCoro::Task<> _load();
    QCoro::Task<> _save();
    QCoro::Task<> _pickAndUploadAvatar();
    QCoro::Task<> pickAvatarEmoji();
    QCoro::Task<> pickStatusEmoji();

protected:
    void retranslate(const L& l) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _buildForm();
    QWidget* _buildPreview();
    QLabel* _sectionLabel(QVBoxLayout* column);
    void _arrange(bool wide);
    void _fitNarrowPreview();
    // Brings every control, the avatar and the preview in line with the state.
    void _refresh();
    void _refreshPreview();
    void _fill(const AppUser& user);
    void _setError(std::optional<QString> text);
    // Takes the address field's text as the picture to show, once it is a complete address.
    void _settleAddress();

    std::optional<AppUser> _me;
    bool _loading = true;
    bool _loadFailed = false;
    bool _saving = false;
    bool _uploading = false;
    std::optional<QString> _error;
    std::optional<QString> _avatarEmoji;
    QColor _avatarColor = QColor::fromRgba(kDefaultColor);
    bool _avatarColorSet = false;
    QColor _bannerColor = QColor::fromRgba(kDefaultColor);
    std::optional<QColor> _bannerGradientEnd;
    QColor _nameColor = QColor::fromRgba(kDefaultColor);
    bool _nameColorSet = false;
    std::optional<QString> _statusEmoji;
    bool _wide = true;
    // The picture the avatar and the preview show: the address field's text once typing paused on a complete one.
    std::optional<QString> _shownPicture;
    std::unique_ptr<Timer> _addressSettle;

    LoadingStack* _pages;
    QWidget* _editor;
    QScrollArea* _formScroll;
    QScrollArea* _previewScroll;
    QScrollArea* _narrowScroll;
    QVBoxLayout* _narrowColumn;
    QWidget* _previewPane;
    QVBoxLayout* _previewSlot;
    ProfileCard* _preview = nullptr;

    QLabel* _previewHeading;
    QLabel* _displayNameHeading;
    QLabel* _pronounsHeading;
    QLabel* _avatarHeading;
    QLabel* _avatarUrlHeading;
    QLabel* _bannerHeading;
    QLabel* _nameHeading;
    QLabel* _bioHeading;
    QLabel* _statusHeading;
    QLineEdit* _displayName;
    QLineEdit* _pronouns;
    QLineEdit* _avatarUrl;
    QPlainTextEdit* _bio;
    TypedLimit* _bioLimit;
    QLabel* _bioCounter;
    QLineEdit* _customStatus;
    UserAvatar* _avatar;
    QPushButton* _upload;
    ButtonSpinner* _uploadSpinner;
    QPushButton* _emoji;
    QPushButton* _removeEmoji;
    QPushButton* _statusEmojiButton;
    QToolButton* _statusClear;
    ColorPickerField* _avatarColorPicker;
    ColorPickerField* _bannerPicker;
    ColorPickerField* _gradientPicker;
    ColorPickerField* _namePicker;
    QWidget* _premiumNote;
    QLabel* _premiumNoteText;
    QLabel* _errorLine;
    QPushButton* _saveButton;
    ButtonSpinner* _saveSpinner;
};
