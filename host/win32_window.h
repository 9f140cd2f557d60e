// The base top-level window: DPI-scaled creation, one child filling the client area, and a title
// bar that follows the user's light or dark app mode.
#pragma once
#include <windows.h>

#include <string>

class Win32Window {
public:
    struct Point {
        int x;
        int y;
    };
    struct Size {
        int width;
        int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window hidden. Origin and size are in logical pixels (96 DPI).
    bool OpenTopLevel(const std::wstring& title, const Point& origin, const Size& size);
    void TearDown();
    void AttachContent(HWND content);
    RECT ClientBounds();
    bool Reveal();
    void SetExitOnClose(bool exitOnClose) { exit_on_close_ = exitOnClose; }

    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

protected:
    virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool AfterOpen() { return true; }
    virtual void BeforeClose() {}

private:
    bool exit_on_close_ = false;
    HWND window_handle_ = nullptr;
    HWND child_content_ = nullptr;
};

// Light or dark title bar from the user's "AppsUseLightTheme" setting; nothing when it cannot be read.
void ApplyTitleBarTheme(HWND window);
