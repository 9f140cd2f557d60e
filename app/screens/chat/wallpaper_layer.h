#pragma once
// The chat's wallpaper: the picture at the theme's address, scaled to cover the view and painted over it at the
// theme's opacity. It takes no pointer input; a picture that fails to load is simply not drawn.

#include <QString>
#include <QWidget>

#include <optional>

class WallpaperLayer : public QWidget {
public:
    explicit WallpaperLayer(QWidget* parent = nullptr);
    void setWallpaper(const std::optional<QString>& url, double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _url;
    double _opacity = 0;
};
