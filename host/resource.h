#pragma once
// The window class's icon.
#define IDI_APP_ICON 101
